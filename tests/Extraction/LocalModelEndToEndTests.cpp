// The whole road of a queued document through the store, the suggestion pipeline and a local model
// served by the fake inference server.

#include "Common/PrivateTemporaryFolder.h"
#include "Documents/DocumentStore.h"
#include "Extraction/DocumentImageRenderer.h"
#include "Extraction/DocumentReaderPool.h"
#include "Extraction/DocumentReading.h"
#include "Extraction/RenameSuggestionService.h"
#include "Models/InferenceServerPool.h"

#include "ExtractionFixtures.h"
#include "FakeInferenceServer.h"
#include "FakeModelSnapshot.h"
#include "FakeTextRecognizer.h"
#include "SampleInvoiceTruth.h"
#include "TestEnvironment.h"
#include "TestTime.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QMutex>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <initializer_list>

using namespace std::chrono_literals;
using DossioTest::FakeInferenceServer;
using DossioTest::FakeModelSnapshot;

namespace {

// Guards extractionLog. Qt calls a message handler on the thread that logs, and the pipeline does
// not run on the test's own thread alone.
QMutex logMutex;
QStringList extractionLog;
// Filled in SetUp with what qInstallMessageHandler returns. Qt hands back its default handler when
// no other was installed, so the call in recordExtractionLog has a target.
QtMessageHandler previousHandler = nullptr;

// Keeps the lines of the extraction channel as "<level> <message>" and passes every message on, so
// the normal test output stays complete.
void recordExtractionLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The match is on the end of the category, so whatever stands before ".ModelExtraction" does
    // not matter. A null category becomes an empty array and does not match.
    if (QByteArray(context.category).endsWith(".ModelExtraction")) {
        QMutexLocker locker(&logMutex);
        // There are two levels here: critical messages become "error ", and all other types,
        // warnings included, become "info ". The tests look for failures by the "error " prefix.
        extractionLog.append(QString::fromLatin1(type == QtCriticalMsg ? "error " : "info ") + message);
    }
    // The locker's scope has ended by now, so the earlier handler runs without the mutex and may
    // take its time or log itself.
    previousHandler(type, context, message);
}

// Searches the sample table by resource name. The result is a reference, so there is no "not
// found" value to return.
const DossioTest::SampleInvoiceTruth &coffeeReceipt()
{
    for (const DossioTest::SampleInvoiceTruth &truth : DossioTest::sampleInvoiceTruths())
        if (truth.resourceName == QLatin1String("Document 0007"))
            return truth;
    // A missing entry ends the whole test process instead of failing one test, because every
    // expectation built on the receipt would be void.
    std::abort();
}

LocalModelCatalogEntry medium()
{
    // The lookup result is dereferenced unchecked, so this id has to stay in the catalog. The
    // expected log lines below spell out the same id.
    return *LocalModelCatalogEntry::catalogEntryWithID(QStringLiteral("qwen3-vl-4b-doc"));
}

// Index of the first line starting with `prefix` at or after `from`, or -1.
qsizetype findLine(const QStringList &lines, const QString &prefix, qsizetype from = 0)
{
    // A `from` equal to the size skips the loop and gives -1, which lets linesInOrder continue
    // past the last line without a check of its own.
    for (qsizetype i = from; i < lines.size(); ++i)
        if (lines[i].startsWith(prefix))
            return i;
    return -1;
}

// Whether lines starting with each of `prefixes` come in that order (others may lie between).
::testing::AssertionResult linesInOrder(const QStringList &lines, std::initializer_list<QString> prefixes)
{
    // Position where the next search starts. For lines A, B, C the prefixes A, C move it 0, 1, 3
    // and succeed; the prefixes C, A move it to 3 and then fail on A.
    qsizetype at = 0;
    for (const QString &prefix : prefixes) {
        const qsizetype found = findLine(lines, prefix, at);
        if (found < 0)
            return ::testing::AssertionFailure() << "missing or out of order: " << qPrintable(prefix) << "\n"
                                                 << qPrintable(lines.join(u'\n'));
        // Stepping past the hit means one log line cannot satisfy two prefixes, so a prefix listed
        // twice needs two lines.
        at = found + 1;
    }
    return ::testing::AssertionSuccess();
}

