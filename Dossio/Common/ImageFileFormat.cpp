#include "Common/ImageFileFormat.h"

#include <QList>
#include <QtEndian>

#include <array>

namespace ImageFileFormat {
namespace {

bool startsWith(const QByteArray &bytes, qsizetype at, const char *text, qsizetype length)
{
    return bytes.size() >= at + length && bytes.mid(at, length) == QByteArray::fromRawData(text, length);
}

bool isHeifBrand(const QByteArray &brand)
{
    static const std::array<QByteArray, 10> brands = {"heic", "heix", "heim", "heis", "hevc",
                                                      "hevx", "hevm", "hevs", "mif1", "msf1"};
    for (const QByteArray &known : brands)
        if (brand == known)
            return true;
    return false;
}

// An XML document: after an optional byte-order mark and white space, a "<".
bool looksLikeMarkup(const QByteArray &head)
{
    qsizetype at = startsWith(head, 0, "\xEF\xBB\xBF", 3) ? 3 : 0;
    while (at < head.size() && (head[at] == ' ' || head[at] == '\t' || head[at] == '\r' || head[at] == '\n'))
        ++at;
    return at < head.size() && head[at] == '<';
}

quint32 be32(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

Completeness jpegCompleteness(const QByteArray &data)
{
    const auto byte = [&](qsizetype at) { return quint8(data[at]); };
    const qsizetype size = data.size();
    qsizetype at = 2;
    for (;;) {
        // Between segments: fill bytes, then a marker.
        while (at < size && byte(at) != 0xFF)
            ++at; // stray bytes, which decoders skip with a warning
        while (at < size && byte(at) == 0xFF)
            ++at;
        if (at >= size)
            return Completeness::truncated;
        const quint8 marker = byte(at);
        ++at;
        if (marker == 0xD9)
            return Completeness::complete;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (at + 2 > size)
            return Completeness::truncated;
        const int length = (byte(at) << 8) | byte(at + 1);
        if (length < 2)
            return Completeness::malformed;
        at += length;
        if (at > size)
            return Completeness::truncated;
        if (marker != 0xDA)
            continue;
        // Entropy-coded data after a scan header: a 0xFF in it is followed by 0x00 (stuffing) or a
        // restart marker; anything else is the next marker.
        for (;; ++at) {
            if (at + 1 >= size)
                return Completeness::truncated;
            if (byte(at) != 0xFF)
                continue;
            const quint8 next = byte(at + 1);
            if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7))
                break;
        }
    }
}

Completeness pngCompleteness(const QByteArray &data)
{
    qsizetype at = 8;
    for (;;) {
        if (at + 8 > data.size())
            return Completeness::truncated;
        const quint32 length = be32(data, at);
        if (length > 0x7FFFFFFFu)
            return Completeness::malformed;
        const QByteArray type = data.mid(at + 4, 4);
        const qint64 end = qint64(at) + 12 + length;
        if (end > data.size())
            return Completeness::truncated;
        if (type == "IEND")
            return Completeness::complete;
        at = qsizetype(end);
    }
}

Completeness webpCompleteness(const QByteArray &data)
{
    const quint32 riffSize = qFromLittleEndian<quint32>(data.constData() + 4);
    return qint64(riffSize) + 8 > data.size() ? Completeness::truncated : Completeness::complete;
}

Completeness bmpCompleteness(const QByteArray &data)
{
    if (data.size() < 14)
        return Completeness::truncated;
    const quint32 fileSize = qFromLittleEndian<quint32>(data.constData() + 2);
    const quint32 pixelOffset = qFromLittleEndian<quint32>(data.constData() + 10);
    return qint64(fileSize) > data.size() || qint64(pixelOffset) > data.size() ? Completeness::truncated
                                                                               : Completeness::complete;
}

// The first directory of a classic TIFF: every strip (or tile) it names must lie inside the file.
Completeness tiffCompleteness(const QByteArray &data)
{
    const bool little = data[0] == 'I';
    const auto u16 = [&](qint64 at) -> quint32 {
        return little ? qFromLittleEndian<quint16>(data.constData() + at)
                      : qFromBigEndian<quint16>(data.constData() + at);
    };
    const auto u32 = [&](qint64 at) -> quint32 {
        return little ? qFromLittleEndian<quint32>(data.constData() + at)
                      : qFromBigEndian<quint32>(data.constData() + at);
    };
    const qint64 size = data.size();
    if (size < 8 || u16(2) != 42)
        return Completeness::malformed; // BigTIFF and the like: left to the decoder
    const qint64 directory = u32(4);
    if (directory + 2 > size)
        return Completeness::truncated;
    const qint64 entryCount = u16(directory);
    if (directory + 2 + entryCount * 12 > size)
        return Completeness::truncated;
    // The values of one entry (SHORT or LONG), inline or at their offset; nothing when out of reach.
    struct Values
    {
        QList<qint64> values;
        bool inFile = true;
    };
    const auto values = [&](qint64 entry) {
        Values result;
        const quint32 type = u16(entry + 2);
        const qint64 count = u32(entry + 4);
        const int width = type == 3 ? 2 : type == 4 ? 4 : 0;
        if (width == 0 || count > 1'000'000) {
            result.inFile = false;
            return result;
        }
        const qint64 start = count * width <= 4 ? entry + 8 : qint64(u32(entry + 8));
        if (start + count * width > size) {
            result.inFile = false;
            return result;
        }
        for (qint64 i = 0; i < count; ++i)
            result.values.append(width == 2 ? u16(start + i * 2) : u32(start + i * 4));
        return result;
    };
    Values offsets;
    Values counts;
    bool haveOffsets = false;
    for (qint64 i = 0; i < entryCount; ++i) {
        const qint64 entry = directory + 2 + i * 12;
        const quint32 tag = u16(entry);
        if (tag == 273 || tag == 324) {
            offsets = values(entry);
            haveOffsets = true;
        } else if (tag == 279 || tag == 325) {
            counts = values(entry);
        }
    }
    if (!haveOffsets)
        return Completeness::malformed;
    if (!offsets.inFile || !counts.inFile)
        return Completeness::truncated;
    for (qsizetype i = 0; i < offsets.values.size(); ++i) {
        const qint64 length = i < counts.values.size() ? counts.values.at(i) : 0;
        if (offsets.values.at(i) + length > size)
            return Completeness::truncated;
    }
    return Completeness::complete;
}

} // namespace

