#pragma once

#include "ExtractionFixtures.h"
#include "HandWrittenPdf.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QString>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>

// Small files that attack a document reader, made by the tests: a page tree that points back at
// itself, a content stream that inflates to gigabytes, an encrypted PDF, cut-off images, files
// whose structure asks for minutes of decoding or drawing.
namespace HostileDocumentFixtures {

// The page tree's only kid is a node whose kid is the tree itself.
inline bool writeCyclicPageTree(const QString &path)
{
    return ExtractionFixtures::writeFile(
        path, HandWrittenPdf::ofObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                                         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                         "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 3 0 R] /Count 1 >>"}));
}

// `totalBytes` of `piece` repeated (the last one cut short), deflated a piece at a time so that
// the test never holds the inflated bytes.
inline QByteArray deflatedRepeats(const QByteArray &piece, qint64 totalBytes, int level = 9)
{
    z_stream stream = {};
    if (deflateInit(&stream, level) != Z_OK)
        return {};
    QByteArray deflated;
    char out[1 << 16];
    qint64 left = totalBytes;
    int flush = Z_NO_FLUSH;
    do {
        const qint64 size = std::min<qint64>(left, piece.size());
        left -= size;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.constData()));
        stream.avail_in = uInt(size);
        do {
            stream.next_out = reinterpret_cast<Bytef *>(out);
            stream.avail_out = sizeof out;
            deflate(&stream, flush);
            deflated.append(out, qsizetype(sizeof out - stream.avail_out));
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return deflated;
}

// One page whose content stream inflates to `inflatedBytes` of spaces (about a thousandth of that
// on disk).
inline bool writeCompressionBomb(const QString &path, qint64 inflatedBytes)
{
    const QByteArray deflated = deflatedRepeats(QByteArray(1 << 20, ' '), inflatedBytes);
    return ExtractionFixtures::writeFile(
        path, HandWrittenPdf::ofObjects(
                  {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R >>",
                   "<< /Length " + QByteArray::number(deflated.size()) +
                       " /Filter /FlateDecode >>\nstream\n" + deflated + "\nendstream"}));
}

// Standard security handler, revision 2, whose user password is not the empty one: the document
// opens only with a password.
inline bool writePasswordProtectedPdf(const QString &path)
{
    const QByteArray hash32 = "<" + QByteArray(32, '\x5a').toHex() + ">";
    const QByteArray other32 = "<" + QByteArray(32, '\x3c').toHex() + ">";
    return ExtractionFixtures::writeFile(
        path, HandWrittenPdf::ofObjects(
                  {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>",
                   "<< /Filter /Standard /V 1 /R 2 /Length 40 /P -4 /O " + other32 + " /U " + hash32 + " >>"},
                  "/Encrypt 4 0 R /ID [<0123456789abcdef0123456789abcdef> "
                  "<0123456789abcdef0123456789abcdef>]"));
}

// The first `keptBytes` of a JPEG of the image.
inline bool writeTruncatedJpeg(const QString &path, const QImage &image, qsizetype keptBytes)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 90))
        return false;
    return ExtractionFixtures::writeFile(path, jpeg.left(keptBytes));
}

// Sizes at which the two drawings below keep the renderer busy for more than twice its 6 s budget
// of CPU time on the fastest machine measured (16 s and 18 s; a page of a real document takes well
// under a second), so that they fail at the budget every time.
constexpr int slowPathPaintings = 2000;
constexpr int slowMeshPatches = 1000;

// One US Letter page that paints a form `paintings` times: a single path of 200 line segments
// zig-zagging across the page, filled. Each painting rasterises the whole path again.
inline bool writePathOperatorPdf(const QString &path, int paintings)
{
    QByteArray zigzag("0 0 m ");
    for (int i = 0; i < 200; ++i)
        zigzag += QByteArray::number((i * 37) % 612) + ' ' + QByteArray::number((i * 53) % 792) + " l ";
    zigzag += "h f";
    const QByteArray content = QByteArray("/Fm1 Do ").repeated(paintings);
    return ExtractionFixtures::writeFile(
        path,
        HandWrittenPdf::ofObjects(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
             "/Resources << /XObject << /Fm1 5 0 R >> >> /Contents 4 0 R >>",
             "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
             "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Length " +
                 QByteArray::number(zigzag.size()) + " >>\nstream\n" + zigzag + "\nendstream"}));
}

