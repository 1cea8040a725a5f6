/*
 * Tests how text and an optional page image become a model request, and how the reply or a failure
 * becomes a suggestion or nothing. The prompt tests compare built strings directly. The others run
 * the extraction on a second thread against a fake inference server, then check the result, the
 * request the server saw and the log lines. Each of those tests writes the model snapshot it needs
 * and creates the fake server before the extraction runs. The server pool belongs to the fixture,
 * so a test that uses several fakes in turn stops the pool's servers in between.
 */
#include "Common/PrivateTemporaryFolder.h"
#include "Common/Settings.h"
#include "Extraction/DocumentReading.h"
#include "Extraction/ExtractionModelService.h"
#include "Extraction/MLXLocalExtractionService.h"
#include "Models/InferenceServerPool.h"

#include "Common/TextFolding.h"

#include "FakeInferenceServer.h"
#include "FakeModelSnapshot.h"
#include "TestEnvironment.h"
#include "TestTime.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QMutex>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace std::chrono_literals;
using DossioTest::FakeInferenceServer;
using DossioTest::FakeModelSnapshot;

namespace {

// Lines of the "ModelExtraction" channel, each as "<level> <message>", while an instance lives.
class ExtractionLog final
{
public:
    // One instance at a time: current() is a single pointer, so a second object would take over
    // the lines of the first. The lock is held until the handler is installed, so a message
    // arriving meanwhile waits in handle().
    ExtractionLog()
    {
        QMutexLocker locker(&mutex());
        current() = this;
        m_previous = qInstallMessageHandler(&ExtractionLog::handle);
    }
    ~ExtractionLog()
    {
        // The handler is taken out first. A call already under way on another thread then either
        // appends while the object still lives or finds a null pointer and drops its line.
        qInstallMessageHandler(m_previous);
        QMutexLocker locker(&mutex());
        current() = nullptr;
    }
    // Hands out a copy made under the lock, so the result does not change while other threads log.
    QStringList lines() const
    {
        QMutexLocker locker(&mutex());
        return m_lines;
    }

private:
    // Static and created on first use, so the handler can lock it whether or not an instance
    // exists.
    static QMutex &mutex()
    {
        static QMutex instance;
        return instance;
    }
    // Returns a reference to the pointer, which lets the constructor and destructor assign through
    // it. Callers must hold the mutex.
    static ExtractionLog *&current()
    {
        static ExtractionLog *instance = nullptr;
        return instance;
    }
    // Qt takes a plain function pointer, so this has to be static and finds its object through
    // current(). Messages are not passed on to m_previous: while an instance lives, nothing logged
    // reaches the usual output.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        QMutexLocker locker(&mutex());
        if (current() && QByteArray(context.category).endsWith(".ModelExtraction")) {
            // Anything that is neither critical nor info is marked "other", so a warning on this
            // channel makes an exact comparison of lines fail.
            const char *level = type == QtCriticalMsg ? "error" : type == QtInfoMsg ? "info" : "other";
            current()->m_lines.append(QString::fromLatin1(level) + QLatin1Char(' ') + message);
        }
    }

    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

LocalModelCatalogEntry entry(const char *id)
{
    // Dereferenced unchecked: callers must pass an id that the catalog holds.
    return *LocalModelCatalogEntry::catalogEntryWithID(QString::fromLatin1(id));
}

// Repeats a to z, so index 25 is z and index 26 is a again. A text cut at a wrong offset differs
// from the expected one, which a single repeated letter could hide. All letters are ASCII, so
// length and visible characters agree.
QString textOfLength(qsizetype length)
{
    QString text;
    for (qsizetype i = 0; i < length; ++i)
        text.append(QChar(char16_t(u'a' + i % 26)));
    return text;
}

QString writePDF(const QString &name)
{
    const QString path = QDir(DossioTest::testRootPath()).filePath(name);
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QSizeF(300, 200), QPageSize::Point));
    // At 72 dots per inch one painter unit is one point, so the text position below is in the same
    // unit as the page size.
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.drawText(QPointF(20, 40), QStringLiteral("Kern & Kabel"));
    // Ending the painter completes the document, so the file can be read once the path is
    // returned.
    painter.end();
    return path;
}

