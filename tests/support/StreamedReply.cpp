/*
 * Streams a generated body of repeated bytes over a socket without building it in memory. The
 * constructor sends the headers and starts a timer; each tick then writes as much as the rate, the
 * remaining length and the socket's backlog allow. Progress lives in the sent count, so a tick
 * that can write nothing simply leaves the work to the next.
 */
#include "StreamedReply.h"

#include <QTcpSocket>

#include <algorithm>
#include <limits>

namespace DossioTest {

StreamedReply::StreamedReply(QTcpSocket *socket, StreamedBody body, std::shared_ptr<qint64> sentCount)
    : QObject(socket)
    , m_socket(socket)
    , m_body(body)
    , m_sentCount(std::move(sentCount))
    , m_piece(64 * 1024, 'a')
{
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    head += m_body.bytes == StreamedBody::unending
                ? QByteArray("Transfer-Encoding: chunked\r\n")
                : "Content-Length: " + QByteArray::number(m_body.bytes) + "\r\n";
    m_socket->write(head + "Connection: keep-alive\r\n\r\n");
    m_clock.start();
    connect(&m_tick, &QTimer::timeout, this, &StreamedReply::send);
    m_tick.start(5);
}

void StreamedReply::send()
{
    constexpr qint64 socketBufferLimit = 1024 * 1024;
    const bool unending = m_body.bytes == StreamedBody::unending;
    // The allowance is counted from the start, so late ticks catch up: at 100000 bytes per second,
    // 500 bytes are due after 5 ms.
    const qint64 allowed = m_body.bytesPerSecond > 0 ? m_body.bytesPerSecond * m_clock.elapsed() / 1000
                                                     : std::numeric_limits<qint64>::max();
    while (m_sent < allowed && (unending || m_sent < m_body.bytes) &&
           m_socket->bytesToWrite() < socketBufferLimit) {
        qint64 size = std::min(qint64(m_piece.size()), allowed - m_sent);
        if (!unending)
            size = std::min(size, m_body.bytes - m_sent);
        const QByteArray piece = m_piece.left(size);
        // A chunk starts with its size in hexadecimal: a full piece of 65536 bytes is announced as
        // "10000".
        m_socket->write(unending ? QByteArray::number(size, 16) + "\r\n" + piece + "\r\n" : piece);
        m_sent += size;
        if (m_sentCount)
            *m_sentCount += size;
    }
    if (!unending && m_sent >= m_body.bytes)
        m_tick.stop();
}

} // namespace DossioTest