// One US Letter page painted with a Coons patch mesh shading of `patches` patches, each covering
// the whole page in colours of its own.
inline bool writeMeshShadingPdf(const QString &path, int patches)
{
    static const quint16 outline[12][2] = {
        {0, 0},           {0, 20000},      {0, 45000},      {0, 0xFFFF}, {20000, 0xFFFF}, {45000, 0xFFFF},
        {0xFFFF, 0xFFFF}, {0xFFFF, 45000}, {0xFFFF, 20000}, {0xFFFF, 0}, {45000, 0},      {20000, 0}};
    QByteArray mesh;
    for (int patch = 0; patch < patches; ++patch) {
        mesh.append('\0');
        for (const auto &point : outline) {
            char coordinates[4];
            qToBigEndian(point[0], coordinates);
            qToBigEndian(point[1], coordinates + 2);
            mesh.append(coordinates, sizeof coordinates);
        }
        for (int corner = 0; corner < 4; ++corner) {
            mesh.append(char(patch * 7 + corner * 50));
            mesh.append(char(patch * 13 + corner * 80));
            mesh.append(char(patch * 29 + corner * 20));
        }
    }
    return ExtractionFixtures::writeFile(
        path, HandWrittenPdf::ofObjects(
                  {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                   "/Resources << /Shading << /Sh1 5 0 R >> >> /Contents 4 0 R >>",
                   "<< /Length 7 >>\nstream\n/Sh1 sh\nendstream",
                   "<< /ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 "
                   "/BitsPerFlag 8 /Decode [0 612 0 792 0 1 0 1 0 1] /Length " +
                       QByteArray::number(mesh.size()) + " >>\nstream\n" + mesh + "\nendstream"}));
}

// A progressive JPEG of a blank image of `size` with `extraScans` more copies of one of its scans (a
// chroma band, with the Huffman table it needs) before its end: each copy changes nothing, and each
// is one more pass of the decoder over the image's blocks.
inline bool writeManyScanJpeg(const QString &path, QSize size, int extraScans)
{
    QImage blank(size, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        if (!writer.write(blank))
            return false;
    }
    // The segments up to the end marker; the chosen scan is the first one of a single component
    // other than the first, from the Huffman tables just before it to the next marker.
    const auto byte = [&jpeg](qsizetype at) { return quint8(jpeg[at]); };
    qsizetype at = 2;
    qsizetype tablesStart = -1;
    QByteArray scan;
    while (at + 4 <= jpeg.size() && scan.isEmpty()) {
        const quint8 marker = byte(at + 1);
        const qsizetype length = (byte(at + 2) << 8) | byte(at + 3);
        qsizetype end = at + 2 + length;
        if (marker == 0xC4 && tablesStart < 0)
            tablesStart = at;
        if (marker == 0xDA) {
            for (; end + 1 < jpeg.size(); ++end)
                if (byte(end) == 0xFF && byte(end + 1) != 0x00 &&
                    !(byte(end + 1) >= 0xD0 && byte(end + 1) <= 0xD7))
                    break;
            const bool singleChroma = byte(at + 4) == 1 && byte(at + 5) != 1;
            if (singleChroma && tablesStart >= 0)
                scan = jpeg.mid(tablesStart, end - tablesStart);
            tablesStart = -1;
        } else if (marker != 0xC4) {
            tablesStart = -1;
        }
        at = end;
    }
    if (scan.isEmpty() || !jpeg.endsWith("\xFF\xD9"))
        return false;
    jpeg.chop(2);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size())
        return false;
    for (int i = 0; i < extraScans; ++i)
        if (file.write(scan) != scan.size())
            return false;
    return file.write("\xFF\xD9", 2) == 2;
}

