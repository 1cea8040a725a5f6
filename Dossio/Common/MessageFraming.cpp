/*
 * Puts a payload's byte count in front of it and reads that count back; 258 bytes are announced as
 * 02 01 00 00.
 */
#include "Common/MessageFraming.h"

#include <QtEndian>

#include <limits>

namespace MessageFraming {

QByteArray prefix(quint32 length)
{
    QByteArray bytes(prefixSize, Qt::Uninitialized);
    qToLittleEndian(length, bytes.data());
    return bytes;
}

QByteArray framed(const QByteArray &payload)
{
    Q_ASSERT(quint64(payload.size()) <= std::numeric_limits<quint32>::max());
    return prefix(quint32(payload.size())) + payload;
}

quint32 announcedLength(const char *bytes)
{
    return qFromLittleEndian<quint32>(bytes);
}

} // namespace MessageFraming
