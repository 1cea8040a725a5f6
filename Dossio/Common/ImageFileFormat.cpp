#include "Common/ImageFileFormat.h"

#include "Common/HeifStructure.h"

#include <QList>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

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

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Markup (after an optional byte-order mark and white space, a "<"): an SVG drawing when its root
// element is "svg" (with or without a namespace prefix), or, when the head ends before the root
// element, when its document type names svg; any other markup (a web page) is no drawing.
std::optional<Kind> markupKind(const QByteArray &head)
{
    qsizetype at = startsWith(head, 0, "\xEF\xBB\xBF", 3) ? 3 : 0;
    bool svgDocumentType = false;
    const auto skipPast = [&](const char *end) {
        const qsizetype found = head.indexOf(end, at);
        at = found < 0 ? head.size() : found + qsizetype(qstrlen(end));
    };
    for (bool first = true;; first = false) {
        while (at < head.size() && isSpace(head[at]))
            ++at;
        if (at >= head.size())
            return first ? std::nullopt : std::optional(svgDocumentType ? Kind::svg : Kind::markup);
        if (head[at] != '<')
            return first ? std::nullopt : std::optional(Kind::markup);
        if (startsWith(head, at, "<?", 2)) {
            skipPast("?>");
        } else if (startsWith(head, at, "<!--", 4)) {
            skipPast("-->");
        } else if (startsWith(head, at, "<!", 2)) {
            // A document type, its internal subset in brackets.
            at += 2;
            const qsizetype nameStart = at;
            int depth = 0;
            while (at < head.size() && (head[at] != '>' || depth > 0)) {
                depth += head[at] == '[' ? 1 : head[at] == ']' ? -1 : 0;
                ++at;
            }
            const QByteArray declaration = head.mid(nameStart, at - nameStart).simplified().toLower();
            svgDocumentType = declaration.startsWith("doctype svg");
            ++at;
        } else {
            qsizetype end = at + 1;
            while (end < head.size() && !isSpace(head[end]) && head[end] != '>' && head[end] != '/')
                ++end;
            const QByteArray name = head.mid(at + 1, end - at - 1).toLower();
            return name == "svg" || name.endsWith(":svg") ? Kind::svg : Kind::markup;
        }
    }
}

// PDF readers find the header within the first kilobyte.
bool isPdf(const QByteArray &head)
{
    return head.left(1024).contains("%PDF-");
}

