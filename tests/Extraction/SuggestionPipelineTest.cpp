/*
 * Follows RenameSuggestionService from a document to a finished name suggestion, with fakes in
 * place of the text recogniser and the model. In the fixture tests a test writes a file, tells
 * suggest() which lines the recogniser finds, and checks the suggestion and the text that reached
 * the model. Other tests call the service's static steps directly: merging model and heuristic
 * fields, composing the base name and computing the confidence. The last ones put a
 * RecordingReader behind the service to check which options it reads with and how it reports a
 * failed read.
 */
#include "CapturedLogLines.h"
#include "Common/Settings.h"
#include "ExtractionFixtures.h"
#include "FakeTextRecognizer.h"
#include "QtGTestPrinters.h"

#include "Extraction/RenameSuggestionService.h"

#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace ExtractionFixtures;
using DossioTest::CapturedLogLines;

// What the tests check of one model request. The template tokens and prompt overrides that come
// with it are not kept.
struct ModelCall
{
    QString documentText;
    QString filePath;
    ModelChoice model;
    QByteArray firstPagePNG;
};

// Records the model requests and answers each with the same suggestion (or nothing).
class FakeModel
{
public:
    // Without an argument the model answers nothing, which leaves the service to its heuristics.
    explicit FakeModel(std::optional<RenameSuggestion> answer = std::nullopt)
        : m_answer(std::move(answer))
    {}

    // The callback captures this, so the FakeModel must outlive every service that was given it.
    RenameSuggestionService::ModelExtractor extractor()
    {
        return
            [this](const QString &text, const QString &filePath, const QList<CustomFilenameTemplateToken> &,
                   const FieldPromptOverrides &, const ModelChoice &choice, const QByteArray &png) {
                QMutexLocker locker(&m_mutex);
                // The analyser reads the locker's test of &m_mutex as a captured `this` that may be null.
                // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage)
                m_calls.append({text, filePath, choice, png});
                return m_answer;
            };
    }

    // Returns a copy made under the lock, so the caller can look through it without holding the
    // mutex.
    QList<ModelCall> calls() const
    {
        QMutexLocker locker(&m_mutex);
        return m_calls;
    }

private:
    std::optional<RenameSuggestion> m_answer;
    // Mutable so that calls(), which is const, can lock it too.
    mutable QMutex m_mutex;
    QList<ModelCall> m_calls;
};

RenameSuggestion modelAnswer(const QString &merchant, std::optional<QString> date, double confidence,
                             std::optional<QString> amount = std::nullopt)
{
    RenameSuggestion suggestion;
    suggestion.fields.merchant = merchant;
    suggestion.fields.date = std::move(date);
    suggestion.fields.amount = std::move(amount);
    suggestion.confidence = confidence;
    // The base name is the bare merchant, unlike the composed names with their date and amount. A
    // test can so tell the model's own name from the one made after merging.
    suggestion.baseName = merchant;
    return suggestion;
}

class SuggestionPipelineTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Makes a new recogniser and service on each call. m_recognizer->calls() therefore counts the
    // latest call alone, while a model passed in twice keeps the requests of both.
    RenameSuggestion suggest(const QString &file, const QList<TextObservation> &lines, FakeModel &model,
                             const FieldPromptOverrides &overrides = {})
    {
        m_recognizer = std::make_shared<FakeTextRecognizer>(lines);
        const RenameSuggestionService service(PDFTextExtractor{}, VisionVendorExtractor(m_recognizer),
                                              model.extractor());
        const RenameSuggestionResult result = service.suggestName(
            {file, {}, overrides, resolveModelChoice(Settings(), LocalModelIntelligence::medium), nullptr});
        EXPECT_TRUE(result.suggestion) << result.failureMessage.toStdString();
        // Every suggestion, the fall-backs too, tells which state of the file it was made from.
        EXPECT_NE(result.readFile, std::nullopt);
        // The fingerprint is taken again after the suggestion was made, so it matches only if the
        // file was left unchanged in between.
        EXPECT_EQ(result.readFile, RegularFileRead::fingerprintOfPath(file));
        // A missing suggestion has been reported above. The empty one returned for it lets the
        // test go on to its own checks instead of reading an empty optional.
        return result.suggestion.value_or(RenameSuggestion{});
    }

    // Each test has its own folder, removed with the fixture, so file names may repeat between
    // tests.
    QTemporaryDir m_dir;
    std::shared_ptr<FakeTextRecognizer> m_recognizer;
};

