#include "Common/BoundedReplyRead.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <utility>

void BoundedReplyRead::start(QNetworkReply *reply, Limits limits, QObject *context, Completion completion)
{
    auto *read = new BoundedReplyRead(reply, limits);
    // Connected after the reader's own connections, so the last piece is in before this runs.
    connect(reply, &QNetworkReply::finished, context, [read, completion = std::move(completion)] {
        if (!read->m_ended && !read->takeAvailable())
            read->m_ending = Ending::tooLarge;
        read->m_ended = true;
        if (read->m_stallTimer)
            read->m_stallTimer->stop();
        if (read->m_ending != Ending::finished)
            read->m_body = QByteArray();
        completion(read->m_ending, std::exchange(read->m_body, QByteArray()));
    });
}

BoundedReplyRead::BoundedReplyRead(QNetworkReply *reply, Limits limits)
    : QObject(reply)
    , m_reply(reply)
    , m_limits(limits)
{
    reply->setReadBufferSize(pieceBytes);
    if (limits.stallTimeout.count() > 0) {
        m_stallTimer = new QTimer(this);
        m_stallTimer->setSingleShot(true);
        m_stallTimer->setInterval(limits.stallTimeout);
        connect(m_stallTimer, &QTimer::timeout, this, [this] { endAs(Ending::stalled); });
    }
    connect(reply, &QNetworkReply::metaDataChanged, this, &BoundedReplyRead::headArrived);
    connect(reply, &QNetworkReply::readyRead, this, &BoundedReplyRead::piecesArrived);
}

void BoundedReplyRead::headArrived()
{
    if (m_ended)
        return;
    // A reply that announces more than the limit fails before any of its body is read.
    const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && announced.toLongLong() > m_limits.maximumBytes)
        return endAs(Ending::tooLarge);
    if (m_stallTimer)
        m_stallTimer->start();
}

void BoundedReplyRead::piecesArrived()
{
    if (m_ended)
        return;
    if (m_stallTimer)
        m_stallTimer->start();
    if (!takeAvailable())
        endAs(Ending::tooLarge);
}

bool BoundedReplyRead::takeAvailable()
{
    // One byte past the limit is enough to know it was passed; nothing beyond that is kept.
    while (m_reply->bytesAvailable() > 0) {
        const qint64 room = m_limits.maximumBytes + 1 - m_body.size();
        const qint64 wanted = std::min(m_reply->bytesAvailable(), room);
        const qsizetype at = m_body.size();
        m_body.resize(at + wanted);
        const qint64 got = m_reply->read(m_body.data() + at, wanted);
        m_body.resize(at + std::max<qint64>(got, 0));
        if (m_body.size() > m_limits.maximumBytes) {
            m_body = QByteArray();
            return false;
        }
        if (got <= 0)
            break;
    }
    return true;
}

void BoundedReplyRead::endAs(Ending ending)
{
    m_ending = ending;
    m_ended = true;
    m_body = QByteArray();
    if (m_stallTimer)
        m_stallTimer->stop();
    // Closes the connection, so the server stops sending; finished (and the completion) follow,
    // possibly at once.
    m_reply->abort();
}

QString byteCountText(qint64 bytes)
{
    constexpr qint64 kibibyte = 1024;
    constexpr qint64 mebibyte = kibibyte * 1024;
    if (bytes >= mebibyte && bytes % mebibyte == 0)
        return QStringLiteral("%1 MiB").arg(bytes / mebibyte);
    if (bytes >= kibibyte && bytes % kibibyte == 0)
        return QStringLiteral("%1 KiB").arg(bytes / kibibyte);
    return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
}