// A GIF of the image in 256 greys (Qt writes no GIF). Its LZW data holds every pixel as a code of its
// own, with a clear code often enough that the code width stays at 9 bits.
inline QByteArray gifOf(const QImage &image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const auto u16 = [](int value) {
        QByteArray bytes(2, '\0');
        qToLittleEndian(quint16(value), bytes.data());
        return bytes;
    };
    QByteArray gif = "GIF89a" + u16(grey.width()) + u16(grey.height()) + QByteArray("\xF7\x00\x00", 3);
    for (int level = 0; level < 256; ++level)
        gif += QByteArray(3, char(level));
    gif += '\x2C' + u16(0) + u16(0) + u16(grey.width()) + u16(grey.height()) + '\0';
    gif += '\x08';
    QByteArray codes;
    quint32 bits = 0;
    int bitCount = 0;
    const auto put = [&](quint32 code) {
        bits |= code << bitCount;
        bitCount += 9;
        while (bitCount >= 8) {
            codes.append(char(bits & 0xFF));
            bits >>= 8;
            bitCount -= 8;
        }
    };
    constexpr quint32 clear = 256;
    constexpr quint32 end = 257;
    int sinceClear = 254;
    for (int y = 0; y < grey.height(); ++y) {
        for (int x = 0; x < grey.width(); ++x) {
            if (sinceClear == 254) {
                put(clear);
                sinceClear = 0;
            }
            put(grey.constScanLine(y)[x]);
            ++sinceClear;
        }
    }
    put(end);
    if (bitCount > 0)
        codes.append(char(bits & 0xFF));
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif += char(block.size()) + block;
    }
    return gif + QByteArray("\x00\x3B", 2);
}

// A JPEG of a small picture (colour, or grey with `format` Format_Grayscale8) whose frame header
// then declares `side` x `side` pixels. Progressive, a decoder keeps a coefficient for every block
// of the declared size before it gives out a line: gigabytes at 26000 x 26000, from a file of about
// a kilobyte. Of one scan, it is decoded a row of blocks at a time, the blocks without data blank.
inline QByteArray jpegDeclaring(quint16 side, bool progressive, QImage::Format format = QImage::Format_RGB32)
{
    QImage picture(16, 16, format);
    picture.fill(QColor(200, 180, 160));
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(progressive);
        if (!writer.write(picture))
            return {};
    }
    const qsizetype frame = bytes.indexOf(QByteArray(progressive ? "\xFF\xC2" : "\xFF\xC0", 2));
    if (frame < 0)
        return {};
    // Marker, length (2), precision (1), then height and width (big-endian).
    qToBigEndian(side, bytes.data() + frame + 5);
    qToBigEndian(side, bytes.data() + frame + 7);
    return bytes;
}

// An 8-bit run-length BMP declaring `side` x `side` pixels: a few runs, then the end-of-bitmap
// escape. Decoded, it is the whole declared image, one byte a pixel, the rest of it blank.
inline QByteArray rle8BmpDeclaring(qint32 side)
{
    QByteArray palette;
    for (int level = 0; level < 256; ++level)
        palette += QByteArray(3, char(level)) + '\0';
    const QByteArray runs = QByteArray("\xFF\x10\xFF\x10\x00\x00\x00\x01", 8);
    const qint32 pixelsAt = 14 + 40 + qint32(palette.size());
    QByteArray bmp(pixelsAt, '\0');
    char *out = bmp.data();
    out[0] = 'B';
    out[1] = 'M';
    qToLittleEndian(quint32(pixelsAt + runs.size()), out + 2);
    qToLittleEndian(quint32(pixelsAt), out + 10);
    qToLittleEndian(quint32(40), out + 14);
    qToLittleEndian(side, out + 18);
    qToLittleEndian(side, out + 22);
    qToLittleEndian(quint16(1), out + 26); // planes
    qToLittleEndian(quint16(8), out + 28); // bits per pixel
    qToLittleEndian(quint32(1), out + 30); // run-length, 8 bits
    qToLittleEndian(quint32(runs.size()), out + 34);
    qToLittleEndian(quint32(256), out + 46); // colours used
    std::copy(palette.cbegin(), palette.cend(), bmp.begin() + 54);
    return bmp + runs;
}

