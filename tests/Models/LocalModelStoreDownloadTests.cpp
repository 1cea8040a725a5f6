/*
 * Drives LocalModelStore through whole downloads from a fake hub and checks the status messages,
 * errors and model sets it reports. The fixture publishes three small files, makes the fake the
 * hub endpoint and records each change of the status line. A test then alters the files or scripts
 * replies, starts a download and waits until the model is no longer busy. Waiting runs the Qt
 * event loop, so results are read only after it.
 */
#include "FakeModelHub.h"
#include "LocalModelStoreFixture.h"
#include "TestTime.h"

#include <QFileInfo>
#include <QTest>

namespace {

using DossioTest::LocalModelStoreTest;
using DossioTest::medium;
using DossioTest::repositoryFolder;

// The store with the real downloader against the loopback hub.
class LocalModelStoreDownloadTest : public LocalModelStoreTest
{
protected:
    // The base fixture runs first, and the hub is filled and made the endpoint before the store
    // exists, so no download can start without it.
    void SetUp() override
    {
        LocalModelStoreTest::SetUp();
        m_hub.repository = medium().repositoryID.toUtf8();
        m_hub.files[QStringLiteral("config.json")] = {R"({"model_type":"qwen3_vl"})"};
        m_hub.files[QStringLiteral("tokenizer.json")] = {R"({"version":"1.0"})"};
        m_hub.files[QStringLiteral("model.safetensors")] = {QByteArray(2 * 1024 * 1024, 'm'), true};
        m_hub.useAsHubEndpoint();
        m_store = std::make_unique<LocalModelStore>(settings, LocalModelStore::defaultDownloader(),
                                                    m_warmUps.runner());
        m_store->setMinimumDownloadDuration(std::chrono::milliseconds(0));
        // The signal does not say which model changed, so this model's message is looked up and
        // kept only if it differs from the last one. A removed message is recorded as an empty
        // string.
        QObject::connect(m_store.get(), &LocalModelStore::activityMessagesChanged, m_store.get(), [this] {
            const QString message = m_store->activityMessages().value(medium().id);
            if (m_messages.isEmpty() || m_messages.last() != message)
                m_messages.append(message);
        });
    }

    // Runs one download to its end, whether it succeeds or fails. The wait relies on the model
    // being marked busy before downloadModel returns; otherwise it would end at once.
    void download()
    {
        // Limits the history to this run, which matters to tests that download twice.
        m_messages.clear();
        m_store->downloadModel(medium());
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_store->busyModelIDs().contains(medium().id); },
                                    DossioTest::resultWaitMs()));
    }

    // Declared before the store and so destroyed after it: the hub outlives the store that
    // downloads from it.
    DossioTest::FakeModelHub m_hub;
    std::unique_ptr<LocalModelStore> m_store;
    QStringList m_messages;
};

TEST_F(LocalModelStoreDownloadTest, DownloadsAndShowsItsProgress)
{
    download();
    EXPECT_FALSE(m_store->lastError().has_value()) << m_store->lastError().value_or(QString()).toStdString();
    EXPECT_TRUE(m_store->installedModelIDs().contains(medium().id));
    // Guards the reads of first() and last() below, which need a non-empty list.
    ASSERT_GE(m_messages.size(), 3);
    EXPECT_EQ(m_messages.first(), QStringLiteral("Preparing download..."));
    EXPECT_EQ(m_messages.value(1).left(12), QStringLiteral("Downloading "));
    // Sizes are shown in decimal units: 2 * 1024 * 1024 is 2097152 bytes, and the two JSON files
    // add 42, giving 2.1 MB.
    EXPECT_TRUE(m_messages.contains(QStringLiteral("Downloading 2.1 MB of 2.1 MB")))
        << m_messages.join(" | ").toStdString();
    EXPECT_EQ(m_messages.last(), QStringLiteral("Downloaded"));
    // The weights alone are exactly 2 MiB, so the strict comparison requires the other files to be
    // counted too.
    EXPECT_GT(m_store->installedModelSizes().value(medium().id), 2 * 1024 * 1024);
}

// With a file already stored, the status line offers to resume, while the HTTP error stays in
// lastError.
TEST_F(LocalModelStoreDownloadTest, FailureAfterAStoredFileIsIncomplete)
{
    m_hub.getScripts[QStringLiteral("tokenizer.json")] = {
        {DossioTest::FakeModelHub::GetScript::Kind::status, 404}};
    download();
    EXPECT_EQ(m_store->lastError(), QStringLiteral("Download failed for tokenizer.json with HTTP 404."));
    EXPECT_EQ(m_messages.last(), QStringLiteral("Incomplete. Resume to continue."));
    EXPECT_TRUE(m_store->partialModelIDs().contains(medium().id));
    // The scripted 404 answers one request only, so this second run gets the real file and
    // completes.
    download();
    EXPECT_EQ(m_messages.last(), QStringLiteral("Downloaded"));
}

// With nothing stored there is nothing to resume, so the status line carries the error itself
// after "Failed: ".
TEST_F(LocalModelStoreDownloadTest, FailureBeforeAnyStoredFileShowsTheError)
{
    m_hub.getScripts[QStringLiteral("config.json")] = {
        {DossioTest::FakeModelHub::GetScript::Kind::status, 500}};
    download();
    EXPECT_EQ(m_messages.last(), QStringLiteral("Failed: Download failed for config.json with HTTP 500."));
}

