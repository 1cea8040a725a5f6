/*
 * Loads models from fake snapshots on disk through a server pool that launches a fake inference
 * server, and checks what is started, reported or refused. A test usually writes snapshot files,
 * creates the fake server, loads on a separate thread and then reads the recorded starts and
 * requests. The fixture gives each test its own pool with short idle and polling times, and clears
 * the snapshots of the whole catalog before and after. The last test needs neither pool nor
 * snapshot and only reads an environment variable.
 */
#include "Models/MLXModelContainer.h"

#include "FakeInferenceServer.h"
#include "FakeModelSnapshot.h"
#include "TestTime.h"

#include <QJsonArray>
#include <QMutex>
#include <QTcpServer>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using DossioTest::FakeInferenceServer;
using DossioTest::FakeModelSnapshot;

namespace {

// The lookup result is dereferenced unchecked, so id must name a catalog entry. The caller gets
// its own copy and may change it, as the repository ID test does.
LocalModelCatalogEntry entry(const char *id)
{
    return *LocalModelCatalogEntry::catalogEntryWithID(QString::fromLatin1(id));
}

// Runs the load on a fresh thread and joins it at once, so the result captured by reference is
// complete when it is read. The calling thread is blocked meanwhile and its event loop does not
// run. The fixed false asks for a load without downloading.
ContainerLoadResult loadOffMainThread(const std::shared_ptr<InferenceServerPool> &pool,
                                      const LocalModelCatalogEntry &model,
                                      const MLXLocalModelRuntime::ModelProgressHandler &progress = {})
{
    ContainerLoadResult result;
    std::thread([&] { result = MLXLocalModelRuntime::loadContainer(pool, model, false, progress); }).join();
    return result;
}

class ContainerLoadingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so a fake server that was not built shows
        // up here and not as a confusing load error.
        ASSERT_TRUE(QFile::exists(FakeInferenceServer::executablePath()));
        InferenceServerSettings settings;
        settings.startupTimeout = DossioTest::scaled(1min);
        settings.requestTimeout = DossioTest::scaled(1min);
        // An unused server goes away after a fifth of a second. A test that needs it to outlive
        // one load must raise this first, as the warm-up test does.
        settings.idleShutdownDelay = 200ms;
        settings.healthPollInterval = 50ms;
        pool->setSettings(settings);
        // A snapshot left by an earlier run would make a model count as downloaded, so the catalog
        // is cleared before the test as well as after it.
        for (const LocalModelCatalogEntry &model : LocalModelCatalogEntry::catalog())
            FakeModelSnapshot::remove(model);
    }
    void TearDown() override
    {
        // Servers are started on a snapshot path, so they are shut down before those files are
        // removed.
        pool->shutdown();
        for (const LocalModelCatalogEntry &model : LocalModelCatalogEntry::catalog())
            FakeModelSnapshot::remove(model);
    }

    const std::shared_ptr<InferenceServerPool> pool = std::make_shared<InferenceServerPool>();
};

} // namespace

// Covers two ways of not being downloaded: one model has no files at all, the other has all but
// its weights file. Both must give the same error case, with no process started and no server left
// in the pool.
TEST_F(ContainerLoadingTest, ModelNotOnDiskFailsBeforeAnythingStarts)
{
    FakeInferenceServer fake;
    QMap<QString, QByteArray> missingWeights = FakeModelSnapshot::completeFiles();
    missingWeights.remove(QStringLiteral("model.safetensors"));
    FakeModelSnapshot::write(entry("gemma4-e4b-fast"), missingWeights);

    struct Case
    {
        const char *id;
        const char *message;
    };
    const Case cases[] = {
        {"qwen3-vl-4b-doc", "Medium is not fully downloaded. Use Download first."},
        {"gemma4-e4b-fast", "Large is not fully downloaded. Use Download first."},
    };
    for (const Case &testCase : cases) {
        const ContainerLoadResult result = loadOffMainThread(pool, entry(testCase.id));
        EXPECT_FALSE(result.container.has_value());
        ASSERT_TRUE(result.failure.has_value());
        ASSERT_TRUE(result.failure->runtimeError().has_value());
        EXPECT_EQ(result.failure->runtimeError()->errorCase(),
                  MLXLocalModelRuntimeError::Case::modelNotDownloaded);
        EXPECT_EQ(result.failure->localizedDescription(), QString::fromLatin1(testCase.message));
    }
    EXPECT_TRUE(fake.starts().isEmpty());
    EXPECT_EQ(pool->serverCount(), 0);
}

