#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class DocumentReader;

// Where every pixel of the previews comes from: a document reader (the application gives the
// previews a reader process of their own), asked off the main thread. The application never
// parses a document itself: the reader decodes an image file, or reads a PDF's layout and renders
// its pages one at a time, within its limits, and hands back pictures at most
// DocumentReading::previewMaximumSide pixels on their long side.
//
// Each client (a preview view) has a list of wishes, the most wanted first: asking again replaces
// the whole list, withdraw() drops it, and so does the client's destruction. One read runs at a
// time: the first wish of the client that asked last; a read that no client wishes for any more is
// canceled, which ends its reader process at once. Clients that wish for the same thing share one
// read, and every wish is answered once.
//
// Main thread only. The reads run on one thread of the source's own; each answer comes back to the
// source on the main thread on a later turn of its event loop (thenOnOwner), so no client hears
// back inside load(), nor a client that is gone or no longer wishes for it.
class PreviewImageSource final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreviewImageSource)

public:
    // One thing a client may wish for.
    struct Request
    {
        enum class Kind { image, pdfLayout, pdfPage };

        Kind kind = Kind::image;
        QString path;
        // Only for a PDF page: which one (from 0) and how many pixels wide.
        int page = 0;
        int pixelWidth = 0;

        static Request image(const QString &path) { return {Kind::image, path, 0, 0}; }
        static Request pdfLayout(const QString &path) { return {Kind::pdfLayout, path, 0, 0}; }
        static Request pdfPage(const QString &path, int page, int pixelWidth)
        {
            return {Kind::pdfPage, path, page, pixelWidth};
        }

        bool operator==(const Request &) const = default;
    };
    // What the reader gave: the picture of an image or a page (Format_RGB32, or
    // Format_ARGB32_Premultiplied with transparency), the page sizes of a layout (in points, at
    // least one). Null and empty when it could not; then `message` says why in the reader's words
    // ("This document took too long to read."), empty when no reader was asked or the read was
    // dropped.
    struct Answer
    {
        QImage picture;
        QList<QSizeF> pageSizes;
        QString message;
    };
    using Answered = std::function<void(const Answer &answer)>;
    struct Wish
    {
        Request request;
        Answered answered;
    };
    using Done = std::function<void(const QImage &image)>;

    // Without a reader every wish is answered with nothing.
    explicit PreviewImageSource(std::shared_ptr<const DocumentReader> reader, QObject *parent = nullptr);
    // Cancels the read in progress and waits for it to end (its reader is killed); no client hears
    // back.
    ~PreviewImageSource() override;

    // Replaces the client's wishes with these, the most wanted first; an empty list withdraws.
    void ask(QObject *client, std::vector<Wish> wishes);
    // The picture of an image file: a client's only wish. `done` gets a null image when the file
    // cannot be shown.
    void load(QObject *client, const QString &path, Done done);
    void withdraw(QObject *client);

    // For tests: how many reads were started, whether one runs now, and what it reads.
    int readsStarted() const { return m_readsStarted; }
    bool isReading() const { return m_running.has_value(); }
    std::optional<Request> runningRequest() const;

private:
    struct Client
    {
        std::vector<Wish> wishes;
        quint64 order = 0;
    };
    struct Running
    {
        Request request;
        std::shared_ptr<std::atomic_bool> cancelled;
    };

    void startNext();
    void finished(const Request &request, bool canceled, const Answer &answer);
    // Cancels the running read when no client wishes for it.
    void cancelUnwanted();
    bool isWished(const Request &request) const;
    void forget(QObject *client);

    std::shared_ptr<const DocumentReader> m_reader;
    QThreadPool m_thread;
    std::map<QObject *, Client> m_clients;
    std::optional<Running> m_running;
    quint64 m_nextOrder = 0;
    int m_readsStarted = 0;
};