// A TIFF declaring `side` x `side` pixels of `samples` 8-bit samples (1: grey, 3: RGB) in one
// deflated strip, which holds a few rows: its decoder allocates the whole declared image first.
inline QByteArray tiffDeclaring(quint32 side, quint16 samples)
{
    const QByteArray rows(4096, '\xFF');
    QByteArray strip(int(compressBound(uLong(rows.size()))), '\0');
    uLongf stripSize = uLongf(strip.size());
    if (compress(reinterpret_cast<Bytef *>(strip.data()), &stripSize,
                 reinterpret_cast<const Bytef *>(rows.constData()), uLong(rows.size())) != Z_OK)
        return {};
    strip.truncate(qsizetype(stripSize));
    struct Entry
    {
        quint16 tag;
        quint16 type; // 3: SHORT, 4: LONG
        quint32 value;
    };
    constexpr quint32 entryCount = 10;
    constexpr quint32 directoryAt = 8;
    constexpr quint32 bitsAt = directoryAt + 2 + entryCount * 12 + 4;
    const quint32 stripAt = bitsAt + 6;
    const Entry entries[entryCount] = {
        {256, 4, side},                      // width
        {257, 4, side},                      // height
        {258, 3, samples == 3 ? bitsAt : 8}, // bits per sample
        {259, 3, 8},                         // deflate
        {262, 3, samples == 3 ? 2u : 1u},    // RGB, or grey with black at 0
        {273, 4, stripAt},                   // strip offset
        {277, 3, samples},                   // samples per pixel
        {278, 4, side},                      // rows per strip
        {279, 4, quint32(strip.size())},     // strip byte count
        {284, 3, 1},                         // chunky
    };
    QByteArray tiff("II*\0", 4);
    const auto append32 = [&tiff](quint32 value) {
        char bytes[4];
        qToLittleEndian(value, bytes);
        tiff.append(bytes, 4);
    };
    const auto append16 = [&tiff](quint16 value) {
        char bytes[2];
        qToLittleEndian(value, bytes);
        tiff.append(bytes, 2);
    };
    append32(directoryAt);
    append16(quint16(entryCount));
    for (const Entry &entry : entries) {
        append16(entry.tag);
        append16(entry.type);
        append32(entry.tag == 258 && samples == 3 ? 3 : 1);
        if (entry.type == 3) {
            append16(quint16(entry.value));
            append16(0);
        } else {
            append32(entry.value);
        }
    }
    append32(0); // no next directory
    for (int i = 0; i < 3; ++i)
        append16(8);
    return tiff + strip;
}

// A small grey TIFF whose directory names `strips` strips: their offsets and byte counts are
// declared to lie past the end of the file.
inline QByteArray tiffNamingStrips(quint32 strips)
{
    QByteArray tiff = tiffDeclaring(64, 1);
    // The directory's entries follow its entry count at offset 8; those of the strip offsets (273)
    // and byte counts (279) become lists of `strips` LONG values, stored at the end of the file.
    for (qsizetype entry = 10; entry + 12 <= tiff.size(); entry += 12) {
        const quint16 tag = qFromLittleEndian<quint16>(tiff.constData() + entry);
        if (tag != 273 && tag != 279)
            continue;
        qToLittleEndian(quint32(strips), tiff.data() + entry + 4);
        qToLittleEndian(quint32(tiff.size()), tiff.data() + entry + 8);
    }
    return tiff;
}

// A PDF of `fanOut` x `fanOut` pages from a file of a few kilobytes: the page tree's kids are one
// node `fanOut` times, whose kids are one page `fanOut` times.
inline QByteArray pdfOfRepeatedPages(int fanOut)
{
    const QByteArray nodes = QByteArray("3 0 R ").repeated(fanOut);
    const QByteArray pages = QByteArray("4 0 R ").repeated(fanOut);
    return HandWrittenPdf::ofObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>",
         "<< /Type /Pages /Kids [" + nodes + "] /Count " + QByteArray::number(qint64(fanOut) * fanOut) +
             " >>",
         "<< /Type /Pages /Parent 2 0 R /Kids [" + pages + "] /Count " + QByteArray::number(fanOut) + " >>",
         "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 400] >>"});
}

// The bytes with their last `fraction` replaced by zeros, as a download that reserved the file's
// size leaves it before the rest arrives.
inline QByteArray withUnwrittenTail(QByteArray bytes, double fraction)
{
    const qsizetype kept = bytes.size() - qsizetype(double(bytes.size()) * fraction);
    std::fill(bytes.begin() + kept, bytes.end(), '\0');
    return bytes;
}

} // namespace HostileDocumentFixtures
