#pragma once

#include "MLXLocalModelRuntimeError.h"

#include <QFile>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QTimer;

// One GET of a model file over one QNetworkReply, turned into one completion that runs exactly once.
//
// A 2xx body is streamed into the partial file as it arrives, so a cut connection keeps every byte
// already received: a 206 that starts at the resume offset is appended, any other 2xx replaces the
// file from empty. A 206 that does not start at the resume offset, or any other status, writes
// nothing. Lives on its network manager's thread; progress and the completion run there.
class DelegateBackedDownload final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DelegateBackedDownload)

public:
    struct Outcome
    {
        // Transport failure or cancellation; when set, the fields below describe what was stored.
        std::optional<ModelRuntimeFailure> failure;
        // 0 when no HTTP reply arrived.
        int httpStatus = 0;
        // The reply was a 206 whose range did not start at the resume offset; nothing was written.
        bool rangeMismatch = false;
        // The body went into the partial file (appended when `appended`).
        bool bodyStored = false;
        bool appended = false;
        // Body bytes this transfer wrote to the partial file.
        qint64 storedBytes = 0;
    };

    // Written and expected bytes, both counting the resume offset when the reply is a 206, and the
    // body bytes this transfer has stored so far (none for a body that is not kept).
    using ProgressHandler = std::function<void(qint64 written, qint64 expected, qint64 stored)>;
    // Told once, before the first stored chunk, that the body is stored and whether it is appended
    // to the bytes the partial file kept (for example to hash those first).
    using BodyStartObserver = std::function<void(bool appending)>;
    // Sees every stored body chunk in order (for example to hash it while it arrives); it may keep
    // the chunk.
    using BodyObserver = std::function<void(QByteArray chunk)>;

    DelegateBackedDownload(QNetworkAccessManager *network, qint64 resumeOffset, QString partialFilePath,
                           ProgressHandler progressHandler, std::shared_ptr<const std::atomic_bool> cancelled,
                           QObject *parent = nullptr);
    ~DelegateBackedDownload() override;

    void setBodyObserver(BodyStartObserver started, BodyObserver observer)
    {
        m_bodyStartObserver = std::move(started);
        m_bodyObserver = std::move(observer);
    }

    // Called once. The completion runs later, never from inside start().
    void start(const QNetworkRequest &request, std::function<void(Outcome)> completion);

    // Ends the transfer with a cancellation; safe to call more than once.
    void cancel();

private:
    void onReadyRead();
    void onFinished();
    bool decideBody();
    void finish(Outcome outcome);

    // Passes a report on unless it would count fewer bytes than one already passed on, or
    // repeat it.
    void reportProgress(qint64 written, qint64 expected);

    QNetworkAccessManager *m_network;
    const qint64 m_resumeOffset;
    const QString m_partialFilePath;
    const ProgressHandler m_progressHandler;
    const std::shared_ptr<const std::atomic_bool> m_cancelled;
    BodyStartObserver m_bodyStartObserver;
    BodyObserver m_bodyObserver;
    std::function<void(Outcome)> m_completion;
    QNetworkReply *m_reply = nullptr;
    QTimer *m_cancelPoll = nullptr;
    QFile m_file;
    bool m_decided = false;
    bool m_storing = false;
    bool m_appending = false;
    bool m_rangeMismatch = false;
    bool m_cancelRequested = false;
    bool m_didFinish = false;
    // Body bytes written to the partial file by this transfer.
    qint64 m_storedBytes = 0;
    // The reply's own count of the body, without the resume offset; -1 while unknown.
    qint64 m_announcedTotal = -1;
    qint64 m_reportedWritten = -1;
    qint64 m_reportedExpected = -1;
    std::optional<ModelRuntimeFailure> m_writeFailure;
};