TEST_F(SuggestionPipelineTest, ImageIsRecognisedOnceForTextAndVendorLine)
{
    const QString file = path(QStringLiteral("receipt.png"));
    // What is drawn on the page does not matter here; the text of the document comes from the
    // lines given to the fake recogniser.
    ASSERT_TRUE(renderedPage({QStringLiteral("x")}, QSize(100, 100)).save(file));
    FakeModel model;
    const RenameSuggestion suggestion =
        suggest(file,
                {FakeTextRecognizer::line(QStringLiteral("Cafe Blume")),
                 FakeTextRecognizer::line(QStringLiteral("07.03.2025 Total 12.50"), 0.3)},
                model);
    // One run has to serve two needs: its two lines, joined by a line break, are the document's
    // text, and the vendor line is taken from them as well.
    EXPECT_EQ(m_recognizer->calls(), 1);
    ASSERT_EQ(model.calls().size(), 1);
    EXPECT_EQ(model.calls().at(0).documentText, QStringLiteral("Cafe Blume\n07.03.2025 Total 12.50"));
    EXPECT_EQ(model.calls().at(0).filePath, file);
    EXPECT_EQ(model.calls().at(0).model.tier, LocalModelIntelligence::medium);
    EXPECT_EQ(suggestion.fields.merchant, QStringLiteral("Cafe Blume"));
    // The date is read with the day first, 07.03.2025 as 7 March. The model gave no answer, so
    // date, merchant and amount are all found in the text.
    EXPECT_EQ(suggestion.fields.date, QStringLiteral("2025-03-07"));
    EXPECT_EQ(suggestion.fields.amount, QStringLiteral("12.50"));
    EXPECT_EQ(suggestion.baseName, QStringLiteral("2025-03-07 - Cafe Blume - 12.50"));
    // All three of date, merchant and amount were found, which makes 3 / 3.
    EXPECT_DOUBLE_EQ(suggestion.confidence, 1.0);
}

TEST_F(SuggestionPipelineTest, DatedTextLayerSkipsFullRecognition)
{
    const QString file = path(QStringLiteral("dated.pdf"));
    ASSERT_TRUE(
        writeTextPdf(file, {{QStringLiteral("Nordhang Kaffee"), QStringLiteral("Date: 03.04.2025")}}));
    FakeModel model;
    const RenameSuggestion suggestion = suggest(file,
                                                {FakeTextRecognizer::line(QStringLiteral("Letterhead Line")),
                                                 FakeTextRecognizer::line(QStringLiteral("05.05.2026"), 0.3)},
                                                model);
    EXPECT_EQ(m_recognizer->calls(), 1);
    ASSERT_EQ(model.calls().size(), 1);
    // The recognised lines, with their different date of 05.05.2026, are left out. The
    // recogniser's count is 1 in the undated test below too, so it is this text that shows the
    // difference.
    EXPECT_EQ(model.calls().at(0).documentText, QStringLiteral("Nordhang Kaffee\nDate: 03.04.2025"));
    EXPECT_EQ(suggestion.fields.date, QStringLiteral("2025-04-03"));
    // The known vendor comes before the recognised vendor line.
    EXPECT_EQ(suggestion.fields.merchant, QStringLiteral("Nordhang Kaffee"));
}

