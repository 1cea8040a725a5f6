#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSizeF>
#include <QString>

// PDFs written byte by byte by the tests: pages of any size and content, and a page whose drawing
// never ends in time, from a file of a few kilobytes.
namespace HandWrittenPdf {

struct Page
{
    QSizeF size{300, 400};
    // The content stream, unfiltered.
    QByteArray content = "0 0 1 rg 20 20 100 100 re f";
    QByteArray resources = "<< >>";
};

inline QByteArray stream(const QByteArray &dictionaryEntries, const QByteArray &data)
{
    return "<< " + dictionaryEntries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" +
           data + "\nendstream";
}

// A PDF of the given objects, numbered from 1 (object 1 is the catalog), with a valid
// cross-reference table; `trailerExtra` goes into the trailer dictionary.
inline QByteArray ofObjects(const QList<QByteArray> &objects, const QByteArray &trailerExtra = {})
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

// Object 1 is the catalog, 2 the page tree, then the shared objects from 3 on (pages refer to
// them as "3 0 R" and so on), then each page and its content. The cross-reference table is valid.
inline QByteArray document(const QList<Page> &pages, const QList<QByteArray> &sharedObjects = {})
{
    const int firstPage = 3 + int(sharedObjects.size());
    QByteArray kids;
    for (int i = 0; i < pages.size(); ++i)
        kids += QByteArray::number(firstPage + 2 * i) + " 0 R ";
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                              "<< /Type /Pages /Kids [" + kids + "] /Count " +
                                  QByteArray::number(pages.size()) + " >>"};
    objects += sharedObjects;
    for (int i = 0; i < pages.size(); ++i) {
        const Page &page = pages.at(i);
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " +
                       QByteArray::number(page.size.width()) + " " + QByteArray::number(page.size.height()) +
                       "] /Resources " + page.resources + " /Contents " +
                       QByteArray::number(firstPage + 2 * i + 1) + " 0 R >>");
        objects.append(stream({}, page.content));
    }
    return ofObjects(objects);
}

// Shared objects for a page that draws a filled square 2^depth times: each form draws the one
// before it twice. The page's resources and content come with them.
struct DoublingForms
{
    QList<QByteArray> objects;
    QByteArray resources;
    QByteArray content = "/Top Do";
};

inline DoublingForms doublingForms(int depth)
{
    DoublingForms forms;
    const QByteArray box = "/Type /XObject /Subtype /Form /BBox [0 0 300 400]";
    forms.objects.append(stream(box, "0.2 0.2 0.8 rg 10 10 50 50 re f"));
    for (int level = 1; level <= depth; ++level)
        forms.objects.append(
            stream(box + " /Resources << /XObject << /F " + QByteArray::number(3 + level - 1) + " 0 R >> >>",
                   "/F Do /F Do"));
    forms.resources = "<< /XObject << /Top " + QByteArray::number(3 + depth) + " 0 R >> >>";
    return forms;
}

inline bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace HandWrittenPdf