// Runs the function on a new thread and waits for it. The result is default-constructed first, so
// the return type must allow that and cannot be void. join() does not run the caller's event loop,
// so work that needed the main thread's events would hang here.
template<class F> auto offMainThread(F function)
{
    decltype(function()) result;
    std::thread([&] { result = function(); }).join();
    return result;
}

// A wrong number of requests is recorded as a failure but does not stop the test. value(0) then
// yields an empty object, so the callers' lookups give empty values.
QJsonObject onlyChatBody(const FakeInferenceServer &fake)
{
    const QList<QJsonObject> chats = fake.requests(QStringLiteral("/v1/chat/completions"));
    EXPECT_EQ(chats.size(), 1);
    return chats.value(0).value(QStringLiteral("body")).toObject();
}

// Index 0 is the system prompt and index 1 the user prompt.
QJsonArray messagesOf(const QJsonObject &body)
{
    return body.value(QStringLiteral("messages")).toArray();
}

// Each test gets a new pool, no model on disk and an empty settings store.
class LocalExtractionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(FakeInferenceServer::executablePath()));
        pool->setSettings(generousSettings());
        clearModels();
        QSettings().clear();
    }
    void TearDown() override
    {
        // The pool stops its servers before their model files are removed.
        pool->shutdown();
        clearModels();
        QSettings().clear();
    }
    // Limits no test is about: a server starts and answers within them however busy the machine
    // is. A case that tests one sets it short for itself.
    static InferenceServerSettings generousSettings()
    {
        InferenceServerSettings settings;
        settings.startupTimeout = DossioTest::scaled(2min);
        settings.requestTimeout = DossioTest::scaled(2min);
        settings.idleShutdownDelay = 100ms;
        settings.healthPollInterval = 50ms;
        return settings;
    }
    // Goes through the whole catalog and not just the models used here, so a snapshot left by
    // another test cannot make a model look downloaded.
    static void clearModels()
    {
        for (const LocalModelCatalogEntry &model : LocalModelCatalogEntry::catalog())
            FakeModelSnapshot::remove(model);
    }

    const std::shared_ptr<InferenceServerPool> pool = std::make_shared<InferenceServerPool>();
};

} // namespace

// Pins the fixed part of the system prompt by length, line count, both ends and the sample object.
// A deliberate change to the wording has to be carried over here.
TEST(LocalExtractionPrompts, RulesTextIsTheFixedEighteenLines)
{
    const QString rules = MLXLocalExtractionService::rulesText();
    EXPECT_EQ(rules.size(), 1119);
    // The text ends with a line break, so 18 breaks are 18 lines, blank ones included.
    EXPECT_EQ(rules.count(u'\n'), 18);
    EXPECT_TRUE(
        rules.startsWith(QStringLiteral("You extract filename fields from receipts and invoices.\n")));
    // The text stops right after the heading because buildSystemPrompt appends the field lines to
    // it directly.
    EXPECT_TRUE(
        rules.endsWith(QStringLiteral("- The date must be a real calendar date.\n\nBuilt-in fields:\n")));
    EXPECT_TRUE(rules.contains(QStringLiteral(
        "\n{\"date\":\"YYYY-MM-DD\",\"merchant\":\"Merchant\",\"currency\":\"USD\",\"amount\":\"24.99\","
        "\"vat_percent\":\"8.1\",\"vat_amount\":\"2.02\",\"confidence\":\"0.82\",\"custom\":{\"Country\":"
        "\"Switzerland\"}}\n\nRules:\n")));
}