// The text layer has no date, so the recognised line is added after it. The date in the suggestion
// can come only from that added line.
TEST_F(SuggestionPipelineTest, UndatedTextLayerGetsTheRecognisedTextAppended)
{
    const QString file = path(QStringLiteral("undated.pdf"));
    ASSERT_TRUE(writeTextPdf(file, {{QStringLiteral("Shop text")}}));
    FakeModel model;
    const RenameSuggestion suggestion =
        suggest(file, {FakeTextRecognizer::line(QStringLiteral("Printed On 2025-01-09"), 0.3)}, model);
    EXPECT_EQ(m_recognizer->calls(), 1);
    ASSERT_EQ(model.calls().size(), 1);
    EXPECT_EQ(model.calls().at(0).documentText, QStringLiteral("Shop text\nPrinted On 2025-01-09"));
    EXPECT_EQ(suggestion.fields.date, QStringLiteral("2025-01-09"));
    // No known vendor and no vendor line: the first plausible line of the text.
    EXPECT_EQ(suggestion.fields.merchant, QStringLiteral("Shop text"));
}

// A recognised line that equals part of the text layer except for accents takes that part's
// spelling, without the word "Rechnung" before it. "Muller Sohne" lacks the ampersand and the
// legal form, so it finds no counterpart and stays as it is.
TEST_F(SuggestionPipelineTest, RecognisedVendorLineTakesTheTextLayersSpelling)
{
    const QString file = path(QStringLiteral("accents.pdf"));
    ASSERT_TRUE(writeTextPdf(
        file, {{QStringLiteral("Rechnung Müller & Söhne GmbH"), QStringLiteral("Datum 07.05.2024")}}));
    FakeModel model;
    // The recogniser dropped the accents; a line the text layer lacks stays as recognised.
    EXPECT_EQ(suggest(file, {FakeTextRecognizer::line(QStringLiteral("Muller & Sohne GmbH"))}, model)
                  .fields.merchant,
              QStringLiteral("Müller & Söhne GmbH"));
    EXPECT_EQ(
        suggest(file, {FakeTextRecognizer::line(QStringLiteral("Muller Sohne"))}, model).fields.merchant,
        QStringLiteral("Muller Sohne"));
}

TEST_F(SuggestionPipelineTest, BlankScanFallsBackToTheFileNameWithoutAskingTheModel)
{
    const QString file = path(QStringLiteral("My Scan 006.pdf"));
    // A page with nothing on it: the PDF holds an image and no text layer, and the empty list
    // below leaves the recogniser with no lines.
    ASSERT_TRUE(writeImageOnlyPdf(file, renderedPage({}, QSize(200, 300))));
    FakeModel model;
    CapturedLogLines log;
    const RenameSuggestion suggestion = suggest(file, {}, model);
    EXPECT_TRUE(model.calls().isEmpty());
    EXPECT_EQ(m_recognizer->calls(), 1);
    // The fields not named here keep their defaults, so the comparison also proves that no date,
    // amount or currency was made up.
    EXPECT_EQ(suggestion.fields, RenameFields{.merchant = QStringLiteral("My Scan 006")});
    EXPECT_EQ(suggestion.baseName, QStringLiteral("My Scan 006"));
    // The name taken from the file gets a confidence of 0.15, well below the 2 / 3 that two fields
    // found in a text earn.
    EXPECT_DOUBLE_EQ(suggestion.confidence, 0.15);
    // Compares the whole list for this category, so an additional or repeated line fails the test
    // as well.
    EXPECT_EQ(
        log.messages(QStringLiteral("ModelExtraction")),
        (QStringList{
            QStringLiteral("Suggesting name for file=My Scan 006.pdf"),
            QStringLiteral(
                "No extractable text; using fallback merchant=My Scan 006 visionMerchantFound=false")}));
    EXPECT_TRUE(
        log.contains(QtCriticalMsg, QStringLiteral("No extractable text; using fallback merchant=My Scan 006 "
                                                   "visionMerchantFound=false")));
}

// The first 48 characters of the name end with the space after "Zug". That space is dropped too,
// which leaves the 47 characters expected here.
TEST_F(SuggestionPipelineTest, LongFileNameIsCutTo48Characters)
{
    const QString file =
        path(QStringLiteral("Annual statement for the holding company in Zug 2025: final.png"));
    ASSERT_TRUE(renderedPage({}, QSize(50, 50)).save(file));
    FakeModel model;
    const RenameSuggestion suggestion = suggest(file, {}, model);
    EXPECT_EQ(suggestion.fields.merchant, QStringLiteral("Annual statement for the holding company in Zug"));
}

