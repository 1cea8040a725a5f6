#include "ExtractionFixtures.h"
#include "HandWrittenPdf.h"
#include "HostileDocumentFixtures.h"
#include "TestEnvironment.h"

#include "Common/RegularFileRead.h"
#include "Extraction/PDFPageCount.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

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

// The count is read through classic cross-reference tables, the newest first; a page tree that
// lists its kids over many kilobytes before its count is read on to the count. Cross-references
// in a stream, or none, give nothing: the engine then counts alone.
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
    }
}

} // namespace