TEST(LocalExtractionPrompts, SystemPromptEndsWithTheCustomFieldLines)
{
    const QString none = MLXLocalExtractionService::buildSystemPrompt({}, {});
    EXPECT_TRUE(none.startsWith(MLXLocalExtractionService::rulesText() + QStringLiteral("- Date: ")));
    // With no custom fields the section keeps its heading and says so in a sentence instead of
    // being left out.
    EXPECT_TRUE(none.endsWith(QStringLiteral("\n\nCustom fields:\nNo custom fields are requested.")));

    const CustomFilenameTemplateToken country{
        QUuid::createUuid(), QStringLiteral("Country"),
        QStringLiteral("Extract the billing country from the document.")};
    // The stray spaces are deliberate. "Project " and " code" joined by ": " give "- Project :
    // code", which shows that neither part is trimmed.
    const CustomFilenameTemplateToken project{QUuid::createUuid(), QStringLiteral("Project "),
                                              QStringLiteral(" code")};
    // An empty override is not the same as a missing one: it replaces the standard instruction
    // with nothing, hence the bare "- VAT Amount: " expected below.
    const FieldPromptOverrides overrides{{FilenameTemplateToken::vendor, QStringLiteral("The shop's brand")},
                                         {FilenameTemplateToken::vatAmount, QString()}};
    const QString prompt = MLXLocalExtractionService::buildSystemPrompt({country, project}, overrides);
    EXPECT_TRUE(prompt.contains(QStringLiteral("\n- Vendor: The shop's brand\n")));
    // VAT Amount is the last built-in field, so the custom section follows it after one blank
    // line.
    EXPECT_TRUE(prompt.contains(QStringLiteral("\n- VAT Amount: \n\nCustom fields:\n")));
    EXPECT_TRUE(prompt.endsWith(QStringLiteral(
        "Custom fields:\n- Country: Extract the billing country from the document.\n- Project :  code")));
}

// The limit applies to the document's text and not to the whole prompt; the fixed wording comes on
// top of it.
TEST(LocalExtractionPrompts, UserPromptCutsTheTextAt6000Characters)
{
    const QString longText = textOfLength(10000);
    const QString without = MLXLocalExtractionService::buildUserPrompt(longText, false);
    const QString with = MLXLocalExtractionService::buildUserPrompt(longText, true);
    // 6000 characters of text plus 96 of fixed wording. With an image the fixed part is 144, as
    // the 30-character sentence about the missing image gives way to one of 78.
    EXPECT_EQ(graphemeCount(without), 6096);
    EXPECT_EQ(graphemeCount(with), 6144);
    EXPECT_EQ(without,
              QStringLiteral("Extract filename fields from this document.\n\nNo document image is attached."
                             "\n\nOCR/document text:\n") +
                  longText.left(6000));
    EXPECT_TRUE(with.contains(QStringLiteral(
        "\n\nUse the attached first-page image when the text is incomplete or OCR is noisy.\n\n")));

    // User-perceived characters: a letter with a combining accent counts once.
    const QString accented = QString(6001, u'x').replace(0, 1, QStringLiteral("e\u0301"));
    // The text is 6002 UTF-16 units but 6001 visible characters. Cutting at 6000 visible
    // characters gives 6000 + 96 = 6096; cutting at 6000 units would give 6095.
    EXPECT_EQ(graphemeCount(MLXLocalExtractionService::buildUserPrompt(accented, false)), 6096);
}

