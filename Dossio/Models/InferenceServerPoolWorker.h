#pragma once

#include "Models/ChatCompletion.h"
#include "Models/InferenceServerPool.h"
#include "Models/MLXLocalModelRuntimeError.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// A failure of the local model server, as every step of the pool reports it.
ModelRuntimeFailure inferenceServerFailure(const QString &description);

// The servers and their HTTP traffic, on the pool's own thread: InferenceServerPool posts every
// call here and waits for the promise it hands in. Each promise is fulfilled exactly once, also
// when the server fails or is stopped. Lives and is destroyed on that thread.
class InferenceServerPoolWorker final : public QObject
{
public:
    struct AcquireOutcome
    {
        quint64 serverID = 0;
        quint16 port = 0;
        std::optional<ModelRuntimeFailure> failure;
    };
    using AcquirePromise = std::shared_ptr<std::promise<AcquireOutcome>>;
    using CompletePromise = std::shared_ptr<std::promise<ChatCompletionResult>>;

    // Set by the caller to give up a wait or a request; may be null.
    using CancellationFlag = std::shared_ptr<const std::atomic_bool>;

    struct Waiter
    {
        AcquirePromise promise;
        InferenceServerProgressHandler progress;
        CancellationFlag cancelled;
    };

    InferenceServerPoolWorker() = default;
    Q_DISABLE_COPY_MOVE(InferenceServerPoolWorker)

    // Grants a lease on the running server of the snapshot, waits for it to become ready, or starts
    // one (with `settings`) when none runs. A waiter whose flag is set stops waiting within
    // cancellationPollInterval (it fails with Source::cancelled); the server goes on starting.
    void acquire(const QStringList &command, const QString &snapshotPath,
                 const InferenceServerSettings &settings, const Waiter &waiter);
    // Ends one lease; the last one starts the server's idle delay.
    void release(quint64 serverID);
    // Posts one chat-completions request body to the server and answers when it ends, fails, or
    // passes a limit of `limits` (requestTimeout, replyStallTimeout, maximumReplyBytes). Setting
    // `cancelled` aborts the request (its connection closes, so the server may stop working on it)
    // within cancellationPollInterval, with Source::cancelled.
    void complete(quint64 serverID, const QByteArray &body, const InferenceServerSettings &limits,
                  const CompletePromise &promise, const CancellationFlag &cancelled);
    // Ends every server; with `wait` it returns only when all processes are gone.
    void stopAll(bool wait);
    int serverCount() const { return static_cast<int>(m_servers.size()); }

private:
    static constexpr std::chrono::milliseconds cancellationPollInterval{20};

    enum class ChatEnding { answered, timedOut, stalled, tooLarge, stopped, cancelled };
    struct Chat
    {
        std::shared_ptr<ChatEnding> ending;
        CancellationFlag cancelled;
    };

    struct Server
    {
        quint64 id = 0;
        QString snapshotPath;
        quint16 port = 0;
        QProcess *process = nullptr;
        bool ready = false;
        bool stopping = false;
        int leases = 0;
        QList<Waiter> waiters;
        QTimer *pollTimer = nullptr;
        QTimer *deadlineTimer = nullptr;
        QTimer *idleTimer = nullptr;
        QNetworkReply *healthReply = nullptr;
        QByteArray pendingOutput;
        InferenceServerSettings settings;
    };

    static QUrl endpoint(quint16 port, const QString &path);
    QNetworkAccessManager *network();
    Server *find(quint64 id);
    void grant(Server &server, const Waiter &waiter);
    void start(const QStringList &command, const QString &snapshotPath,
               const InferenceServerSettings &settings, const Waiter &waiter);
    void pollHealth(quint64 id);
    void becameReady(Server &server);
    void fail(Server &server, const ModelRuntimeFailure &failure);
    // Fails whoever still waits for it and ends the process: politely first, then for good.
    void stop(Server &server, const ModelRuntimeFailure &failure);
    void ended(quint64 id, int exitCode, QProcess::ExitStatus status);
    void remove(quint64 id);
    void logOutput(quint64 id, bool flush);
    // Looks at the callers' flags while some chat or waiter has one.
    void watchCancellations();
    void endCancelledCalls();

    std::map<quint64, std::unique_ptr<Server>> m_servers;
    QNetworkAccessManager *m_network = nullptr;
    QHash<QNetworkReply *, Chat> m_chats;
    QTimer *m_cancellationWatch = nullptr;
    quint64 m_nextID = 1;
};