// Gives each test its own server pool, an empty settings store, no model on disk and an empty log.
// Tests that want a model write the snapshot themselves before they queue a document.
class LocalModelEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so a missing fake server executable is
        // reported here and not as a puzzling extraction failure later.
        ASSERT_TRUE(QFile::exists(FakeInferenceServer::executablePath()));
        InferenceServerSettings settings;
        // Not under test: a server starts and answers within them however busy the machine is.
        settings.startupTimeout = DossioTest::scaled(2min);
        settings.requestTimeout = DossioTest::scaled(2min);
        settings.idleShutdownDelay = 200ms;
        settings.healthPollInterval = 50ms;
        pool->setSettings(settings);
        // TearDown removes the snapshot too. Doing it here as well covers files left behind by a
        // run that was broken off.
        FakeModelSnapshot::remove(medium());
        QSettings().clear();
        QSettings().setValue(QStringLiteral("localModelProvider"), QStringLiteral("mlxLocal"));
        {
            // The log is a global that outlives the fixture object. It is emptied before the
            // handler goes in, so a test starts without the lines of the one before.
            QMutexLocker locker(&logMutex);
            extractionLog.clear();
        }
        previousHandler = qInstallMessageHandler(recordExtractionLog);
    }
    void TearDown() override
    {
        // The handler is put back first, so what the pool logs while shutting down is not
        // recorded. The pool then stops before the snapshot is removed, so its servers do not lose
        // their files while running.
        qInstallMessageHandler(previousHandler);
        pool->shutdown();
        FakeModelSnapshot::remove(medium());
        QSettings().clear();
    }

    // Adds the sample receipt to a store with the real pipeline and waits until it is processed.
    PDFRenameItem processReceipt()
    {
        // Declared before the store and therefore destroyed after it.
        Settings settings;
        // The service shares the fixture's pool, so a test can still ask the pool about its
        // servers once this store is gone.
        DocumentStore store(settings, std::make_shared<RenameSuggestionService>(
                                          std::make_shared<DocumentReaderPool>(), pool));
        store.addSampleInvoices({coffeeReceipt().resourceName});
        EXPECT_EQ(store.items().size(), 1);
        // qWaitFor keeps the event loop running between checks, which lets results posted to this
        // thread arrive. The check is not fatal because gtest's ASSERT macros cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return !store.items().isEmpty() &&
                       store.items()[0].state.is(PDFRenameItem::ProcessingState::Kind::ready);
            },
            120000));
        // value(0) gives a default item if the list is empty. Callers therefore assert that
        // extractedFields is set before they read it.
        return store.items().value(0);
    }

    // Returns a copy taken under the lock, so a test can search the lines while other threads may
    // still be logging.
    static QStringList logLines()
    {
        QMutexLocker locker(&logMutex);
        return extractionLog;
    }

    const std::shared_ptr<InferenceServerPool> pool = std::make_shared<InferenceServerPool>();
};

} // namespace

