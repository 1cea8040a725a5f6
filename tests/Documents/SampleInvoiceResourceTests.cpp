/*
 * Opens each bundled sample invoice from the Qt resources and checks its size, its page count and
 * its text against the recorded truth. A sample recorded without a text layer must yield no text
 * at all.
 */
#include "SampleInvoiceTruth.h"

#include <QBuffer>
#include <QFile>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

TEST(SampleInvoiceResources, EachIsASmallOnePagePdfWithOrWithoutTextAsRecorded)
{
    for (const DossioTest::SampleInvoiceTruth &truth : DossioTest::sampleInvoiceTruths()) {
        SCOPED_TRACE(truth.resourceName.toStdString());
        QFile resource(QStringLiteral(":/SampleInvoices/%1.pdf").arg(truth.resourceName));
        ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
        const QByteArray bytes = resource.readAll();
        EXPECT_LT(bytes.size(), 300 * 1024);

        QBuffer buffer;
        // A QBuffer takes its data only while closed, so this precedes open(). The buffer is
        // declared before the document and therefore outlives it, as the document reads from it.
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        ASSERT_EQ(document.status(), QPdfDocument::Status::Ready);
        ASSERT_EQ(document.pageCount(), 1);

        const QString text = document.getAllText(0).text();
        if (truth.hasTextLayer) {
            EXPECT_TRUE(text.simplified().contains(truth.merchant, Qt::CaseInsensitive))
                << text.toStdString();
            // The total is printed with the document's own separators; compare its digits.
            QString digits = text;
            // An amount of "1234.50" is looked for as "123450", which also matches a printed
            // "1'234.50".
            digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
            EXPECT_TRUE(digits.contains(QString(truth.amount).remove(QLatin1Char('.'))));
        } else {
            EXPECT_TRUE(text.trimmed().isEmpty()) << text.toStdString();
        }
    }
}

} // namespace