// Every offered file arrives, yet the model does not count as installed without a tokenizer. The
// error names the model by its tier title, "Medium".
TEST_F(LocalModelStoreDownloadTest, RepositoryWithoutTokenizerNeverCompletes)
{
    m_hub.files.remove(QStringLiteral("tokenizer.json"));
    download();
    EXPECT_EQ(m_store->lastError(), QStringLiteral("Medium download did not finish. Resume the download."));
    EXPECT_EQ(m_messages.last(), QStringLiteral("Incomplete. Resume to continue."));
}

TEST_F(LocalModelStoreDownloadTest, TwoStoresDoNotDownloadOneRepositoryAtOnce)
{
    // 48 MiB instead of 2 keeps the first download running while the second store tries to start.
    m_hub.files[QStringLiteral("model.safetensors")] = {QByteArray(48 * 1024 * 1024, 'm'), true};
    // A separate store has its own busy set, so only the lock file on disk can tell it about the
    // other download.
    LocalModelStore onboarding(settings, LocalModelStore::defaultDownloader(), m_warmUps.runner());
    m_store->downloadModel(medium());
    // The first run holds the repository's lock from its start; wait until it has taken it.
    const QString lock = MLXLocalModelRuntime::modelsRootDirectory() + QStringLiteral("/.locks/") +
                         HubRepository::parse(medium().repositoryID)->folderName() +
                         QStringLiteral(".download.lock");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(lock); }, DossioTest::resultWaitMs()));
    onboarding.downloadModel(medium());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return onboarding.busyModelIDs().isEmpty(); }, DossioTest::resultWaitMs()));
    EXPECT_EQ(onboarding.lastError(),
              QStringLiteral("%1 is already being downloaded. Wait for that download to finish.")
                  .arg(medium().repositoryID));
    // The refused attempt must not disturb the first download, which still has to finish without
    // an error.
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return m_store->busyModelIDs().isEmpty(); }, DossioTest::resultWaitMs()));
    EXPECT_FALSE(m_store->lastError().has_value());
}

// A partial file whose range the hub refuses (416) or ignores (200) is fetched again from its
// start; the status line shows the byte counts as soon as that transfer delivers bytes, not only
// once it has passed what was on disk before.
TEST_F(LocalModelStoreDownloadTest, AfterARefusedRangeTheCountsShowWithTheFirstNewBytes)
{
    using Script = DossioTest::FakeModelHub::GetScript;
    // Far less than the partial file holds: 262144 new bytes against 1572864 on disk. A count that
    // waited to pass the old size would never show before the stall.
    constexpr qint64 delivered = 256 * 1024;
    const QByteArray weights = m_hub.files[QStringLiteral("model.safetensors")].content;
    // The weights come first, so no other file brings new bytes before them.
    m_hub.files.remove(QStringLiteral("config.json"));
    const struct
    {
        const char *name;
        // Replies are used in order. A refused range takes two requests, the 416 and the fresh
        // one; an ignored range is answered in full by the first.
        QList<Script> scripts;
    } cases[] = {
        {"range refused", {{Script::Kind::status, 416}, {Script::Kind::stallAfter, delivered}}},
        {"range ignored", {{Script::Kind::ignoreRangeAndStallAfter, delivered}}},
    };
    for (const auto &c : cases) {
        // Each case starts from an empty models folder, so nothing stored by the previous one is
        // reused.
        QDir(MLXLocalModelRuntime::modelsRootDirectory()).removeRecursively();
        // Partial files are named after the ETag, so the name must match what the hub reports for
        // the weights.
        const QString partial = repositoryFolder(medium()) + QStringLiteral("/blobs/") +
                                QString::fromLatin1(m_hub.etagOf(QStringLiteral("model.safetensors"))) +
                                QStringLiteral(".incomplete");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(partial).path()));
        QFile file(partial);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(weights.left(weights.size() * 3 / 4));
        file.close();
        m_hub.getScripts[QStringLiteral("model.safetensors")] = c.scripts;
        // The partial file was written behind the store's back; rereading the disk lets it report
        // a resume.
        m_store->refreshInstalledModels();
        m_messages.clear();

        m_store->downloadModel(medium());
        EXPECT_EQ(m_store->activityMessages().value(medium().id), QStringLiteral("Resuming download..."))
            << c.name;
        // From here the hub sends nothing more, so the message awaited next can come only from the
        // bytes already delivered.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return m_hub.stalledTransferCount() == 1; }, DossioTest::resultWaitMs()))
            << c.name;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return m_store->activityMessages()
                    .value(medium().id)
                    .startsWith(QStringLiteral("Downloading "));
            },
            DossioTest::resultWaitMs()))
            << c.name << ": " << m_messages.join(QStringLiteral(" | ")).toStdString();
        // Ends the held transfer so that the model stops being busy before the next case; how this
        // download ends is not checked.
        m_hub.closeStalledTransfers();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_store->busyModelIDs().contains(medium().id); },
                                    DossioTest::resultWaitMs()))
            << c.name;
    }
}

// An ID without a slash is rejected locally, and the empty request list proves that the hub was
// not contacted.
TEST_F(LocalModelStoreDownloadTest, InvalidRepositoryFailsBeforeAnyRequest)
{
    LocalModelCatalogEntry broken = medium();
    broken.repositoryID = QStringLiteral("no-slash");
    m_store->downloadModel(broken);
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return m_store->busyModelIDs().isEmpty(); }, DossioTest::resultWaitMs()));
    EXPECT_EQ(m_store->lastError(), QStringLiteral("Invalid Hugging Face repository ID: no-slash"));
    EXPECT_TRUE(m_hub.hubRequests().isEmpty());
}

} // namespace