// Follows the successful path: the reply has chatter and a code fence around its JSON, and the
// merged result takes some fields from the model and the amount from the heuristics.
TEST_F(LocalModelEndToEndTest, QueuedInvoiceTakesTheLocalPathAndMergesTheServersFieldsWithTheHeuristics)
{
    FakeModelSnapshot::write(medium(), FakeModelSnapshot::completeFiles());
    // The model names another vendor and a wrong total; the heuristic total wins (no override).
    FakeInferenceServer fake(FakeInferenceServer::Options{
        .answer =
            QStringLiteral("Sure!\n```json\n{\"date\":\"2024-11-22\",\"merchant\":\"Cedar Street Coffee\","
                           "\"currency\":\"USD\",\"amount\":\"99.99\",\"vat_percent\":\"8.25\","
                           "\"vat_amount\":\"2.10\",\"confidence\":\"0.84\"}\n```")});

    const PDFRenameItem item = processReceipt();
    ASSERT_TRUE(item.extractedFields.has_value());
    const RenameFields &fields = *item.extractedFields;
    // The document's text says "Cedar Street Coffee Roasters". The shorter name stands only in the
    // model's reply, so this shows that the model's merchant was taken.
    EXPECT_EQ(fields.merchant, QStringLiteral("Cedar Street Coffee"));
    EXPECT_EQ(fields.date, QStringLiteral("2024-11-22"));
    EXPECT_EQ(fields.currency, QStringLiteral("USD"));
    // The reply said 99.99. Comparing with the receipt's known amount shows that the model's total
    // was dropped in the merge.
    EXPECT_EQ(fields.amount, coffeeReceipt().amount);
    EXPECT_EQ(fields.vatPercent, QStringLiteral("8.25"));
    // The reply carries the confidence as the string "0.84", so this also covers its conversion to
    // a number.
    EXPECT_DOUBLE_EQ(item.confidence, 0.84);

    // One server on the snapshot, one request with the document's text and its first page.
    ASSERT_EQ(fake.starts().size(), 1);
    const QList<QJsonObject> chats = fake.requests(QStringLiteral("/v1/chat/completions"));
    // Fatal, because the next statement indexes the first request.
    ASSERT_EQ(chats.size(), 1);
    // Message 1 is the user message, after the system prompt at index 0. With an image attached
    // its content is an array, the text part first and the image second.
    const QJsonArray content = chats[0]
                                   .value("body")
                                   .toObject()
                                   .value("messages")
                                   .toArray()[1]
                                   .toObject()
                                   .value("content")
                                   .toArray();
    ASSERT_EQ(content.size(), 2);
    EXPECT_TRUE(content[0].toObject().value("text").toString().contains(
        QStringLiteral("Cedar Street Coffee Roasters\n418 Cedar Street")));
    EXPECT_TRUE(content[1]
                    .toObject()
                    .value("image_url")
                    .toObject()
                    .value("url")
                    .toString()
                    .startsWith(QStringLiteral("data:image/png;base64,")));

    const QStringList lines = logLines();
    // The lines are given as prefixes because several end in values this test does not fix, such
    // as textChars and promptChars.
    ASSERT_TRUE(linesInOrder(
        lines, {
                   QStringLiteral("info Suggesting name for file=Document 0007.pdf"),
                   QStringLiteral("info Starting model extraction provider=MLX Local textChars="),
                   QStringLiteral(
                       "info MLX Local selected model id=qwen3-vl-4b-doc title=Medium imageAttached=true"),
                   QStringLiteral("info Loading MLX Local model local-only id=qwen3-vl-4b-doc"),
                   QStringLiteral("info Loaded MLX Local model id=qwen3-vl-4b-doc"),
                   QStringLiteral("info Sending MLX Local request id=qwen3-vl-4b-doc promptChars="),
                   QStringLiteral("info MLX Local raw response: Sure!"),
                   QStringLiteral("info MLX Local parsed response result=suggestion"),
                   QStringLiteral("info MLX Local extraction result=suggestion"),
                   QStringLiteral("info Using model suggestion before deterministic merge baseName="),
               }));
    // The anchor counts the level at the start of a line and ignores the word "error" inside a
    // message.
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^error "))), QStringList());
}

// With no snapshot on disk the local path is still chosen and logged, then gives up before a
// server is needed, and the heuristics supply the fields.
TEST_F(LocalModelEndToEndTest, WithoutASnapshotTheInvoiceGetsTheHeuristicsAndNoProcessStarts)
{
    // No request is expected to reach this fake. It is there so that starts() can show that no
    // process was launched.
    FakeInferenceServer fake;

    const PDFRenameItem item = processReceipt();
    ASSERT_TRUE(item.extractedFields.has_value());
    const RenameFields &fields = *item.extractedFields;
    EXPECT_EQ(fields.amount, coffeeReceipt().amount);
    EXPECT_EQ(fields.date, coffeeReceipt().date);
    EXPECT_FALSE(fields.merchant.isEmpty());
    EXPECT_TRUE(fake.starts().isEmpty());
    EXPECT_EQ(pool->serverCount(), 0);

    const QStringList lines = logLines();
    ASSERT_TRUE(linesInOrder(
        lines,
        {
            QStringLiteral("info Starting model extraction provider=MLX Local"),
            // The page image is made before anything is known of the model.
            QStringLiteral(
                "info MLX Local selected model id=qwen3-vl-4b-doc title=Medium imageAttached=true"),
            QStringLiteral("error MLX Local model is not fully downloaded; skipping model id=qwen3-vl-4b-doc "
                           "repo=lmstudio-community/Qwen3-VL-4B-Instruct-MLX-4bit"),
            QStringLiteral("info MLX Local extraction result=nil"),
            QStringLiteral("info Model returned nil; using deterministic fallback merchant="),
        }));
}