const QStringList &readableExtensions()
{
    static const QStringList extensions = {
        QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("tif"),
        QStringLiteral("tiff"), QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("heif"),
        QStringLiteral("gif"),  QStringLiteral("bmp")};
    return extensions;
}

Kind sniff(const QByteArray &head)
{
    if (startsWith(head, 0, "\x89PNG\r\n\x1a\n", 8))
        return Kind::png;
    if (startsWith(head, 0, "\xFF\xD8\xFF", 3))
        return Kind::jpeg;
    if (startsWith(head, 0, "GIF87a", 6) || startsWith(head, 0, "GIF89a", 6))
        return Kind::gif;
    if (startsWith(head, 0, "BM", 2) && head.size() >= 14)
        return Kind::bmp;
    if (startsWith(head, 0, "II*\0", 4) || startsWith(head, 0, "MM\0*", 4))
        return Kind::tiff;
    if (startsWith(head, 0, "RIFF", 4) && startsWith(head, 8, "WEBP", 4))
        return Kind::webp;
    if (startsWith(head, 4, "ftyp", 4) && head.size() >= 12 && isHeifBrand(head.mid(8, 4)))
        return Kind::heif;
    if (startsWith(head, 0, "\x00\x00\x00\x0CjP  \r\n\x87\n", 12) ||
        startsWith(head, 0, "\xFF\x4F\xFF\x51", 4))
        return Kind::jpeg2000;
    if (looksLikeMarkup(head))
        return Kind::svg;
    return Kind::unknown;
}

QByteArray qtDecoderName(Kind kind)
{
    switch (kind) {
    case Kind::png:
        return "png";
    case Kind::jpeg:
        return "jpeg";
    case Kind::gif:
        return "gif";
    case Kind::bmp:
        return "bmp";
    case Kind::tiff:
        return "tiff";
    case Kind::webp:
        return "webp";
    default:
        return {};
    }
}

Completeness completeness(Kind kind, const QByteArray &bytes)
{
    if (sniff(bytes.left(sniffBytes)) != kind)
        return Completeness::malformed;
    switch (kind) {
    case Kind::jpeg:
        return jpegCompleteness(bytes);
    case Kind::png:
        return pngCompleteness(bytes);
    case Kind::webp:
        return webpCompleteness(bytes);
    case Kind::tiff:
        return tiffCompleteness(bytes);
    case Kind::bmp:
        return bmpCompleteness(bytes);
    default:
        return Completeness::complete;
    }
}

} // namespace ImageFileFormat
