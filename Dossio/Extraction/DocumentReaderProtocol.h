#pragma once

#include "Extraction/DocumentReading.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The messages between the application and its document reader processes. Each message is one
// frame: a 32-bit little-endian payload length, then the payload. Numbers are little-endian, texts
// are a 32-bit byte count and UTF-8, doubles their IEEE bits. The application trusts nothing that
// comes back: decodeResult checks every count, range and kind and refuses anything else whole.
namespace DocumentReaderProtocol {

constexpr quint32 version = 9;
// Larger frames are refused unread.
constexpr quint32 maximumFrameSize = 256u * 1024 * 1024;
constexpr quint32 maximumPathBytes = 64 * 1024;
constexpr quint32 maximumTextLayerBytes = 64u * 1024 * 1024;
constexpr quint32 maximumObservationCount = 100000;
constexpr quint32 maximumObservationBytes = 64 * 1024;
constexpr quint32 maximumPNGBytes = 128u * 1024 * 1024;
// A digest of the file that was read (RegularFileRead::contentDigest takes 32 bytes).
constexpr quint32 maximumDigestBytes = 64;
// A preview picture at its largest: previewMaximumSide pixels square, four bytes each.
constexpr quint32 maximumPreviewBytes =
    quint32(DocumentReading::previewMaximumSide) * DocumentReading::previewMaximumSide * 4;

struct Request
{
    QString filePath;
    DocumentReadOptions options;
    // Limits the reader applies to itself for this document; 0 means none.
    quint32 cpuSeconds = 0;
    quint64 addressSpaceBytes = 0;
    // CPU time each phase of reading may take (see DocumentReaderLimits::phaseTime).
    DocumentPhaseBudgets phaseBudgets;

    bool operator==(const Request &) const = default;
};

// Frame payloads (without the length prefix).
QByteArray encodeRequest(const Request &request);
std::optional<Request> decodeRequest(const QByteArray &payload);
// Only the failures a reader decides from the file itself travel; others are refused.
QByteArray encodeResult(const DocumentReadResult &result);
std::optional<DocumentReadResult> decodeResult(const QByteArray &payload);

} // namespace DocumentReaderProtocol