TEST_F(SuggestionPipelineTest, NoModelAnswerUsesTheHeuristics)
{
    const QString file = path(QStringLiteral("noanswer.pdf"));
    // The sums fit together: 8.1 % of 40.00 is 3.24, and the total is 43.24. The amount has to be
    // the total and not the subtotal, and the VAT line has to give both the rate and the sum.
    ASSERT_TRUE(writeTextPdf(file, {{QStringLiteral("Kern & Kabel GmbH"), QStringLiteral("2025-04-03"),
                                     QStringLiteral("Subtotal 40.00"), QStringLiteral("MWST 8.1% 3.24"),
                                     QStringLiteral("Total CHF 43.24")}}));
    FakeModel model;
    CapturedLogLines log;
    const RenameSuggestion suggestion = suggest(file, {}, model);
    // The name comes out without the legal form "GmbH" that follows it in the text.
    EXPECT_EQ(suggestion.fields.merchant, QStringLiteral("Kern & Kabel"));
    EXPECT_EQ(suggestion.fields.currency, QStringLiteral("CHF"));
    EXPECT_EQ(suggestion.fields.amount, QStringLiteral("43.24"));
    EXPECT_EQ(suggestion.fields.vatPercent, QStringLiteral("8.1"));
    EXPECT_EQ(suggestion.fields.vatAmount, QStringLiteral("3.24"));
    EXPECT_EQ(suggestion.baseName, QStringLiteral("2025-04-03 - Kern & Kabel - CHF43.24"));
    // The heuristics also serve when a model was asked and had no answer. Unlike the blank scan,
    // which is logged as critical, this is only an info line.
    EXPECT_TRUE(log.contains(
        QtInfoMsg, QStringLiteral("Model returned nil; using deterministic fallback merchant=Kern & Kabel")));
}

TEST_F(SuggestionPipelineTest, KnownVendorOverrulesTheModelUnlessTheVendorPromptIsOverridden)
{
    const QString file = path(QStringLiteral("known.pdf"));
    // The text has the vendor in capitals, while the suggestion must carry the spelling under
    // which the vendor is known.
    ASSERT_TRUE(writeTextPdf(file, {{QStringLiteral("KERN & KABEL"), QStringLiteral("Datum 03.04.2025")}}));
    FakeModel model(modelAnswer(QStringLiteral("Kabelwerk AG"), QStringLiteral("2025-04-03"), 0.8));
    CapturedLogLines log;
    EXPECT_EQ(suggest(file, {}, model).fields.merchant, QStringLiteral("Kern & Kabel"));
    // Logged before the merge, so it shows the model's own base name although the merchant is
    // replaced afterwards.
    EXPECT_TRUE(log.contains(
        QtInfoMsg,
        QStringLiteral("Using model suggestion before deterministic merge baseName=Kabelwerk AG")));
    // The same file and the same model answer as above. The entry for the vendor in the overrides
    // is the one difference, and it makes the model's merchant stand.
    EXPECT_EQ(suggest(file, {}, model, {{FilenameTemplateToken::vendor, QString()}}).fields.merchant,
              QStringLiteral("Kabelwerk AG"));
}

// Builds the fields as a search of the text would leave them. A date or amount that was not found
// is an empty optional, but the merchant is a plain string, where empty means not found.
RenameFields heuristics(std::optional<QString> date, const QString &merchant, std::optional<QString> amount)
{
    RenameFields fields;
    fields.date = std::move(date);
    fields.merchant = merchant;
    fields.amount = std::move(amount);
    return fields;
}

// The model gave no date, but the heuristics did. The merged suggestion thus has one, and the cap
// checked in the next test does not touch the 0.9. The merchant shows the usual order: the model's
// "A" goes before the heuristic "H".
TEST(MergeModelSuggestion, HeuristicDateFillsInAndTheConfidenceStays)
{
    const RenameSuggestion merged = RenameSuggestionService::mergeModelSuggestion(
        modelAnswer(QStringLiteral("A"), std::nullopt, 0.9),
        heuristics(QStringLiteral("2025-04-03"), QStringLiteral("H"), std::nullopt), std::nullopt, {});
    EXPECT_EQ(merged.fields.date, QStringLiteral("2025-04-03"));
    EXPECT_EQ(merged.fields.merchant, QStringLiteral("A"));
    EXPECT_DOUBLE_EQ(merged.confidence, 0.9);
}

