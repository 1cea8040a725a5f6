#include "DocumentStoreFixture.h"
#include "TestTime.h"

#include "SampleInvoiceTruth.h"

#include "Extraction/DocumentReaderPool.h"
#include "Extraction/RenameSuggestionService.h"

namespace {

using DossioTest::DocumentStoreTest;
using DossioTest::waitUntil;

// The shipped samples through the whole store with the real text layer, text recognition and
// heuristics, but no language model (none is installed in tests).
class SampleInvoiceEndToEndTest : public DocumentStoreTest
{
protected:
    void SetUp() override
    {
        DocumentStoreTest::SetUp();
        auto noModel = [](const QString &, const QString &, const QList<CustomFilenameTemplateToken> &,
                          const FieldPromptOverrides &, const ModelChoice &,
                          const QByteArray &) -> std::optional<RenameSuggestion> { return std::nullopt; };
        // The documents are read by reader processes, as in the application.
        DocumentReaderPool::Settings settings;
        settings.executable = QStringLiteral(DOSSIO_DOCUMENT_READER_PATH);
        settings.limits.wallTime = DossioTest::scaled(settings.limits.wallTime);
        m_store =
            std::make_unique<DocumentStore>(m_settings,
                                            std::make_shared<const RenameSuggestionService>(
                                                std::make_shared<DocumentReaderPool>(settings), noModel),
                                            collaborators());
    }
};

TEST_F(SampleInvoiceEndToEndTest, HeuristicsAloneReadDatesCurrenciesAmountsAndRates)
{
    QStringList names;
    for (const auto &truth : DossioTest::sampleInvoiceTruths())
        names.append(truth.resourceName);
    m_store->addSampleInvoices(names);
    ASSERT_EQ(m_store->items().size(), 4);
    ASSERT_TRUE(waitUntil([&] { return !m_store->isProcessing(); }, DossioTest::batchWait()));

    // Without a model the vendor is a best guess from the top lines: it is compared only where the
    // text layer holds it (recognised scans carry the recogniser's noise).
    for (int i = 0; i < 4; ++i) {
        const DossioTest::SampleInvoiceTruth &truth = DossioTest::sampleInvoiceTruths()[i];
        SCOPED_TRACE(truth.resourceName.toStdString());
        ASSERT_TRUE(item(i).state.is(PDFRenameItem::ProcessingState::Kind::ready));
        const RenameFields &fields = *item(i).extractedFields;
        EXPECT_EQ(fields.date, truth.date);
        EXPECT_EQ(fields.currency, truth.currency);
        EXPECT_EQ(fields.vatPercent, truth.vatPercent);
        EXPECT_EQ(fields.vatAmount, truth.vatAmount);
        EXPECT_EQ(fields.amount, truth.amount);
        // Without a text layer the vendor comes from recognition, whose reading may differ.
        EXPECT_TRUE(!truth.hasTextLayer || fields.merchant == truth.merchant)
            << fields.merchant.toStdString();
        EXPECT_TRUE(item(i).editableBaseName.startsWith(truth.date + QStringLiteral(" - ")))
            << item(i).editableBaseName.toStdString();
    }
}

} // namespace
