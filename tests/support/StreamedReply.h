#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

class QTcpSocket;

namespace DossioTest {

// A body a test server streams rather than holds: `bytes` of it with its length announced, or
// without end (chunked), at most `bytesPerSecond` (0: as fast as the client reads).
struct StreamedBody
{
    static constexpr qint64 unending = -1;
    qint64 bytes = unending;
    qint64 bytesPerSecond = 0;
};

// Answers on `socket` with a 200 whose body is streamed as the client takes it, never holding more
// than a little of it in the socket's buffer, so that a server can send far more than it could
// hold. A child of the socket: it ends with the connection. Every byte of body written is also
// added to `sentCount` when one is given, which may outlive the connection.
class StreamedReply final : public QObject
{
public:
    StreamedReply(QTcpSocket *socket, StreamedBody body, std::shared_ptr<qint64> sentCount = {});

    qint64 bytesSent() const { return m_sent; }

private:
    void send();

    QTcpSocket *m_socket;
    const StreamedBody m_body;
    const std::shared_ptr<qint64> m_sentCount;
    const QByteArray m_piece;
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_sent = 0;
};

} // namespace DossioTest
