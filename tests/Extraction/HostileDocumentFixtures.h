#pragma once

#include "ExtractionFixtures.h"
#include "HandWrittenPdf.h"

#include <QByteArray>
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

// Sizes at which the two drawings below keep the renderer busy for more than a minute of CPU time
// (a page of a real document takes well under a second).
constexpr int slowPathPaintings = 2000;
constexpr int slowMeshPatches = 400;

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

// The bytes with their last `fraction` replaced by zeros, as a download that reserved the file's
// size leaves it before the rest arrives.
inline QByteArray withUnwrittenTail(QByteArray bytes, double fraction)
{
    const qsizetype kept = bytes.size() - qsizetype(double(bytes.size()) * fraction);
    std::fill(bytes.begin() + kept, bytes.end(), '\0');
    return bytes;
}

} // namespace HostileDocumentFixtures
