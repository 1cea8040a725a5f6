#pragma once

#include <QByteArray>
#include <QtGlobal>

// How the program's own processes frame the messages they send each other over a socket (a later
// start to the first instance, the application to its document readers): each message is a 32-bit
// little-endian byte count, then that many bytes. Both ends of each socket are always the same
// build, so the byte order is decided here alone. Safe on any thread.
namespace MessageFraming {

constexpr qsizetype prefixSize = 4;

// The prefix announcing `length` bytes.
QByteArray prefix(quint32 length);
// The payload with its prefix. The caller keeps payloads far below 4 GiB (each socket has its own
// lower limit, which the receiving side checks).
QByteArray framed(const QByteArray &payload);
// The length the prefix at `bytes` announces; `bytes` holds at least prefixSize bytes.
quint32 announcedLength(const char *bytes);

} // namespace MessageFraming