// Runs one extraction per kind of server behaviour. A usable answer gives a suggestion; every
// other reply or failure gives no value and a last log line that names the reason.
TEST_F(LocalExtractionTest, AnswersOfTheServerGoThroughTheParser)
{
    // The confidence is a JSON number here, while the sample in the prompt shows it as a string.
    const QString fenced =
        QStringLiteral("```json\n{\"date\":\"2025-04-03\",\"merchant\":\"Kern & Kabel\","
                       "\"currency\":\"CHF\",\"amount\":\"45.00\",\"confidence\":0.92}\n```");
    const QString prose =
        QStringLiteral("Here are the fields: {\"merchant\":\"Albis Motion\",\"date\":\"03.04.2025\"} "
                       "I hope this helps.");
    struct Case
    {
        const char *name;
        FakeInferenceServer::Options options;
        // No value means that the extraction must return no suggestion.
        std::optional<QString> merchant;
        QString lastLine;
        // The limit the case is about, short; the others stay generous.
        std::optional<std::chrono::milliseconds> startupTimeout = std::nullopt;
        std::optional<std::chrono::milliseconds> requestTimeout = std::nullopt;
    };
    // Two objects in one answer count as unusable; the first one is not picked. The timeout
    // messages contain the limit in seconds, so their texts depend on the 2s and 3s given in the
    // same rows.
    const Case cases[] = {
        {"fenced JSON",
         {.answer = fenced},
         QStringLiteral("Kern & Kabel"),
         QStringLiteral("info MLX Local parsed response result=suggestion")},
        {"prose around JSON",
         {.answer = prose},
         QStringLiteral("Albis Motion"),
         QStringLiteral("info MLX Local parsed response result=suggestion")},
        {"no JSON",
         {.answer = QStringLiteral("I cannot read this document.")},
         std::nullopt,
         QStringLiteral("info MLX Local parsed response result=nil")},
        {"two objects",
         {.answer = QStringLiteral("{\"merchant\":\"A\"} and {\"merchant\":\"B\"}")},
         std::nullopt,
         QStringLiteral("info MLX Local parsed response result=nil")},
        {"HTTP 500",
         {.behaviour = QStringLiteral("http500")},
         std::nullopt,
         QStringLiteral("error MLX Local extraction failed: The local model server answered HTTP 500.")},
        {"answer never comes",
         {.behaviour = QStringLiteral("hang")},
         std::nullopt,
         QStringLiteral(
             "error MLX Local extraction failed: The local model did not answer within 2 seconds."),
         std::nullopt,
         2s},
        {"answer cut at the token cap",
         {.behaviour = QStringLiteral("length")},
         std::nullopt,
         QStringLiteral(
             "error MLX Local extraction failed: The local model's answer reached the limit of 2048 "
             "tokens before it ended.")},
        {"server exits at start",
         {.behaviour = QStringLiteral("exit-at-start")},
         std::nullopt,
         QStringLiteral(
             "error MLX Local extraction failed: The local model server exited with status 3 before it "
             "was ready.")},
        {"server never ready",
         {.behaviour = QStringLiteral("never-ready")},
         std::nullopt,
         QStringLiteral(
             "error MLX Local extraction failed: The local model server was not ready within 3 seconds."),
         3s},
    };
    FakeModelSnapshot::write(entry("qwen3-vl-4b-doc"), FakeModelSnapshot::completeFiles());
    const MLXLocalExtractionService service(pool);
    for (const Case &testCase : cases) {
        // Stops the server of the previous case, so the next one starts with this case's behaviour
        // instead of an old server answering.
        pool->stopAll();
        // Built anew for each case, so a short limit set for one does not carry over to the next.
        InferenceServerSettings settings = generousSettings();
        settings.startupTimeout = testCase.startupTimeout.value_or(settings.startupTimeout);
        settings.requestTimeout = testCase.requestTimeout.value_or(settings.requestTimeout);
        pool->setSettings(settings);
        FakeInferenceServer fake(testCase.options);
        ExtractionLog log;
        const std::optional<RenameSuggestion> result = offMainThread([&] {
            return service.extractFields(QStringLiteral("Kern & Kabel\nTotal CHF 45.00"), std::nullopt, {},
                                         {}, QStringLiteral("qwen3-vl-4b-doc"));
        });
        EXPECT_EQ(result.has_value(), testCase.merchant.has_value()) << testCase.name;
        // Compares optionals, so a missing result is reported as a mismatch and is not
        // dereferenced.
        EXPECT_EQ(result ? std::optional(result->fields.merchant) : std::nullopt, testCase.merchant)
            << testCase.name;
        // With an empty log the index is -1, for which value() returns an empty string. The case
        // then fails by comparison and not by an out-of-range access.
        EXPECT_EQ(log.lines().value(log.lines().size() - 1), testCase.lastLine) << testCase.name;
        // A failure must be logged once. This catches an additional error line that the check of
        // the last line alone would miss.
        EXPECT_EQ(log.lines().filter(QRegularExpression(QStringLiteral("^error "))).size(),
                  testCase.lastLine.startsWith(QStringLiteral("error ")) ? 1 : 0)
            << testCase.name;
    }
}

