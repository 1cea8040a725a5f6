#include "ExtractionFixtures.h"
#include "HandWrittenPdf.h"
#include "HostileDocumentFixtures.h"
#include "TestEnvironment.h"

#include "Common/RegularFileRead.h"
#include "Extraction/PDFPageCount.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

// The PDF with an incremental update appended: a new catalog whose page tree lists the first
// page twice.
QByteArray withNewCatalog(const QByteArray &pdf)
{
    const QRegularExpressionMatch last =
        QRegularExpression(QStringLiteral("startxref\\s+(\\d+)\\s+%%EOF\\s*$"))
            .match(QString::fromLatin1(pdf));
    if (!last.hasMatch())
        return {};
    QByteArray updated = pdf;
    const qsizetype catalogAt = updated.size();
    updated += "5 0 obj\n<< /Type /Catalog /Pages 6 0 R >>\nendobj\n";
    const qsizetype treeAt = updated.size();
    updated += "6 0 obj\n<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>\nendobj\n";
    const qsizetype xrefAt = updated.size();
    updated += "xref\n0 1\n0000000000 65535 f \n5 2\n" +
               QByteArray::number(catalogAt).rightJustified(10, '0') + " 00000 n \n" +
               QByteArray::number(treeAt).rightJustified(10, '0') +
               " 00000 n \ntrailer\n<< /Size 7 /Root 5 0 R /Prev " + last.captured(1).toLatin1() +
               " >>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    return updated;
}

// A one-page document whose page tree holds `entries` before its own /Count 1.
QByteArray withTreeEntries(const QByteArray &entries)
{
    return HandWrittenPdf::ofObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages " + entries + " /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>"});
}

// A file whose only cross-reference table is `table` (from "xref" to the trailer, which names
// object 1 as the catalog) and whose startxref is `startxref`.
QByteArray withTable(const QByteArray &table, const QByteArray &startxref = "9")
{
    return "%PDF-1.4\n" + table + "trailer\n<< /Size 2 /Root 1 0 R >>\nstartxref\n" + startxref + "\n%%EOF\n";
}

// The count is read through classic cross-reference tables, the newest first; a page tree that
// lists its kids over many kilobytes before its count is read on to the count. Only the tree's
// own /Count counts, not one in a dictionary, array, string or comment inside it. Cross-references
// in a stream, or none, or a table whose numbers (of 18 digits and more) point past the end of the
// file, give nothing: the engine then counts alone. A file and the same bytes in memory give the
// same count.
TEST(PDFPageCount, TheDeclaredCountIsReadThroughTheCrossReferenceTables)
{
    using HandWrittenPdf::Page;
    struct Case
    {
        const char *name;
        QByteArray bytes;
        std::optional<qint64> count;
    };
    const QByteArray threePages = HandWrittenPdf::document(QList<Page>(3, Page{}));
    const Case cases[] = {
        {"a page tree of three pages", threePages, 3},
        {"a million pages from shared objects", HostileDocumentFixtures::pdfOfRepeatedPages(1000), 1000000},
        {"kids over 18 KB before the count", HostileDocumentFixtures::pdfOfRepeatedPages(3000), 9000000},
        {"an update with a new catalog", withNewCatalog(threePages), 2},
        {"cross-references in a stream",
         "%PDF-1.5\n1 0 obj\n<< /Type /XRef /Size 2 /W [1 2 1] /Root 1 0 R /Length 0 "
         ">>\nstream\n\nendstream\n"
         "endobj\nstartxref\n9\n%%EOF\n",
         std::nullopt},
        {"no cross-references", "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n", std::nullopt},
        {"a nested dictionary's count first", withTreeEntries("/Resources << /Count 999999 >>"), 1},
        {"a count inside an array", withTreeEntries("/Extra [1 << /Count 999999 >> [/Count 999999]]"), 1},
        {"a count inside a string", withTreeEntries("/Title (/Count 999999)"), 1},
        {"a string with escapes and parentheses",
         withTreeEntries("/Title (one \\) two (three /Count 999999 \\( four) /Count 999999)"), 1},
        {"a hex string", withTreeEntries("/ID <2F436F756E7420393939393939> /Hex <>"), 1},
        {"a count in a comment", withTreeEntries("% /Count 999999 >>\n"), 1},
        {"a longer name", withTreeEntries("/CountX 999999 /Counts 999999"), 1},
        {"a name that is a value", withTreeEntries("/Label /Count /Other 999999 0 R"), 1},
        {"the own key spelled with a # escape",
         HandWrittenPdf::ofObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                                    "<< /Type /Pages /Kids [3 0 R] /Co#75nt 999999 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>"}),
         999999},
        {"a count too large for 64 bits",
         HandWrittenPdf::ofObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                                    "<< /Type /Pages /Kids [3 0 R] /Count 99999999999999999999999 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>"}),
         std::numeric_limits<qint64>::max()},
        {"a subsection of 18-digit count", withTable("xref\n0 999999999999999999\n"), std::nullopt},
        {"a subsection of more entries than the file holds", withTable("xref\n0 9\n0000000000 65535 f \n"),
         std::nullopt},
        {"entries that would end past the largest offset", withTable("xref\n0 461168601842738790\n"),
         std::nullopt},
        {"an 18-digit table offset", withTable("xref\n0 0\n", "999999999999999999"), std::nullopt},
        {"an offset too large for 64 bits", withTable("xref\n0 0\n", "99999999999999999999999"),
         std::nullopt},
    };
    int index = 0;
    for (const Case &testCase : cases) {
        ASSERT_FALSE(testCase.bytes.isEmpty()) << testCase.name;
        const QString path =
            QDir(DossioTest::testRootPath()).filePath(QStringLiteral("count-%1.pdf").arg(index++));
        ASSERT_TRUE(ExtractionFixtures::writeFile(path, testCase.bytes)) << testCase.name;
        const RegularFileRead::CheckedFile file = RegularFileRead::CheckedFile::open(path);
        ASSERT_TRUE(file.ok()) << testCase.name;
        EXPECT_EQ(PDFPageCount::declared(file), testCase.count) << testCase.name;
        EXPECT_EQ(PDFPageCount::declared(QByteArrayView(testCase.bytes)), testCase.count)
            << testCase.name << ", in memory";
    }
}

} // namespace