TEST_F(ContainerLoadingTest, CompleteSnapshotStartsTheServerOnItAndAnswersWithTheStopStrings)
{
    FakeInferenceServer fake;
    const LocalModelCatalogEntry large = entry("gemma4-e4b-fast");
    const QString snapshot = FakeModelSnapshot::write(large, FakeModelSnapshot::completeFiles());

    // The progress handler is called from the load and not from the test's thread, so the list is
    // filled under a lock.
    QMutex mutex;
    QList<MLXLocalModelRuntime::ModelProgress> reports;
    const ContainerLoadResult result =
        loadOffMainThread(pool, large, [&](const MLXLocalModelRuntime::ModelProgress &p) {
            QMutexLocker locker(&mutex);
            reports.append(p);
        });
    // The streamed message is evaluated only when the assertion fails, so the failure is not
    // dereferenced after a good load.
    ASSERT_TRUE(result.container.has_value()) << qPrintable(result.failure->localizedDescription());
    EXPECT_EQ(result.container->snapshotPath(), snapshot);
    // The same set of files gives the medium model no stop strings in a later test, so the list
    // depends on the model and not on the snapshot.
    EXPECT_EQ(result.container->stopStrings(), QStringList({"<end_of_turn>", "<turn|>"}));

    const QList<QJsonObject> starts = fake.starts();
    ASSERT_EQ(starts.size(), 1);
    const QJsonArray arguments = starts[0].value("arguments").toArray();
    // The six arguments form three option and value pairs. The pair at positions 2 and 3 is
    // counted but not compared.
    ASSERT_EQ(arguments.size(), 6);
    EXPECT_EQ(arguments[0].toString(), "--host");
    EXPECT_EQ(arguments[1].toString(), "127.0.0.1");
    EXPECT_EQ(arguments[4].toString(), "--model");
    EXPECT_EQ(arguments[5].toString(), snapshot);

    // A load from disk reports twice: once with nothing done and once with everything done.
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0].completedUnitCount, 0);
    EXPECT_GT(reports[0].totalUnitCount, 16);
    EXPECT_EQ(reports[1].completedUnitCount, reports[1].totalUnitCount);

    ChatCompletionResult answer;
    std::thread([&] {
        // Answering blocks like loading does, so it also runs on its own thread, joined before the
        // answer is read.
        answer = result.container->respond(QStringLiteral("rules"), QStringLiteral("text"), std::nullopt);
    }).join();
    ASSERT_TRUE(answer.answer.has_value());
    const QList<QJsonObject> chats = fake.requests(QStringLiteral("/v1/chat/completions"));
    ASSERT_EQ(chats.size(), 1);
    // The container's stop strings must reach the request body without the caller of respond()
    // passing them.
    EXPECT_EQ(chats[0].value("body").toObject().value("stop").toArray(),
              QJsonArray({"<end_of_turn>", "<turn|>"}));
}

TEST_F(ContainerLoadingTest, LoadingFromLocalFilesMakesNoHubRequest)
{
    QTcpServer hub;
    // Port 0 lets the system pick a free one, which then goes into the endpoint variable.
    ASSERT_TRUE(hub.listen(QHostAddress::LocalHost, 0));
    const QByteArray savedHub = qgetenv("DOSSIO_HUB_ENDPOINT");
    qputenv("DOSSIO_HUB_ENDPOINT", "http://127.0.0.1:" + QByteArray::number(hub.serverPort()));
    FakeInferenceServer fake;
    FakeModelSnapshot::write(entry("qwen3-vl-4b-doc"), FakeModelSnapshot::completeFiles());

    const ContainerLoadResult loaded = loadOffMainThread(pool, entry("qwen3-vl-4b-doc"));
    const ContainerLoadResult missing = loadOffMainThread(pool, entry("gemma4-e4b-fast"));
    // These are EXPECT and not ASSERT because a fatal check would return before the variable is
    // restored, and later tests in the process would use the wrong endpoint. One load succeeds and
    // one fails, so both outcomes are covered.
    EXPECT_TRUE(loaded.container.has_value());
    EXPECT_TRUE(missing.failure.has_value());
    // Both loads have returned, so a request either made would be waiting to be taken already.
    EXPECT_FALSE(hub.waitForNewConnection(0));
    // A null saved value means the variable was not set, so it is removed again and not set to an
    // empty string.
    if (savedHub.isNull())
        qunsetenv("DOSSIO_HUB_ENDPOINT");
    else
        qputenv("DOSSIO_HUB_ENDPOINT", savedHub);
}