TEST(MergeModelSuggestion, NoDateAnywhereCapsTheConfidence)
{
    const auto merge = [](double confidence) {
        return RenameSuggestionService::mergeModelSuggestion(
                   modelAnswer(QStringLiteral("A"), std::nullopt, confidence),
                   heuristics(std::nullopt, QString(), std::nullopt), std::nullopt, {})
            .confidence;
    };
    // The limit only lowers: 0.9 comes down to 0.66, while 0.5 is already below it and stays.
    EXPECT_DOUBLE_EQ(merge(0.9), 0.66);
    EXPECT_DOUBLE_EQ(merge(0.5), 0.5);
}

// An empty merchant from the model counts as no answer; otherwise it would win over the heuristic
// one and leave the name without a vendor.
TEST(MergeModelSuggestion, EmptyModelMerchantTakesTheHeuristicOne)
{
    const RenameSuggestion merged = RenameSuggestionService::mergeModelSuggestion(
        modelAnswer(QString(), std::nullopt, 0.5),
        heuristics(std::nullopt, QStringLiteral("H"), std::nullopt), std::nullopt, {});
    EXPECT_EQ(merged.fields.merchant, QStringLiteral("H"));
}

// For the amount the usual order is reversed: what was found in the text goes before the model's
// value. The four merges go through the combinations of an overridden prompt and an amount missing
// on either side.
TEST(MergeModelSuggestion, HeuristicAmountWinsUnlessTheAmountPromptIsOverridden)
{
    const RenameSuggestion model =
        modelAnswer(QStringLiteral("A"), QStringLiteral("2025-01-01"), 0.8, QStringLiteral("CHF 1'200.5"));
    const RenameFields found = heuristics(std::nullopt, QStringLiteral("H"), QStringLiteral("99.00"));
    EXPECT_EQ(RenameSuggestionService::mergeModelSuggestion(model, found, std::nullopt, {}).fields.amount,
              QStringLiteral("99.00"));
    const FieldPromptOverrides amountOverride{{FilenameTemplateToken::amount, QStringLiteral("Net total")}};
    EXPECT_EQ(RenameSuggestionService::mergeModelSuggestion(model, found, std::nullopt, amountOverride)
                  .fields.amount,
              QStringLiteral("1200.5"));
    // The override prefers the model's amount but does not require one. As the model has none
    // here, the 99.00 from the text is used rather than nothing.
    EXPECT_EQ(RenameSuggestionService::mergeModelSuggestion(
                  modelAnswer(QStringLiteral("A"), std::nullopt, 0.5), found, std::nullopt, amountOverride)
                  .fields.amount,
              QStringLiteral("99.00"));
    // Without an override the model's amount still fills the gap when the text gave none.
    EXPECT_EQ(RenameSuggestionService::mergeModelSuggestion(
                  model, heuristics(std::nullopt, QString(), std::nullopt), std::nullopt, {})
                  .fields.amount,
              QStringLiteral("1200.5"));
}

TEST(MergeModelSuggestion, ModelFieldsFirstCustomValuesAsTheyAre)
{
    RenameSuggestion model = modelAnswer(QStringLiteral("A"), QStringLiteral("2025-01-01"), 0.8);
    model.fields.currency = QStringLiteral("EUR");
    // The key is new on each run, which does no harm, as the test compares the two maps as a
    // whole.
    model.fields.customValues.insert(QUuid::createUuid(), QStringLiteral("X"));
    RenameFields found = heuristics(std::nullopt, QStringLiteral("H"), QStringLiteral("12.50"));
    found.currency = QStringLiteral("CHF");
    found.vatPercent = QStringLiteral("8.1");
    const RenameSuggestion merged =
        RenameSuggestionService::mergeModelSuggestion(model, found, std::nullopt, {});
    // Both sides have a currency and the model's is taken. The VAT rate is known to the heuristics
    // alone, so it fills the gap.
    EXPECT_EQ(merged.fields.currency, QStringLiteral("EUR"));
    EXPECT_EQ(merged.fields.vatPercent, QStringLiteral("8.1"));
    EXPECT_EQ(merged.fields.customValues, model.fields.customValues);
    // The base name is composed anew from the merged fields, in place of the model's own "A".
    // Date, merchant and currency come from the model, and 12.50 comes from the heuristics, as the
    // model gave no amount.
    EXPECT_EQ(merged.baseName, QStringLiteral("2025-01-01 - A - EUR12.50"));
}