// Without a snapshot the model step ends early, so the log line with imageAttached=true is the
// evidence that a page image was made for the document.
TEST_F(LocalModelEndToEndTest, EveryDocumentOnTheLocalPathGivesItsImageThoughNoModelIsOnDisk)
{
    const QString folder = DossioTest::testRootPath();
    const QString photo = QDir(folder).filePath(QStringLiteral("till receipt.jpg"));
    QImage picture(600, 900, QImage::Format_RGB32);
    // The picture is blank, so the amount expected below can come only from the recogniser's
    // canned lines.
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(photo, "JPEG"));
    const QString png = QDir(folder).filePath(QStringLiteral("till receipt.png"));
    ASSERT_TRUE(picture.save(png, "PNG"));
    const QString pdf = QDir(folder).filePath(QStringLiteral("INVOICE.PDF"));
    ASSERT_TRUE(ExtractionFixtures::writeTextPdf(
        pdf, {{QStringLiteral("Kern & Kabel"), QStringLiteral("Total CHF 45.00")}}));
    // Images have no text layer: the recogniser reads their text.
    const RenameSuggestionService service(
        std::make_shared<InProcessDocumentReader>(std::make_shared<FakeTextRecognizer>(
            QList<TextObservation>{FakeTextRecognizer::line(QStringLiteral("Kern & Kabel")),
                                   FakeTextRecognizer::line(QStringLiteral("Total CHF 45.00"), 0.5)})),
        pool);
    // Page images for the model are put in this folder. Comparing its listing before and after a
    // call shows whether one was left behind.
    const QDir modelInput(
        QDir(*privateTemporaryFolder().path).filePath(DocumentImageRenderer::modelInputFolderName()));

    struct Case
    {
        const char *name;
        QString file;
        ModelChoice model;
        // The exact "selected model" lines expected. An empty list means the local path was not
        // taken at all.
        QStringList selectionLines;
    };
    // Inside this test the name hides the function medium() of this file.
    const ModelChoice medium{LocalModelIntelligence::medium, QStringLiteral("qwen3-vl-4b-doc")};
    const QString attached =
        QStringLiteral("info MLX Local selected model id=qwen3-vl-4b-doc title=Medium imageAttached=true");
    const Case cases[] = {
        {"a JPEG photo", photo, medium, {attached}},
        {"a PNG picture", png, medium, {attached}},
        {"a PDF with an upper-case extension", pdf, medium, {attached}},
        {"the system model takes no image", photo, ModelChoice{LocalModelIntelligence::small, QString()}, {}},
    };
    for (const Case &testCase : cases) {
        {
            // The log is emptied for each case, since the comparison below is with the full list
            // of matching lines.
            QMutexLocker locker(&logMutex);
            extractionLog.clear();
        }
        const QStringList before = modelInput.entryList(QDir::Files);
        const RenameSuggestionResult result =
            service.suggestName({testCase.file, {}, {}, testCase.model, {}});
        ASSERT_TRUE(result.suggestion.has_value()) << testCase.name;
        // With no model answering, 45.00 has to be read by the heuristics from the line "Total CHF
        // 45.00".
        EXPECT_EQ(result.suggestion->fields.amount, QStringLiteral("45.00")) << testCase.name;
        EXPECT_EQ(logLines().filter(QStringLiteral("selected model")), testCase.selectionLines)
            << testCase.name << "\n"
            << qPrintable(logLines().join(u'\n'));
        // The image went nowhere and is gone.
        EXPECT_EQ(modelInput.entryList(QDir::Files), before) << testCase.name;
    }
}