// Two commits of one model lie side by side: 1111... with all files and 2222... with only
// config.json. The load must give the path of the first, although the second was written later.
TEST_F(ContainerLoadingTest, MainPointingAtAnUnfinishedCommitLoadsTheCompleteOne)
{
    FakeInferenceServer fake;
    const LocalModelCatalogEntry medium = entry("qwen3-vl-4b-doc");
    const QString complete =
        FakeModelSnapshot::write(medium, FakeModelSnapshot::completeFiles(),
                                 QStringLiteral("1111111111111111111111111111111111111111"), false);
    FakeModelSnapshot::write(medium, {{QStringLiteral("config.json"), "{}"}},
                             QStringLiteral("2222222222222222222222222222222222222222"), true);

    const ContainerLoadResult result = loadOffMainThread(pool, medium);
    ASSERT_TRUE(result.container.has_value()) << qPrintable(result.failure->localizedDescription());
    EXPECT_EQ(result.container->snapshotPath(), complete);
    EXPECT_TRUE(result.container->stopStrings().isEmpty());
}

TEST_F(ContainerLoadingTest, TokenizerChecksRunBeforeAnyServerStarts)
{
    const LocalModelCatalogEntry medium = entry("qwen3-vl-4b-doc");
    struct Case
    {
        const char *name;
        QMap<QString, QByteArray> changes; // an empty value removes the file
        // No message means the load must succeed. Otherwise this is the start of the expected
        // text, since a parser's own wording may follow it.
        std::optional<QString> message;
    };
    // The template may come from any of three files, so the cases for the other two first remove
    // chat_template.jinja. A template of one space counts as none. The last two cases keep the
    // template and spoil tokenizer.json: once cut off in the middle, once valid JSON of the wrong
    // type.
    const Case cases[] = {
        {"template file", {}, std::nullopt},
        {"template in tokenizer_config.json",
         {{QStringLiteral("chat_template.jinja"), {}},
          {QStringLiteral("tokenizer_config.json"), R"({"chat_template":"{{ messages }}"})"}},
         std::nullopt},
        {"template in chat_template.json",
         {{QStringLiteral("chat_template.jinja"), {}},
          {QStringLiteral("chat_template.json"), R"({"chat_template":"{{ messages }}"})"}},
         std::nullopt},
        {"no template",
         {{QStringLiteral("chat_template.jinja"), {}}},
         QStringLiteral("Medium has no chat template.")},
        {"empty template",
         {{QStringLiteral("chat_template.jinja"), {}},
          {QStringLiteral("tokenizer_config.json"), R"({"chat_template":" "})"}},
         QStringLiteral("Medium has no chat template.")},
        {"tokenizer not JSON",
         {{QStringLiteral("tokenizer.json"), "{\"version\":"}},
         QStringLiteral("The tokenizer of Medium could not be read: ")},
        {"tokenizer an array",
         {{QStringLiteral("tokenizer.json"), "[1,2]"}},
         QStringLiteral("The tokenizer of Medium could not be read: not a JSON object")},
    };
    for (const Case &testCase : cases) {
        // Each case has its own fake, so the starts checked at the end belong to that case alone.
        FakeInferenceServer fake;
        // The old snapshot is removed first; otherwise a file that this case leaves out would
        // still be there from the case before.
        FakeModelSnapshot::remove(medium);
        QMap<QString, QByteArray> files = FakeModelSnapshot::completeFiles();
        // Lays the changes over the complete set. For "no template" that drops chat_template.jinja
        // and leaves the other files as they are.
        for (auto it = testCase.changes.cbegin(); it != testCase.changes.cend(); ++it)
            if (it.value().isEmpty())
                files.remove(it.key());
            else
                files.insert(it.key(), it.value());
        FakeModelSnapshot::write(medium, files);

        const ContainerLoadResult result = loadOffMainThread(pool, medium);
        if (!testCase.message) {
            EXPECT_TRUE(result.container.has_value()) << testCase.name;
            continue;
        }
        EXPECT_FALSE(result.container.has_value()) << testCase.name;
        ASSERT_TRUE(result.failure.has_value()) << testCase.name;
        EXPECT_EQ(result.failure->source(), ModelRuntimeFailure::Source::tokenizer) << testCase.name;
        EXPECT_TRUE(result.failure->localizedDescription().startsWith(*testCase.message))
            << testCase.name << ": " << qPrintable(result.failure->localizedDescription());
        EXPECT_TRUE(fake.starts().isEmpty()) << testCase.name;
    }
}

