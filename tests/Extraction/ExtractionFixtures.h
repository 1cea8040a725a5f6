#pragma once

#include "HandWrittenPdf.h"
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QStringList>
#include <QtEndian>

// Small documents made by the tests themselves: PDFs with and without a text layer, a JPEG with an
// EXIF orientation, a two-frame TIFF, hand-written PDFs with odd page boxes.
namespace ExtractionFixtures {

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// One PDF page per entry, each line drawn as text (so the PDF has a text layer); an empty entry
// gives a page without text.
inline bool writeTextPdf(const QString &path, const QList<QStringList> &pages, int pointSize = 14)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QSizeF(300, 400), QPageSize::Point));
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    if (!painter.isActive())
        return false;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pointSize);
    painter.setFont(font);
    for (qsizetype page = 0; page < pages.size(); ++page) {
        if (page > 0)
            writer.newPage();
        int y = 40;
        for (const QString &line : pages.at(page)) {
            painter.drawText(20, y, line);
            y += pointSize * 2;
        }
    }
    return painter.end();
}

// Dark text on white, the lines left-aligned from the top, the first line larger (a letterhead).
inline QImage renderedPage(const QStringList &lines, QSize size = QSize(800, 1000), int pixelSize = 28)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    QFont font(QStringLiteral("DejaVu Sans"));
    int y = size.height() / 12;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        font.setPixelSize(i == 0 ? pixelSize * 3 / 2 : pixelSize);
        painter.setFont(font);
        y += font.pixelSize() * 2;
        painter.drawText(size.width() / 12, y, lines.at(i));
    }
    return image;
}

// A PDF holding only a picture of the page: no text layer, like a scanner's output.
inline bool writeImageOnlyPdf(const QString &path, const QImage &page)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QSizeF(page.width() / 2.0, page.height() / 2.0), QPageSize::Point));
    writer.setResolution(144);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    if (!painter.isActive())
        return false;
    painter.drawImage(QRect(QPoint(0, 0), page.size()), page);
    return painter.end();
}

// A JPEG whose APP1 segment says EXIF orientation `orientation` (big-endian TIFF, one IFD entry).
inline bool writeJpegWithOrientation(const QString &path, const QImage &image, quint16 orientation)
{
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "JPEG", 95))
            return false;
    }
    QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8);
    const char entry[] = {0x00,
                          0x01, // one entry
                          0x01,
                          0x12,
                          0x00,
                          0x03, // Orientation, SHORT
                          0x00,
                          0x00,
                          0x00,
                          0x01, // count 1
                          char(orientation >> 8),
                          char(orientation & 0xff),
                          0x00,
                          0x00,
                          0x00,
                          0x00,
                          0x00,
                          0x00}; // no next IFD
    tiff.append(entry, sizeof(entry));
    QByteArray segment("\xFF\xE1", 2);
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    const quint16 length = quint16(payload.size() + 2);
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(payload);
    jpeg.insert(2, segment); // right after the start-of-image marker
    return writeFile(path, jpeg);
}

// An uncompressed 8-bit grey TIFF with one frame per image, little-endian.
inline bool writeMultiFrameTiff(const QString &path, const QList<QImage> &frames)
{
    QByteArray out("II\x2A\x00", 4);
    const auto append32 = [](QByteArray &bytes, quint32 value) {
        const quint32 le = qToLittleEndian(value);
        bytes.append(reinterpret_cast<const char *>(&le), 4);
    };
    const auto put32 = [](QByteArray &bytes, qsizetype at, quint32 value) {
        const quint32 le = qToLittleEndian(value);
        memcpy(bytes.data() + at, &le, 4);
    };
    append32(out, 8);
    for (qsizetype index = 0; index < frames.size(); ++index) {
        const QImage grey = frames.at(index).convertToFormat(QImage::Format_Grayscale8);
        const quint32 width = quint32(grey.width());
        const quint32 height = quint32(grey.height());
        const quint32 ifdStart = quint32(out.size());
        const quint32 dataStart = ifdStart + 2 + 9 * 12 + 4;
        const quint16 entries = 9;
        out.append(char(entries & 0xff)).append(char(entries >> 8));
        const auto entry = [&](quint16 tag, quint16 type, quint32 value) {
            out.append(char(tag & 0xff)).append(char(tag >> 8));
            out.append(char(type & 0xff)).append(char(type >> 8));
            append32(out, 1);
            if (type == 3)
                out.append(char(value & 0xff)).append(char(value >> 8)).append(2, '\0');
            else
                append32(out, value);
        };
        entry(256, 4, width);
        entry(257, 4, height);
        entry(258, 3, 8);
        entry(259, 3, 1);
        entry(262, 3, 1);
        entry(273, 4, dataStart);
        entry(277, 3, 1);
        entry(278, 4, height);
        entry(279, 4, width * height);
        const qsizetype nextIfdAt = out.size();
        append32(out, 0);
        for (int y = 0; y < grey.height(); ++y)
            out.append(reinterpret_cast<const char *>(grey.constScanLine(y)), grey.width());
        if (out.size() % 2)
            out.append('\0');
        if (index + 1 < frames.size())
            put32(out, nextIfdAt, quint32(out.size()));
    }
    return writeFile(path, out);
}

// A one-page PDF written by hand with the given MediaBox; the page fills a 20-point square at the
// box's lower-left corner with blue.
inline bool writeRawPdf(const QString &path, const QString &mediaBox)
{
    const QByteArray content = "0 0 1 rg " + mediaBox.split(u' ').value(0).toLatin1() + ' ' +
                               mediaBox.split(u' ').value(1).toLatin1() + " 20 20 re f\n";
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [" + mediaBox.toLatin1() + "] /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    const QByteArray pdf = HandWrittenPdf::ofObjects(objects);
    return writeFile(path, pdf);
}

} // namespace ExtractionFixtures