// A cancelled run gives its thread back at once, whether the model's server is still starting or
// the request waits for its answer.
TEST_F(LocalExtractionTest, CancellingEndsTheWaitAtOnceWithOneErrorLine)
{
    InferenceServerSettings settings = pool->settings();
    // Both limits are far above the 30 seconds allowed below, so a call that returns in time was
    // ended by the flag and not by a timeout.
    settings.startupTimeout = 10min;
    settings.requestTimeout = 10min;
    pool->setSettings(settings);
    FakeModelSnapshot::write(entry("qwen3-vl-4b-doc"), FakeModelSnapshot::completeFiles());
    const MLXLocalExtractionService service(pool);
    struct Case
    {
        const char *name;
        QString behaviour;
        // Path of the request that shows the extraction has reached the wait in question. The flag
        // is set once the fake has seen it.
        QString waitsAt;
    };
    const Case cases[] = {
        {"server starting", QStringLiteral("never-ready"), QStringLiteral("/health")},
        {"answer pending", QStringLiteral("hang"), QStringLiteral("/v1/chat/completions")},
    };
    for (const Case &testCase : cases) {
        pool->stopAll();
        FakeInferenceServer fake(FakeInferenceServer::Options{.behaviour = testCase.behaviour});
        ExtractionLog log;
        // Set on this thread and read by the extraction on another, hence atomic.
        const auto cancelled = std::make_shared<std::atomic_bool>(false);
        // The future of std::async waits in its destructor until the call has ended, so leaving
        // the loop body early would block for as long as the extraction runs.
        auto pending = std::async(
            std::launch::async,
            [&] {
                return service.extractFields(QStringLiteral("Kern & Kabel"), std::nullopt, {}, {},
                                             QStringLiteral("qwen3-vl-4b-doc"), cancelled);
            });
        // Declared after the future and so destroyed before it. If an assertion leaves the test
        // early, the flag is set first and the future's destructor does not wait out the ten
        // minutes.
        const auto endCall = qScopeGuard([&] { cancelled->store(true); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !fake.requests(testCase.waitsAt).isEmpty(); },
                                    DossioTest::resultWaitMs()))
            << testCase.name;
        cancelled->store(true);
        // Fatal, because get() would otherwise block on a call that is still running.
        ASSERT_EQ(pending.wait_for(30s), std::future_status::ready) << testCase.name;
        EXPECT_FALSE(pending.get().has_value()) << testCase.name;
        // Compares the full list, so the cancellation must appear once and bring no further error
        // with it.
        EXPECT_EQ(
            log.lines().filter(QRegularExpression(QStringLiteral("^error "))),
            QStringList{QStringLiteral("error MLX Local extraction failed: The operation was cancelled.")})
            << testCase.name;
    }
}

// Sends the same long text twice, without and with an image, and reads back what the server
// received.
TEST_F(LocalExtractionTest, RequestCarriesTheExactPromptsTheImageOnlyWhenGivenAndTheStopStrings)
{
    const LocalModelCatalogEntry large = entry("gemma4-e4b-fast");
    // The returned path is kept because the request names the model by its snapshot folder and not
    // by its catalog id.
    const QString snapshot = FakeModelSnapshot::write(large, FakeModelSnapshot::completeFiles());
    const QString longText = textOfLength(10000);
    const CustomFilenameTemplateToken country{QUuid::createUuid(), QStringLiteral("Country"),
                                              QStringLiteral("Billing country")};
    const FieldPromptOverrides overrides{{FilenameTemplateToken::amount, QStringLiteral("The gross total")}};
    const MLXLocalExtractionService service(pool);

    {
        FakeInferenceServer fake;
        offMainThread(
            [&] { return service.extractFields(longText, std::nullopt, {country}, overrides, large.id); });
        const QJsonObject body = onlyChatBody(fake);
        EXPECT_EQ(body.value("model").toString(), snapshot);
        EXPECT_EQ(body.value("stop").toArray(), QJsonArray({"<end_of_turn>", "<turn|>"}));
        // The same number that the message about an answer cut at the token limit reports.
        EXPECT_EQ(body.value("max_tokens").toInt(), 2048);
        const QJsonArray messages = messagesOf(body);
        ASSERT_EQ(messages.size(), 2);
        EXPECT_EQ(messages[0].toObject().value("content").toString(),
                  MLXLocalExtractionService::buildSystemPrompt({country}, overrides));
        // Without an image the content is a plain string. The second half of the test expects an
        // array of parts instead.
        EXPECT_EQ(messages[1].toObject().value("content").toString(),
                  MLXLocalExtractionService::buildUserPrompt(longText, false));
    }
    // Without this the server started under the first fake could still be running when the second
    // request is made.
    pool->stopAll();
    {
        QImage page(800, 600, QImage::Format_RGB32);
        page.fill(Qt::white);
        const QString imagePath = QDir(DossioTest::testRootPath()).filePath(QStringLiteral("page.png"));
        ASSERT_TRUE(page.save(imagePath));
        FakeInferenceServer fake;
        ExtractionLog log;
        offMainThread([&] { return service.extractFields(longText, imagePath, {}, {}, large.id); });
        const QJsonArray content = messagesOf(onlyChatBody(fake))[1].toObject().value("content").toArray();
        // Fatal, because both parts are indexed next.
        ASSERT_EQ(content.size(), 2);
        EXPECT_EQ(content[0].toObject().value("text").toString(),
                  MLXLocalExtractionService::buildUserPrompt(longText, true));
        EXPECT_TRUE(content[1]
                        .toObject()
                        .value("image_url")
                        .toObject()
                        .value("url")
                        .toString()
                        .startsWith(QStringLiteral("data:image/png;base64,")));
        // 6144 is the user prompt alone: 6000 characters of text and 144 of fixed wording. The
        // system prompt, whose rules text has 1119 characters by itself, is not counted.
        EXPECT_TRUE(log.lines().contains(QStringLiteral(
            "info Sending MLX Local request id=gemma4-e4b-fast promptChars=6144 imageAttached=true")));
    }
}

