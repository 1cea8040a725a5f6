#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class DocumentReader;

// Where every pixel of the image previews comes from: a document reader (the application gives
// the previews a reader process of their own), asked off the main thread. The application never
// decodes an image file itself; the reader decodes it within its limits and hands back a picture
// at most DocumentReading::previewMaximumSide pixels on its long side, upright.
//
// Each client (an image view) has at most one wish at a time: asking again replaces it, withdraw()
// drops it, and so does the client's destruction. One picture is read at a time, the newest wish
// first; a read that no client waits for any more is canceled, which ends its reader process at
// once. Clients that wish for the same file share one read.
//
// Main thread only. The reads run on one thread of the source's own; their results come back on
// the main thread.
class PreviewImageSource final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreviewImageSource)

public:
    using Done = std::function<void(const QImage &image)>;

    // Without a reader every wish is answered with no picture.
    explicit PreviewImageSource(std::shared_ptr<const DocumentReader> reader, QObject *parent = nullptr);
    // Cancels the read in progress and waits for it to end (its reader is killed); no client hears
    // back.
    ~PreviewImageSource() override;

    // Calls `done` once, on a later turn of the main thread, with the picture (null when the file
    // cannot be shown), unless the client's wish is replaced or withdrawn first.
    void load(QObject *client, const QString &path, Done done);
    void withdraw(QObject *client);

    // For tests: how many reads were started, and whether one runs now.
    int readsStarted() const { return m_readsStarted; }
    bool isReading() const { return m_running.has_value(); }

private:
    struct Wish
    {
        QString path;
        Done done;
        quint64 order = 0;
    };
    struct Running
    {
        QString path;
        std::shared_ptr<std::atomic_bool> cancelled;
    };

    void startNext();
    void finished(const QString &path, bool canceled, const QImage &image);
    // Cancels the running read when no wish is for its file.
    void cancelUnwanted();
    void forget(QObject *client);

    std::shared_ptr<const DocumentReader> m_reader;
    QThreadPool m_thread;
    std::map<QObject *, Wish> m_wishes;
    std::optional<Running> m_running;
    quint64 m_nextOrder = 0;
    int m_readsStarted = 0;
};