// The future holds a failure or, after success, an empty optional. The first warm-up runs before
// any files exist and must fail; the second must leave one server running that the later load uses
// again.
TEST_F(ContainerLoadingTest, WarmUpLoadsOnItsOwnThreadAndLeavesTheServerUpForTheNextLoad)
{
    FakeInferenceServer fake;
    const LocalModelCatalogEntry medium = entry("qwen3-vl-4b-doc");
    QThreadPool threads;

    QFuture<std::optional<ModelRuntimeFailure>> missing =
        MLXLocalModelRuntime::warmContainer(threads, pool, medium, {});
    missing.waitForFinished();
    ASSERT_TRUE(missing.result().has_value());
    EXPECT_EQ(missing.result()->localizedDescription(),
              QStringLiteral("Medium is not fully downloaded. Use Download first."));

    InferenceServerSettings settings = pool->settings();
    // With the fixture's 200 ms the server could stop between the warm-up and the next load, and a
    // second start would then be counted.
    settings.idleShutdownDelay = 2min;
    pool->setSettings(settings);
    FakeModelSnapshot::write(medium, FakeModelSnapshot::completeFiles());
    QFuture<std::optional<ModelRuntimeFailure>> warmed =
        MLXLocalModelRuntime::warmContainer(threads, pool, medium, {});
    warmed.waitForFinished();
    EXPECT_FALSE(warmed.result().has_value());
    EXPECT_EQ(pool->serverCount(), 1);

    const ContainerLoadResult later = loadOffMainThread(pool, medium);
    ASSERT_TRUE(later.container.has_value());
    // Still one start after the warm-up and the load, so the load joined the running server.
    EXPECT_EQ(fake.starts().size(), 1);
}

// The ID has no slash between owner and name, so it is refused with a message that quotes it. The
// load is called directly because the helper above passes false for downloading.
TEST_F(ContainerLoadingTest, DownloadingLoadRefusesAnUnparsableRepositoryBeforeAnyRequest)
{
    LocalModelCatalogEntry broken = entry("qwen3-vl-4b-doc");
    broken.repositoryID = QStringLiteral("no-slash");
    ContainerLoadResult result;
    std::thread([&] { result = MLXLocalModelRuntime::loadContainer(pool, broken, true, {}); }).join();
    ASSERT_TRUE(result.failure.has_value());
    EXPECT_EQ(result.failure->localizedDescription(),
              QStringLiteral("Invalid Hugging Face repository ID: no-slash"));
}

TEST(InferenceServerCommand, SplitLikeACommandLineWithTheDefaultWhenUnset)
{
    const QByteArray saved = qgetenv("DOSSIO_MLX_SERVER_COMMAND");
    // The quotes group the last word and are then dropped, so three arguments come out.
    qputenv("DOSSIO_MLX_SERVER_COMMAND", "python3 -m \"mlx_vlm.server\"");
    EXPECT_EQ(MLXLocalModelRuntime::inferenceServerCommand(),
              QStringList({"python3", "-m", "mlx_vlm.server"}));
    qunsetenv("DOSSIO_MLX_SERVER_COMMAND");
    EXPECT_EQ(MLXLocalModelRuntime::inferenceServerCommand(), QStringList({"mlx_vlm.server"}));
    // The variable is already unset at this point, so only a value that existed before has to be
    // put back.
    if (!saved.isNull())
        qputenv("DOSSIO_MLX_SERVER_COMMAND", saved);
}