// Both ways of having no usable model end before a server is launched: an id in the catalog with
// files missing, and an id the catalog does not have.
TEST_F(LocalExtractionTest, NothingStartsForAnUnknownOrIncompleteModel)
{
    FakeInferenceServer fake;
    QMap<QString, QByteArray> files = FakeModelSnapshot::completeFiles();
    // Leaves the other files in place, so the snapshot folder exists but is incomplete.
    files.remove(QStringLiteral("model.safetensors"));
    FakeModelSnapshot::write(entry("gemma4-e4b-fast"), files);
    const MLXLocalExtractionService service(pool);

    struct Case
    {
        QString id;
        QString line;
    };
    // "medium" names a tier and is not a catalog id, so it is looked up as given and not found.
    const Case cases[] = {
        {QStringLiteral("gemma4-e4b-fast"),
         QStringLiteral("error MLX Local model is not fully downloaded; skipping "
                        "model id=gemma4-e4b-fast repo=mlx-community/gemma-4-e4b-it-4bit")},
        {QStringLiteral("medium"), QStringLiteral("error MLX Local model id not found id=medium")},
    };
    for (const Case &testCase : cases) {
        ExtractionLog log;
        const std::optional<RenameSuggestion> result = offMainThread(
            [&] { return service.extractFields(QStringLiteral("text"), std::nullopt, {}, {}, testCase.id); });
        EXPECT_FALSE(result.has_value());
        // The whole log is compared: the reason for skipping is the one line written, with no line
        // about loading before or after it.
        EXPECT_EQ(log.lines(), QStringList{testCase.line});
    }
    EXPECT_TRUE(fake.starts().isEmpty());
}

