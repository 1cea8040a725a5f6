#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class QNetworkReply;
class QTimer;

// Reads the body of one HTTP reply within a size limit; every reply body the program keeps in
// memory comes through it (model files stream to disk instead). A server that sends without end, or
// far more than its reply ever carries, costs at most the limit and one piece of memory: the
// connection is closed as soon as the head announces more than the limit, or the body passes it.
//
// The body is taken from the network as it arrives, in pieces of at most pieceBytes (the reply's
// read buffer is set to that), so Qt never holds more than a piece of it unread.
//
// Optionally a stall time-out, measured from the head on: a pause that long before the body has
// ended ends the reply. It suits requests that may wait long for their head; where the request's
// transfer time-out (QNetworkRequest::setTransferTimeout) is set, that one already ends a silent
// connection, before the head and after it.
class BoundedReplyRead final : public QObject
{
public:
    static constexpr qint64 pieceBytes = qint64(1024) * 1024;

    enum class Ending {
        // The reply finished by itself, or someone else aborted it: its status and error tell the
        // rest. The body is all of it.
        finished,
        // The head announced more than maximumBytes, or the body passed it: the reply was aborted
        // and the body is empty.
        tooLarge,
        // Nothing came for stallTimeout once the head had arrived: the reply was aborted.
        stalled,
    };

    struct Limits
    {
        qint64 maximumBytes = 0;
        // Zero: none.
        std::chrono::milliseconds stallTimeout{0};
    };

    using Completion = std::function<void(Ending ending, QByteArray body)>;

    // Takes over reading `reply`; call it right after making the request, on the reply's thread.
    // `completion` runs exactly once, on that thread, when the reply has finished however it ended,
    // unless `context` has been destroyed by then; it may run inside an abort() of the reply. The
    // reply stays the caller's: the completion may deleteLater() it, but not delete it at once.
    static void start(QNetworkReply *reply, Limits limits, QObject *context, Completion completion);

private:
    BoundedReplyRead(QNetworkReply *reply, Limits limits);
    Q_DISABLE_COPY_MOVE(BoundedReplyRead)

    void headArrived();
    void piecesArrived();
    // Appends what is available; false once the body has passed the limit.
    bool takeAvailable();
    void endAs(Ending ending);

    QNetworkReply *m_reply;
    const Limits m_limits;
    QTimer *m_stallTimer = nullptr;
    QByteArray m_body;
    Ending m_ending = Ending::finished;
    bool m_ended = false;
};

// A size limit in the words its failures use: "16 MiB", "64 KiB", "1 byte", "300 bytes".
QString byteCountText(qint64 bytes);
