#pragma once

#include "ExtractionFixtures.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <zlib.h>

// Small files that attack a document reader, made by the tests: a page tree that points back at
// itself, a content stream that inflates to gigabytes, an encrypted PDF, a cut-off JPEG.
namespace HostileDocumentFixtures {

// A PDF from its objects (numbered from 1; object 1 is the catalog) with a valid cross-reference
// table; `trailerExtra` goes into the trailer dictionary.
inline QByteArray pdfOfObjects(const QList<QByteArray> &objects, const QByteArray &trailerExtra = {})
{
    QByteArray pdf("%PDF-1.4\n");
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R " + trailerExtra +
           " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// The page tree's only kid is a node whose kid is the tree itself.
inline bool writeCyclicPageTree(const QString &path)
{
    return ExtractionFixtures::writeFile(
        path, pdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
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
        path, pdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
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
        path, pdfOfObjects(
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

} // namespace HostileDocumentFixtures