quint32 be32(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

bool isAllZero(const QByteArray &data, qint64 from, qint64 to)
{
    for (qint64 i = std::max<qint64>(from, 0); i < to && i < data.size(); ++i)
        if (data[i] != 0)
            return false;
    return true;
}

qint64 trailingZeros(const QByteArray &data, qint64 from, qint64 to)
{
    qint64 count = 0;
    while (to - count > from && data[to - count - 1] == 0)
        ++count;
    return count;
}

// The frame header of a JPEG (SOFn): its size and its components' sampling factors.
struct JpegFrame
{
    bool progressive = false;
    qint64 width = 0;
    qint64 height = 0;
    QList<std::pair<int, int>> sampling;
};

bool isJpegFrameMarker(quint8 marker)
{
    // SOF0 to SOF15, except DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<JpegFrame> jpegFrame(const QByteArray &data, qsizetype at, qsizetype length, quint8 marker)
{
    const auto byte = [&](qsizetype offset) { return quint8(data[at + offset]); };
    if (length < 8)
        return std::nullopt;
    JpegFrame frame;
    frame.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
    frame.height = (byte(3) << 8) | byte(4);
    frame.width = (byte(5) << 8) | byte(6);
    const int components = byte(7);
    if (length < 8 + 3 * components)
        return std::nullopt;
    for (int i = 0; i < components; ++i) {
        const quint8 factors = byte(8 + 3 * i + 1);
        const int horizontal = factors >> 4;
        const int vertical = factors & 0x0F;
        if (horizontal < 1 || horizontal > 4 || vertical < 1 || vertical > 4)
            return std::nullopt;
        frame.sampling.append({horizontal, vertical});
    }
    return frame;
}

// What libjpeg's coefficient buffer for the whole image takes: each component's blocks, its rows
// and columns rounded up to whole MCUs, at 64 two-byte coefficients a block.
qint64 jpegCoefficientBytes(const JpegFrame &frame)
{
    int maximumHorizontal = 1;
    int maximumVertical = 1;
    for (const auto &[horizontal, vertical] : frame.sampling) {
        maximumHorizontal = std::max(maximumHorizontal, horizontal);
        maximumVertical = std::max(maximumVertical, vertical);
    }
    const auto roundedUp = [](qint64 value, qint64 step) { return (value + step - 1) / step * step; };
    const auto blocks = [&](qint64 side, int factor, int maximum) {
        return roundedUp(roundedUp(side * factor, qint64(maximum) * 8) / (qint64(maximum) * 8), factor);
    };
    qint64 total = 0;
    for (const auto &[horizontal, vertical] : frame.sampling)
        total += blocks(frame.width, horizontal, maximumHorizontal) *
                 blocks(frame.height, vertical, maximumVertical);
    return total * 64 * 2;
}

Inspection jpegInspection(const QByteArray &data)
{
    Inspection result;
    result.completeness = Completeness::truncated;
    const auto byte = [&](qsizetype at) { return quint8(data[at]); };
    const qsizetype size = data.size();
    int scans = 0;
    std::optional<JpegFrame> frame;
    qsizetype at = 2;
    for (;;) {
        // Between segments: fill bytes, then a marker.
        while (at < size && byte(at) != 0xFF)
            ++at; // stray bytes, which decoders skip with a warning
        while (at < size && byte(at) == 0xFF)
            ++at;
        if (at >= size)
            return result;
        const quint8 marker = byte(at);
        ++at;
        if (marker == 0xD9) {
            result.completeness = Completeness::complete;
            return result;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (at + 2 > size)
            return result;
        const int length = (byte(at) << 8) | byte(at + 1);
        if (length < 2) {
            result.completeness = Completeness::malformed;
            return result;
        }
        if (at + length > size)
            return result;
        if (isJpegFrameMarker(marker) && !frame) {
            frame = jpegFrame(data, at, length, marker);
            if (frame)
                result.declaredSize = QSize(int(frame->width), int(frame->height));
        }
        // The first scan tells whether the image comes in several: a progressive frame always
        // does, a sequential one when its first scan leaves out a component.
        if (marker == 0xDA && scans == 0 && frame && length >= 3) {
            const bool severalScans = frame->progressive || byte(at + 2) < frame->sampling.size();
            result.decoderBufferBytes = severalScans ? jpegCoefficientBytes(*frame) : 0;
        }
        at += length;
        if (marker != 0xDA)
            continue;
        if (++scans > maximumJpegScans) {
            result.exceededLimit = StructureLimit::jpegScans;
            return result;
        }
        // Entropy-coded data after a scan header: a 0xFF in it is followed by 0x00 (stuffing) or a
        // restart marker; anything else is the next marker.
        for (;; ++at) {
            if (at + 1 >= size)
                return result;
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

// The bitstream of a lossy picture (VP8) ends in zero bytes where the page is blank: up to 5.4 % of
// its bytes for an empty 4000 x 5333 page, measured with libwebp at every quality. A run of zeros
// three times as long at the end of a picture (or of its metadata text) is bytes never written;
// lossless pictures (VP8L) end in none at all.
bool endsInUnwrittenZeros(const QByteArray &data, qint64 from, qint64 to)
{
    const qint64 zeros = trailingZeros(data, from, to);
    return zeros > 0 && zeros * 6 >= to - from;
}

// The chunks of a RIFF list in [at, end), each of which must lie inside it. A chunk header of zeros
// or a picture or text ending in zeros is a part never written.
Completeness riffChunks(const QByteArray &data, qint64 at, qint64 end)
{
    while (at < end) {
        if (end - at < 8)
            return isAllZero(data, at, end) ? Completeness::truncated : Completeness::malformed;
        const QByteArray fourCC = data.mid(at, 4);
        if (isAllZero(data, at, at + 8))
            return Completeness::truncated;
        if (!std::all_of(fourCC.begin(), fourCC.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
            return Completeness::malformed;
        const qint64 payload = at + 8;
        const qint64 payloadEnd = payload + qFromLittleEndian<quint32>(data.constData() + at + 4);
        if (payloadEnd > end)
            return Completeness::truncated;
        if (fourCC == "VP8 " || fourCC == "VP8L" || fourCC == "XMP ") {
            if (endsInUnwrittenZeros(data, payload, payloadEnd))
                return Completeness::truncated;
        } else if (fourCC == "EXIF") {
            if (payloadEnd - payload >= 4 && isAllZero(data, payload, payload + 4))
                return Completeness::truncated;
        } else if (fourCC == "ANMF" && payloadEnd - payload >= 16) {
            const Completeness frame = riffChunks(data, payload + 16, payloadEnd);
            if (frame != Completeness::complete)
                return frame;
        }
        at = payloadEnd + (payloadEnd - payload) % 2;
    }
    return Completeness::complete;
}

Completeness webpCompleteness(const QByteArray &data)
{
    const qint64 end = qint64(qFromLittleEndian<quint32>(data.constData() + 4)) + 8;
    if (end > data.size())
        return Completeness::truncated;
    return riffChunks(data, 12, end);
}

// GIF: the header and colour table, then extension and image blocks up to the trailer byte.
Completeness gifCompleteness(const QByteArray &data)
{
    const auto byte = [&](qint64 at) { return quint8(data[at]); };
    const qint64 size = data.size();
    const auto colourTable = [&](qint64 flagsAt) -> qint64 {
        const quint8 flags = byte(flagsAt);
        return (flags & 0x80) ? 3 * (qint64(2) << (flags & 0x07)) : 0;
    };
    // Sub-blocks: a length byte and that many bytes, up to a length of 0; false when cut off.
    const auto skipSubBlocks = [&](qint64 &at) {
        for (;;) {
            if (at >= size)
                return false;
            const quint8 length = byte(at++);
            if (length == 0)
                return true;
            at += length;
        }
    };
    if (size < 13)
        return Completeness::truncated;
    qint64 at = 13 + colourTable(10);
    for (;;) {
        if (at >= size)
            return Completeness::truncated;
        const quint8 introducer = byte(at);
        if (introducer == 0x3B)
            return Completeness::complete;
        if (introducer == 0x21) {
            at += 2;
            if (!skipSubBlocks(at))
                return Completeness::truncated;
        } else if (introducer == 0x2C) {
            if (at + 10 > size)
                return Completeness::truncated;
            at += 10 + colourTable(at + 9) + 1;
            if (!skipSubBlocks(at))
                return Completeness::truncated;
        } else {
            return isAllZero(data, at, size) ? Completeness::truncated : Completeness::malformed;
        }
    }
}

// BMP: the rows the header announces must be there; the size field of the file header is not
// trusted, as writers often leave it 0.
Completeness bmpCompleteness(const QByteArray &data, QSize &declaredSize)
{
    const qint64 size = data.size();
    if (size < 18)
        return Completeness::truncated;
    const auto u16 = [&](qint64 at) -> qint64 { return qFromLittleEndian<quint16>(data.constData() + at); };
    const auto u32 = [&](qint64 at) -> qint64 { return qFromLittleEndian<quint32>(data.constData() + at); };
    const auto i32 = [&](qint64 at) -> qint64 { return qFromLittleEndian<qint32>(data.constData() + at); };
    const qint64 pixels = u32(10);
    const qint64 headerSize = u32(14);
    if (14 + std::max<qint64>(headerSize, 12) > size)
        return Completeness::truncated;
    qint64 width = 0;
    qint64 height = 0;
    qint64 bitsPerPixel = 0;
    qint64 compression = 0;
    if (headerSize == 12) {
        width = u16(18);
        height = u16(20);
        bitsPerPixel = u16(24);
    } else if (headerSize >= 40) {
        width = i32(18);
        height = std::abs(i32(22));
        bitsPerPixel = u16(28);
        compression = u32(30);
    } else {
        return Completeness::malformed;
    }
    if (width <= 0 || height <= 0 || width > (1 << 24) || height > (1 << 24) || bitsPerPixel == 0 ||
        bitsPerPixel > 32)
        return Completeness::malformed;
    declaredSize = QSize(int(width), int(height));
    if (pixels > size)
        return Completeness::truncated;
    // An embedded colour profile (BITMAPV5HEADER) lies where its header says, with its signature.
    if (headerSize >= 124 && u32(14 + 56) == 0x4D424544) {
        const qint64 profile = 14 + u32(14 + 112);
        const qint64 profileEnd = profile + u32(14 + 116);
        if (profileEnd > size || (profileEnd - profile >= 40 && data.mid(profile + 36, 4) != "acsp"))
            return Completeness::truncated;
    }
    switch (compression) {
    case 0:   // RGB
    case 3:   // bit fields
    case 6: { // bit fields with alpha
        const qint64 stride = (width * bitsPerPixel + 31) / 32 * 4;
        if (pixels + stride * height > size)
            return Completeness::truncated;
        // Uncompressed rows have no structure of their own, but zero bytes decode to black unless
        // a palette says otherwise. A band of pure black across the whole width, an eighth of the
        // height or more, at the rows stored last only, is what a download that reserved the
        // file's size leaves; no page of a document ends so.
        const qint64 paletteAt = 14 + headerSize;
        const bool zeroIsBlack =
            bitsPerPixel > 8 || (paletteAt + 3 <= pixels && isAllZero(data, paletteAt, paletteAt + 3));
        if (zeroIsBlack && height >= 8 && !isAllZero(data, pixels, pixels + stride)) {
            const qint64 pixelsEnd = pixels + stride * height;
            const qint64 zeroRows = trailingZeros(data, pixels, pixelsEnd) / stride;
            if (zeroRows >= height / 8)
                return Completeness::truncated;
        }
        return Completeness::complete;
    }
    case 1:   // RLE8
    case 2: { // RLE4: runs and escapes up to the end-of-bitmap escape
        qint64 at = pixels;
        for (;;) {
            if (at + 2 > size)
                return Completeness::truncated;
            const quint8 count = quint8(data[at]);
            const quint8 value = quint8(data[at + 1]);
            at += 2;
            if (count > 0 || value == 0)
                continue;
            if (value == 1)
                return Completeness::complete;
            if (value == 2) {
                at += 2;
                continue;
            }
            const qint64 literal = compression == 1 ? value : (value + 1) / 2;
            at += literal + literal % 2;
        }
    }
    default:
        return Completeness::malformed;
    }
}

// The first directory of a classic TIFF: every strip (or tile) it names must lie inside the file.
// A directory naming more than maximumTiffStrips is not followed, and says so in tooManyStrips.
Completeness tiffCompleteness(const QByteArray &data, bool &tooManyStrips)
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
        bool tooMany = false;
    };
    const auto values = [&](qint64 entry) {
        Values result;
        const quint32 type = u16(entry + 2);
        const qint64 count = u32(entry + 4);
        const int width = type == 3 ? 2 : type == 4 ? 4 : 0;
        result.tooMany = count > maximumTiffStrips;
        if (width == 0 || result.tooMany) {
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
    tooManyStrips = offsets.tooMany || counts.tooMany;
    if (tooManyStrips)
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
    if (isPdf(head))
        return Kind::pdf;
    return markupKind(head).value_or(Kind::unknown);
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

Inspection inspect(Kind kind, const QByteArray &bytes)
{
    if (sniff(bytes.left(sniffBytes)) != kind)
        return Inspection{Completeness::malformed};
    switch (kind) {
    case Kind::jpeg:
        return jpegInspection(bytes);
    case Kind::png:
        return Inspection{pngCompleteness(bytes)};
    case Kind::gif:
        return Inspection{gifCompleteness(bytes)};
    case Kind::webp:
        return Inspection{webpCompleteness(bytes)};
    case Kind::tiff: {
        Inspection result;
        bool tooManyStrips = false;
        result.completeness = tiffCompleteness(bytes, tooManyStrips);
        if (tooManyStrips)
            result.exceededLimit = StructureLimit::tiffStrips;
        return result;
    }
    case Kind::bmp: {
        Inspection result;
        result.completeness = bmpCompleteness(bytes, result.declaredSize);
        return result;
    }
    case Kind::heif: {
        const HeifStructure::Summary summary = HeifStructure::inspect(bytes);
        Inspection result;
        result.completeness = summary.truncated   ? Completeness::truncated
                              : summary.malformed ? Completeness::malformed
                                                  : Completeness::complete;
        if (summary.largestTileCount > maximumHeifTiles)
            result.exceededLimit = StructureLimit::heifTiles;
        else if (summary.itemCount > maximumHeifItems)
            result.exceededLimit = StructureLimit::heifItems;
        return result;
    }
    default:
        return Inspection{};
    }
}

Completeness completeness(Kind kind, const QByteArray &bytes)
{
    return inspect(kind, bytes).completeness;
}

} // namespace ImageFileFormat
