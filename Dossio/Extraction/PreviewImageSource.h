#pragma once

#include "Extraction/DocumentPreview.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class DocumentReader;

// Where everything the previews show comes from: a document reader (the application gives the
// previews a reader process of their own), asked off the main thread. The application never
// parses a document itself: the reader tells from a file's content whether it is a PDF or an image
// and answers for what it is (PreviewRequest, PreviewAnswer): an image's picture, a PDF's layout,
// or one of its pages rendered, within its limits.
//
// Each client (a preview view) has a list of wishes, the most wanted first: asking again replaces
// the whole list, withdraw() drops it, and so does the client's destruction. One read runs at a
// time: the first wish of the client that asked last; a read that no client wishes for any more is
// canceled, which ends its reader process at once. Clients that wish for the same thing share one
// read, and every wish is answered once.
//
// Main thread only. The reads run on one thread of the source's own; each answer comes back to the
// source on the main thread on a later turn of its event loop (thenOnOwner), so no client hears
// back inside ask(), nor a client that is gone or no longer wishes for it. The previews are given
// the source when they are made and share it; it outlives them.
class PreviewImageSource final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreviewImageSource)

public:
    using Answer = PreviewAnswer;
    using Answered = std::function<void(const Answer &answer)>;
    // One thing a client may wish for: what to know of which file.
    struct Wish
    {
        QString path;
        PreviewRequest request;
        Answered answered;
    };

    // Without a reader every wish is answered as a file that could not be read.
    explicit PreviewImageSource(std::shared_ptr<const DocumentReader> reader, QObject *parent = nullptr);
    // Cancels the read in progress and waits for it to end (its reader is killed); no client hears
    // back.
    ~PreviewImageSource() override;

    // Replaces the client's wishes with these, the most wanted first; an empty list withdraws.
    void ask(QObject *client, std::vector<Wish> wishes);
    void withdraw(QObject *client);

    // For tests: how many reads were started and whether one runs now.
    int readsStarted() const { return m_readsStarted; }
    bool isReading() const { return m_running.has_value(); }

private:
    struct Read
    {
        QString path;
        PreviewRequest request;
        bool operator==(const Read &) const = default;
    };
    struct Client
    {
        std::vector<Wish> wishes;
        quint64 order = 0;
    };
    struct Running
    {
        Read read;
        std::shared_ptr<std::atomic_bool> cancelled;
    };

    void startNext();
    void finished(const Read &read, bool canceled, const Answer &answer);
    // Cancels the running read when no client wishes for it.
    void cancelUnwanted();
    bool isWished(const Read &read) const;
    void forget(QObject *client);

    std::shared_ptr<const DocumentReader> m_reader;
    QThreadPool m_thread;
    std::map<QObject *, Client> m_clients;
    std::optional<Running> m_running;
    quint64 m_nextOrder = 0;
    int m_readsStarted = 0;
};