TEST_F(LocalModelEndToEndTest, AReplyThatNeverEndsFailsTheModelCallAndTheHeuristicsStand)
{
    // Starts from the fixture's settings and changes one limit, so the generous timeouts stay in
    // force.
    InferenceServerSettings settings = pool->settings();
    settings.maximumReplyBytes = qint64(1024) * 1024;
    pool->setSettings(settings);
    FakeModelSnapshot::write(medium(), FakeModelSnapshot::completeFiles());
    // At 32,000,000 bytes per second the limit of 1,048,576 bytes is passed after about 0.03
    // seconds. The size limit therefore ends the call long before the request timeout could.
    FakeInferenceServer fake(FakeInferenceServer::Options{.behaviour = QStringLiteral("endless"),
                                                          .bytesPerSecond = qint64(32) * 1000 * 1000});

    const PDFRenameItem item = processReceipt();
    ASSERT_TRUE(item.extractedFields.has_value());
    EXPECT_EQ(item.extractedFields->amount, coffeeReceipt().amount);
    EXPECT_EQ(item.extractedFields->date, coffeeReceipt().date);
    // One request means the oversized reply was not followed by a second try.
    EXPECT_EQ(fake.requests(QStringLiteral("/v1/chat/completions")).size(), 1);

    const QStringList lines = logLines();
    // The full list is compared, so the failure has to be logged once, with the limit of 1024 *
    // 1024 bytes written as 1 MiB.
    EXPECT_EQ(
        lines.filter(QRegularExpression(QStringLiteral("^error "))),
        QStringList{QStringLiteral(
            "error MLX Local extraction failed: The local model server's reply was larger than 1 MiB.")});
    ASSERT_TRUE(linesInOrder(
        lines, {
                   QStringLiteral("info Sending MLX Local request id=qwen3-vl-4b-doc promptChars="),
                   QStringLiteral("error MLX Local extraction failed: "),
                   QStringLiteral("info MLX Local extraction result=nil"),
                   QStringLiteral("info Model returned nil; using deterministic fallback merchant="),
               }));
}

// Clearing the list while the model answers ends those requests: their threads are free at once,
// so documents added after two such clears (four held requests, every thread of the queue's pool)
// are extracted right away instead of waiting for the old answers.
TEST_F(LocalModelEndToEndTest, RunsStartedAfterClearingDuringModelRequestsDoNotWaitForThem)
{
    InferenceServerSettings settings = pool->settings();
    // Far longer than the waits below, so a held request that ends in time was ended by clearing
    // the list and not by its timeout.
    settings.requestTimeout = std::chrono::minutes(10);
    pool->setSettings(settings);
    FakeModelSnapshot::write(medium(), FakeModelSnapshot::completeFiles());
    // Requests containing this text get no answer. The last document starts with "Answered
    // Invoice" instead, so it is served normally.
    FakeInferenceServer fake(FakeInferenceServer::Options{.holdMarker = QStringLiteral("Held Invoice")});
    // Writes a one-page PDF and returns its path. The check is not fatal because the lambda
    // returns a value.
    const auto document = [](const QString &name, const QString &firstLine) {
        const QString path = QDir(DossioTest::testRootPath()).filePath(name);
        EXPECT_TRUE(ExtractionFixtures::writeTextPdf(
            path, {{firstLine, QStringLiteral("Date: 03.04.2025"), QStringLiteral("Total CHF 12.50")}}));
        return path;
    };

    Settings storeSettings;
    // No recogniser is passed, as these PDFs carry their text themselves.
    DocumentStore store(storeSettings, std::make_shared<RenameSuggestionService>(
                                           std::make_shared<InProcessDocumentReader>(nullptr), pool));
    const QString chats = QStringLiteral("/v1/chat/completions");
    for (int round = 0; round < 2; ++round) {
        store.addFiles(
            {document(QStringLiteral("held-%1-a.pdf").arg(round), QStringLiteral("Held Invoice A")),
             document(QStringLiteral("held-%1-b.pdf").arg(round), QStringLiteral("Held Invoice B"))});
        // Both requests of the round must have reached the server before the list is cleared: 2 in
        // total after round 0, 4 after round 1. Clearing sooner would test documents that were
        // still being read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return fake.requests(chats).size() == 2 * (round + 1); },
                                    DossioTest::resultWaitMs()))
            << "round " << round;
        store.clearList();
    }
    // Two rounds of two documents make four. The check is not fatal, so the test goes on to show
    // whether the new document is delayed as well.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return fake.abandonedRequests().size() == 4; }, DossioTest::resultWaitMs()))
        << "the held requests were left open";

    store.addFiles({document(QStringLiteral("answered.pdf"), QStringLiteral("Answered Invoice"))});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !store.items().isEmpty() &&
                   store.items()[0].state.is(PDFRenameItem::ProcessingState::Kind::ready);
        },
        DossioTest::resultWaitMs()))
        << "the new run waits behind the old requests";
    // "Fake Vendor" is the fake server's standard reply and stands nowhere in the PDF, so the
    // document was answered by the model and did not fall back to the heuristics.
    EXPECT_EQ(store.items()[0].extractedFields->merchant, QStringLiteral("Fake Vendor"));
    // Four held requests and one answered: none was sent twice.
    EXPECT_EQ(fake.requests(chats).size(), 5);
}