TEST(ComposeBaseName, DateMerchantCurrencyAndAmount)
{
    RenameFields fields =
        heuristics(QStringLiteral("2025-04-03"), QStringLiteral("Kern & Kabel"), QStringLiteral("12.50"));
    fields.currency = QStringLiteral("CHF");
    EXPECT_EQ(RenameSuggestionService::composeBaseName(fields),
              QStringLiteral("2025-04-03 - Kern & Kabel - CHF12.50"));
    fields.currency.reset();
    fields.merchant.clear();
    // An empty merchant leaves its place open, with a dash on both sides, and without a currency
    // the amount stands alone.
    EXPECT_EQ(RenameSuggestionService::composeBaseName(fields), QStringLiteral("2025-04-03 - - 12.50"));
    // A missing date or amount, in contrast, takes its separator with it. The slash becomes a
    // space, since it would split a file name into folders.
    EXPECT_EQ(RenameSuggestionService::composeBaseName(
                  heuristics(std::nullopt, QStringLiteral("A/B"), std::nullopt)),
              QStringLiteral("A B"));
}

// Date, merchant and amount count for a third each, so two of them give 2 / 3 whichever pair it
// is. An empty merchant counts as not found, which gives 0 in the second case.
TEST(HeuristicSuggestion, ConfidenceCountsTheFieldsFound)
{
    EXPECT_DOUBLE_EQ(RenameSuggestionService::heuristicSuggestion(
                         heuristics(QStringLiteral("2025-04-03"), QStringLiteral("A"), std::nullopt))
                         .confidence,
                     2.0 / 3.0);
    EXPECT_DOUBLE_EQ(
        RenameSuggestionService::heuristicSuggestion(heuristics(std::nullopt, QString(), std::nullopt))
            .confidence,
        0.0);
    EXPECT_DOUBLE_EQ(RenameSuggestionService::heuristicSuggestion(
                         heuristics(std::nullopt, QStringLiteral("A"), QStringLiteral("1.00")))
                         .confidence,
                     2.0 / 3.0);
}

} // namespace

namespace {

// Answers every read with the same result and records the options it was given.
class RecordingReader final : public DocumentReader
{
public:
    explicit RecordingReader(DocumentReadResult result)
        : m_result(std::move(result))
    {}

    DocumentReadResult read(const QString &, const DocumentReadOptions &options,
                            const std::atomic_bool *) const override
    {
        // The lock guards the list against a read from another thread while a test looks at it
        // through options().
        QMutexLocker locker(&m_mutex);
        m_options.append(options);
        return m_result;
    }

    QList<DocumentReadOptions> options() const
    {
        QMutexLocker locker(&m_mutex);
        return m_options;
    }

private:
    DocumentReadResult m_result;
    mutable QMutex m_mutex;
    // Mutable because read() is const and still has to note the options it was given.
    mutable QList<DocumentReadOptions> m_options;
};

} // namespace