// Walks the path from a PDF through the reader to the model and pins the complete log of a
// successful run.
TEST_F(LocalExtractionTest, PathChoiceLogsInOrderAndRendersThePageForTheLocalPath)
{
    FakeModelSnapshot::write(entry("qwen3-vl-4b-doc"), FakeModelSnapshot::completeFiles());
    const QString pdf = writePDF(QStringLiteral("Scanned Document 0003.pdf"));
    const ExtractionModelService service(pool);
    const QString text = QStringLiteral("Kern & Kabel\nTotal CHF 45.00");

    FakeInferenceServer fake;
    ExtractionLog log;
    DocumentReadOptions options;
    // Asks the reader to render the page for the model as well; the extraction below takes that
    // PNG.
    options.modelPage = true;
    const DocumentReadResult read = InProcessDocumentReader(nullptr).read(pdf, options, nullptr);
    ASSERT_TRUE(read.reading && !read.reading->modelPagePNG.isEmpty());
    // The settings were cleared in SetUp, so the tier alone decides the model.
    const ModelChoice choice = resolveModelChoice(Settings(), LocalModelIntelligence::medium);
    const QDir modelInput(
        QDir(*privateTemporaryFolder().path).filePath(DocumentImageRenderer::modelInputFolderName()));
    // Listed before the call, so files already in the folder are not held against this extraction.
    const QStringList before = modelInput.entryList(QDir::Files);
    const std::optional<RenameSuggestion> result = offMainThread(
        [&] { return service.extractFields(text, pdf, {}, {}, choice, read.reading->modelPagePNG); });
    ASSERT_TRUE(result.has_value());
    // The page image is gone once the extraction ended.
    for (const QString &name : modelInput.entryList(QDir::Files))
        EXPECT_TRUE(before.contains(name)) << qPrintable(name);
    EXPECT_EQ(result->fields.merchant, QStringLiteral("Fake Vendor"));
    const QStringList lines = log.lines();
    // Fatal, since the lines are indexed up to 7 below. The log was opened before the PDF was
    // read, so the count also shows that the reader wrote nothing to this channel.
    ASSERT_EQ(lines.size(), 8) << qPrintable(lines.join(u'\n'));
    // 28 is 12 for "Kern & Kabel", 1 for the line break and 15 for "Total CHF 45.00".
    EXPECT_EQ(lines[0], QStringLiteral(
                            "info Starting model extraction provider=MLX Local textChars=28 customFields=0"));
    EXPECT_EQ(
        lines[1],
        QStringLiteral("info MLX Local selected model id=qwen3-vl-4b-doc title=Medium imageAttached=true"));
    EXPECT_EQ(lines[2], QStringLiteral("info Loading MLX Local model local-only id=qwen3-vl-4b-doc "
                                       "repo=lmstudio-community/Qwen3-VL-4B-Instruct-MLX-4bit runtime=vlm"));
    EXPECT_EQ(lines[3], QStringLiteral("info Loaded MLX Local model id=qwen3-vl-4b-doc"));
    // The 28 characters of text and the 144 of fixed wording used with an image make 172.
    EXPECT_EQ(lines[4],
              QStringLiteral(
                  "info Sending MLX Local request id=qwen3-vl-4b-doc promptChars=172 imageAttached=true"));
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("info MLX Local raw response: {")));
    EXPECT_EQ(lines[6], QStringLiteral("info MLX Local parsed response result=suggestion"));
    EXPECT_EQ(lines[7], QStringLiteral("info MLX Local extraction result=suggestion"));
    // The rendered page went with the request.
    const QJsonArray content = messagesOf(onlyChatBody(fake))[1].toObject().value("content").toArray();
    // Two parts are the text and the image; without an image the content would be a string and
    // this array empty.
    EXPECT_EQ(content.size(), 2);
}