TEST(SuggestionPipelineModelPage, EveryDocumentOnTheLocalPathGetsItsPageImage)
{
    DocumentReading reading;
    // The text holds a merchant, a date and an amount, so the service can make a suggestion
    // although the model answers nothing.
    reading.textLayer = QStringLiteral("Nordhang Kaffee\n12.03.2025 Total 4.50");
    struct Case
    {
        const char *name;
        ModelChoice model;
        bool pageWanted;
    };
    // Whether the local model is on disk is not asked: the page comes first.
    const Case cases[] = {
        {"the stored local model", {LocalModelIntelligence::medium, QStringLiteral("qwen3-vl-4b-doc")}, true},
        {"another tier's model", {LocalModelIntelligence::large, QStringLiteral("gemma4-e4b-fast")}, true},
        {"a model the catalog lacks",
         {LocalModelIntelligence::medium, QStringLiteral("retired-model")},
         true},
        {"system model", {LocalModelIntelligence::small, QString()}, false},
    };
    for (const Case &testCase : cases) {
        const auto reader = std::make_shared<RecordingReader>(DocumentReadResult::success(reading));
        FakeModel model;
        const RenameSuggestionService service(reader, model.extractor());
        // No such file is needed, since the RecordingReader ignores the path and gives its stored
        // result.
        const RenameSuggestionResult result =
            service.suggestName({QStringLiteral("/docs/invoice.pdf"), {}, {}, testCase.model, nullptr});
        ASSERT_TRUE(result.suggestion.has_value()) << testCase.name;
        // Besides making at(0) valid, this shows that the text and the page image come from a
        // single read.
        ASSERT_EQ(reader->options().size(), 1) << testCase.name;
        EXPECT_EQ(reader->options().at(0).modelPage, testCase.pageWanted) << testCase.name;
        ASSERT_EQ(model.calls().size(), 1) << testCase.name;
        EXPECT_EQ(model.calls().at(0).model, testCase.model) << testCase.name;
    }
}

TEST(SuggestionPipelineModelPage, AnUnreadableDocumentFailsWithItsReasonAndAsksNoModel)
{
    const auto reader =
        std::make_shared<RecordingReader>(DocumentReadResult::failed(DocumentReadFailure::passwordProtected));
    // The model has a full answer ready. Should the service ask it in spite of the failed read,
    // "Invented" would turn up in the result.
    FakeModel model(modelAnswer(QStringLiteral("Invented"), QStringLiteral("2025-01-01"), 0.9));
    const RenameSuggestionService service(reader, model.extractor());
    CapturedLogLines log;
    const RenameSuggestionResult result =
        service.suggestName({QStringLiteral("/docs/locked.pdf"),
                             {},
                             {},
                             ModelChoice{LocalModelIntelligence::medium, {}},
                             nullptr});
    EXPECT_FALSE(result.suggestion.has_value());
    EXPECT_EQ(result.failureMessage, QStringLiteral("This PDF is protected by a password."));
    EXPECT_TRUE(model.calls().isEmpty());
    // The log names the file without its folder, while the failure message handed to the caller
    // does not name it at all.
    EXPECT_TRUE(log.messages(QStringLiteral("ModelExtraction"))
                    .contains(QStringLiteral(
                        "Could not read file=locked.pdf: This PDF is protected by a password.")));
}

// A file that kept changing while it was read fails with a message that says so, and the store is
// told that its bytes are not what failed; a file whose bytes failed is not.
TEST(SuggestionPipelineFailures, AFileThatKeptChangingIsToldApartFromADamagedOne)
{
    // Both failures end without a suggestion and with a message of their own; fileKeptChanging is
    // what code can go by without comparing texts.
    const struct
    {
        DocumentReadFailure failure;
        const char *message;
        bool keptChanging;
    } cases[] = {
        {DocumentReadFailure::keptChanging, "This document kept changing while it was read.", true},
        {DocumentReadFailure::damaged, "This document is damaged or incomplete.", false},
    };
    for (const auto &testCase : cases) {
        // Adds the message to the output of a failing check, which tells the two cases apart.
        SCOPED_TRACE(testCase.message);
        const auto reader = std::make_shared<RecordingReader>(DocumentReadResult::failed(testCase.failure));
        FakeModel model;
        const RenameSuggestionService service(reader, model.extractor());
        const RenameSuggestionResult result =
            service.suggestName({QStringLiteral("/docs/invoice.pdf"), {}, {}, {}, nullptr});
        EXPECT_FALSE(result.suggestion.has_value());
        EXPECT_EQ(result.failureMessage, QString::fromUtf8(testCase.message));
        // Checked in both directions: a flag that was set for the damaged file too would no longer
        // separate the cases.
        EXPECT_EQ(result.fileKeptChanging, testCase.keptChanging);
    }
}