// Checks which path and model are chosen for combinations of a tier and stored settings. No
// snapshot is written, so every case ends without a suggestion and the first log lines carry the
// evidence.
TEST_F(LocalExtractionTest, TierAndStoredChoiceDecideThePath)
{
    FakeInferenceServer fake;
    const ExtractionModelService service(pool);
    // No file is written at this path. The picture reaches the extraction as the PNG bytes below.
    const QString image = QDir(DossioTest::testRootPath()).filePath(QStringLiteral("receipt.png"));
    // The picture of the receipt as the reader hands it to the model.
    QByteArray pagePNG;
    {
        QImage page(120, 200, QImage::Format_RGB32);
        page.fill(Qt::white);
        QBuffer buffer(&pagePNG);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && page.save(&buffer, "PNG"));
    }

    struct Case
    {
        const char *name;
        // Without a tier the stored settings decide; with one they are overruled.
        std::optional<LocalModelIntelligence> tier;
        std::optional<QString> storedProvider;
        std::optional<QString> storedModel;
        // Just the beginning of the log is compared. Rows that stop after the selection leave out
        // the lines about the model that is not downloaded.
        QStringList firstLines;
    };
    // In the last row the unknown id also serves as the title, as there is no catalog entry to
    // take one from. It is reported as not found instead of being replaced by the default model.
    const Case cases[] = {
        {"Small goes to the system model, unavailable here",
         LocalModelIntelligence::small,
         QStringLiteral("mlxLocal"),
         std::nullopt,
         {QStringLiteral(
              "info Starting model extraction provider=Apple Foundation Models textChars=4 customFields=0"),
          QStringLiteral("error Foundation Models unavailable on this OS/build"),
          QStringLiteral("info Foundation Models extraction result=nil")}},
        {"a tier wins over the stored provider",
         LocalModelIntelligence::xLarge,
         QStringLiteral("foundationModels"),
         std::nullopt,
         {QStringLiteral("info Starting model extraction provider=MLX Local textChars=4 customFields=0"),
          QStringLiteral(
              "info MLX Local selected model id=gemma4-26b-accurate title=X Large imageAttached=true")}},
        {"stored system model reads as local here",
         std::nullopt,
         QStringLiteral("foundationModels"),
         QStringLiteral("gemma4-e4b-fast"),
         {QStringLiteral("info Starting model extraction provider=MLX Local textChars=4 customFields=0"),
          QStringLiteral("info MLX Local selected model id=gemma4-e4b-fast title=Large imageAttached=true")}},
        {"nothing stored gives the default model",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {QStringLiteral("info Starting model extraction provider=MLX Local textChars=4 customFields=0"),
          QStringLiteral(
              "info MLX Local selected model id=qwen3-vl-4b-doc title=Medium imageAttached=true")}},
        {"a stored id the catalog lacks is passed on",
         std::nullopt,
         QStringLiteral("mlxLocal"),
         QStringLiteral("retired-model"),
         {QStringLiteral("info Starting model extraction provider=MLX Local textChars=4 customFields=0"),
          QStringLiteral(
              "info MLX Local selected model id=retired-model title=retired-model imageAttached=true"),
          QStringLiteral("error MLX Local model id not found id=retired-model"),
          QStringLiteral("info MLX Local extraction result=nil")}},
    };
    for (const Case &testCase : cases) {
        // Removes the choice stored by the previous case, which would otherwise count as stored in
        // the rows that set nothing.
        QSettings().clear();
        Settings settings;
        if (testCase.storedProvider)
            settings.setValue(Settings::localModelProvider, *testCase.storedProvider);
        if (testCase.storedModel)
            settings.setValue(Settings::activeMLXLocalModelID, *testCase.storedModel);
        // The store resolves the choice on the main thread when the run starts.
        const ModelChoice choice = resolveModelChoice(settings, testCase.tier);
        ExtractionLog log;
        const std::optional<RenameSuggestion> result = offMainThread(
            [&] { return service.extractFields(QStringLiteral("text"), image, {}, {}, choice, pagePNG); });
        EXPECT_FALSE(result.has_value()) << testCase.name;
        // If fewer lines were logged than expected, mid() returns those there are and the
        // comparison fails.
        EXPECT_EQ(log.lines().mid(0, testCase.firstLines.size()), testCase.firstLines) << testCase.name;
    }
    // No model is downloaded: no server was ever started.
    EXPECT_TRUE(fake.starts().isEmpty());
}

// A missing page image does not stop the extraction: the text is sent alone and the prompt says
// that no image is attached.
TEST_F(LocalExtractionTest, PDFWithoutPageImageGoesOnWithoutAnImage)
{
    FakeModelSnapshot::write(entry("qwen3-vl-4b-doc"), FakeModelSnapshot::completeFiles());
    // A PDF whose page the reader could not render.
    const QString broken = QDir(DossioTest::testRootPath()).filePath(QStringLiteral("poster.PDF"));

    FakeInferenceServer fake;
    ExtractionLog log;
    const ExtractionModelService service(pool);
    // The PNG argument is left out, which stands for a page that was not rendered. The PDF itself
    // is never created, so the result cannot depend on opening it.
    const std::optional<RenameSuggestion> result = offMainThread([&] {
        return service.extractFields(
            QStringLiteral("text"), broken, {}, {},
            ModelChoice{LocalModelIntelligence::medium, QStringLiteral("qwen3-vl-4b-doc")});
    });
    EXPECT_TRUE(result.has_value());
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("info MLX Local selected model id=qwen3-vl-4b-doc title=Medium imageAttached=false")));
    const QJsonArray messages = messagesOf(onlyChatBody(fake));
    // A plain string equal to the prompt built with `false` shows that neither an image part nor
    // the sentence about an attached image was sent.
    EXPECT_EQ(messages[1].toObject().value("content").toString(),
              MLXLocalExtractionService::buildUserPrompt(QStringLiteral("text"), false));
}
