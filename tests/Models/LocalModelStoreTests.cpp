/*
 * Drives the local model store through its public calls and compares its state, its status lines
 * and the stored settings with fixed expectations. The fixture hands the store runners that only
 * record each call, so a test starts a task, sends progress through the recorded handler and ends
 * the task itself. Reports and endings reach the store as posted events, so settle() has to run
 * between sending one and checking its effect. Model files are small snapshots written under the
 * models folder; they decide what counts as installed, partial or absent. Two tests without the
 * fixture cover the store's static text and count helpers.
 */
#include "FakeModelHub.h"
#include "FileSizeLimit.h"
#include "LocalModelStoreFixture.h"
#include "TestTime.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

namespace {

using DossioTest::large;
using DossioTest::LocalModelStoreTest;
using DossioTest::medium;
using DossioTest::repositoryFolder;
using DossioTest::settle;
using DossioTest::writeSnapshot;
using MLXLocalModelRuntime::ModelProgress;
using MLXLocalModelRuntime::ModelProgressHandler;
using Result = std::optional<ModelRuntimeFailure>;

// Calls the two static readers without building a store. The provider depends on the stored text
// and on whether the system model is available, while the model id is passed on as stored.
TEST_F(LocalModelStoreTest, ReadersFollowTheStoredChoice)
{
    const struct
    {
        // An empty optional means the key is absent, which is not the same as a key holding some
        // text.
        std::optional<const char *> stored;
        bool systemModel;
        LocalModelProviderKind expected;
    } cases[] = {
        {std::nullopt, false, LocalModelProviderKind::mlxLocal},
        {std::nullopt, true, LocalModelProviderKind::foundationModels},
        {"foundationModels", false, LocalModelProviderKind::mlxLocal},
        {"foundationModels", true, LocalModelProviderKind::foundationModels},
        {"mlxLocal", true, LocalModelProviderKind::mlxLocal},
        {"somethingElse", false, LocalModelProviderKind::mlxLocal},
    };
    for (const auto &c : cases) {
        // Each row starts from empty settings, so a row without a stored value can't read what
        // another row left.
        QSettings().clear();
        if (c.stored)
            QSettings().setValue(QStringLiteral("localModelProvider"), QString::fromLatin1(*c.stored));
        // Availability can overrule the stored text: "foundationModels" gives mlxLocal when the
        // flag is false. A stored "mlxLocal" wins even when the system model is there.
        EXPECT_EQ(LocalModelStore::initialProvider(settings, c.systemModel), c.expected)
            << c.stored.value_or("none");
    }
    QSettings().clear();
    EXPECT_EQ(LocalModelStore::initialActiveModelID(settings), QStringLiteral("qwen3-vl-4b-doc"));
    // The reader doesn't check the id against the catalog, so an unknown one comes back unchanged.
    // Callers have to cope with an id that has no entry.
    QSettings().setValue(QStringLiteral("activeMLXLocalModelID"), QStringLiteral("not-in-catalog"));
    EXPECT_EQ(LocalModelStore::initialActiveModelID(settings), QStringLiteral("not-in-catalog"));
}

// Defaults live in memory until something is assigned. An assignment then writes its key even if
// the value is the one already held.
TEST_F(LocalModelStoreTest, ConstructionWritesNothingAndAssignmentsAlwaysWrite)
{
    auto store = makeStore();
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
    EXPECT_EQ(store->activeProvider(), LocalModelProviderKind::mlxLocal);
    EXPECT_EQ(store->activeModelID(), QStringLiteral("qwen3-vl-4b-doc"));
    EXPECT_EQ(store->catalog(), LocalModelCatalogEntry::catalog());

    // No key exists yet, so assigning the current id must create it. A setter that returned early
    // on an equal value would fail here.
    store->setActiveModelID(store->activeModelID());
    EXPECT_EQ(QSettings().value(QStringLiteral("activeMLXLocalModelID")).toString(),
              QStringLiteral("qwen3-vl-4b-doc"));

    // Choosing a model stores two keys, because picking a local model also makes the local runtime
    // the provider.
    store->selectModel(large());
    EXPECT_EQ(QSettings().value(QStringLiteral("localModelProvider")).toString(), QStringLiteral("mlxLocal"));
    EXPECT_EQ(QSettings().value(QStringLiteral("activeMLXLocalModelID")).toString(),
              QStringLiteral("gemma4-e4b-fast"));
}

// The handler reads the value back through a separate QSettings while the signal is being
// delivered. An announcement sent before the write would record the old or an empty value.
TEST_F(LocalModelStoreTest, ChangedKeysAreAnnouncedAfterTheWrite)
{
    auto store = makeStore();
    QStringList written;
    QObject::connect(&settings, &Settings::changed, [&](const QString &key) {
        written.append(key + QLatin1Char('=') + QSettings().value(key).toString());
    });
    // The expected list also fixes the order: the provider is announced first, then the model id.
    store->selectModel(large());
    EXPECT_EQ(written, QStringList({QStringLiteral("localModelProvider=mlxLocal"),
                                    QStringLiteral("activeMLXLocalModelID=gemma4-e4b-fast")}));
}

// Writes through the shared Settings object, as another part of the program would, and expects the
// store to take over the value and emit its own signal once.
TEST_F(LocalModelStoreTest, FollowsAChoiceStoredElsewhereAsItWouldReadItAtLaunch)
{
    // The fixture's callback reads this field at each call, so changing it later also affects a
    // store that already exists.
    systemModelAvailable = true;
    auto store = makeStore();
    // Starting from the local runtime and the large model makes both outside writes below real
    // changes. The spies are created afterwards, so they don't count this selection.
    store->selectModel(large());
    QSignalSpy providers(store.get(), &LocalModelStore::activeProviderChanged);
    QSignalSpy models(store.get(), &LocalModelStore::activeModelIDChanged);

    // Onboarding chooses the system model.
    settings.setValue(Settings::localModelProvider, QStringLiteral("foundationModels"));
    EXPECT_EQ(store->activeProvider(), LocalModelProviderKind::foundationModels);
    EXPECT_EQ(providers.size(), 1);
    settings.setValue(Settings::activeMLXLocalModelID, QStringLiteral("qwen3-vl-4b-doc"));
    EXPECT_EQ(store->activeModelID(), QStringLiteral("qwen3-vl-4b-doc"));
    EXPECT_EQ(models.size(), 1);

    // Without the system model, its stored choice reads as the local runtime, which it is already.
    systemModelAvailable = false;
    // Puts both the store and the stored key back to the local runtime. Writing "foundationModels"
    // below is then a change of the key but not of the provider it resolves to.
    store->setActiveProvider(LocalModelProviderKind::mlxLocal);
    // The call above moved the provider away from the system model, so its signal has to be
    // dropped before the check for silence.
    providers.clear();
    settings.setValue(Settings::localModelProvider, QStringLiteral("foundationModels"));
    EXPECT_EQ(store->activeProvider(), LocalModelProviderKind::mlxLocal);
    EXPECT_TRUE(providers.isEmpty());
}

// The small tier means the system model when it is available and the medium catalog entry
// otherwise.
TEST_F(LocalModelStoreTest, SmallTierFallsBackToMediumWithoutTheSystemModel)
{
    auto store = makeStore();
    store->selectModel(large());
    store->selectIntelligence(LocalModelIntelligence::small);
    EXPECT_EQ(store->activeProvider(), LocalModelProviderKind::mlxLocal);
    EXPECT_EQ(QSettings().value(QStringLiteral("activeMLXLocalModelID")).toString(),
              QStringLiteral("qwen3-vl-4b-doc"));

    systemModelAvailable = true;
    // Gives the store an id that is neither the default nor medium, so it shows below that
    // choosing the system model leaves the id alone.
    store->selectIntelligence(LocalModelIntelligence::xLarge);
    // Removing the key through QSettings bypasses the Settings object, so the store keeps its id
    // in memory. If the key came back, the small tier must have written it.
    QSettings().remove(QStringLiteral("activeMLXLocalModelID"));
    store->selectIntelligence(LocalModelIntelligence::small);
    EXPECT_EQ(QSettings().value(QStringLiteral("localModelProvider")).toString(),
              QStringLiteral("foundationModels"));
    EXPECT_EQ(store->activeModelID(), QStringLiteral("gemma4-26b-accurate"));
    EXPECT_FALSE(QSettings().contains(QStringLiteral("activeMLXLocalModelID")));
}

// A model counts as installed when one of its snapshots is complete, even beside an incomplete
// one, and it is then not listed as partial.
TEST_F(LocalModelStoreTest, RefreshFindsCompletePartialAndSizes)
{
    // Commit "a" has config, tokenizer and weights; commit "b" has only the config. Large gets a
    // config alone and must end up partial.
    writeSnapshot(medium(), {"config.json", "tokenizer.json", "model.safetensors"}, QStringLiteral("a"));
    writeSnapshot(medium(), {"config.json"}, QStringLiteral("b"));
    writeSnapshot(large(), {"config.json"});
    // The store is built after the files are written and no refresh is called, so construction
    // itself has to scan the folder.
    auto store = makeStore();
    EXPECT_EQ(store->installedModelIDs(), QSet<QString>{medium().id});
    EXPECT_EQ(store->partialModelIDs(), QSet<QString>{large().id});
    // Three files of 4096 bytes make at least 12288. It is a lower bound, so it holds whether or
    // not the file of the second snapshot is counted as well.
    EXPECT_GE(store->installedModelSizes().value(medium().id), 3 * 4096);
    EXPECT_FALSE(store->installedModelSizes().contains(QStringLiteral("gemma4-26b-accurate")));

    // Deleting removes the whole repository folder with both snapshots, and the installed set and
    // sizes are up to date without a separate refresh.
    store->deleteModel(medium());
    EXPECT_TRUE(store->installedModelIDs().isEmpty());
    EXPECT_FALSE(store->installedModelSizes().contains(medium().id));
    EXPECT_FALSE(QFileInfo::exists(repositoryFolder(medium())));
}

// The label shows the catalog's size until files are found on disk, then the measured size, even
// if the download is only partial.
TEST_F(LocalModelStoreTest, SizeLabels)
{
    auto store = makeStore();
    const LocalModelCatalogEntry xLarge =
        *LocalModelCatalogEntry::catalogEntryWithID(QStringLiteral("gemma4-26b-accurate"));
    EXPECT_EQ(store->sizeLabel(xLarge), QStringLiteral("18 GB"));
    EXPECT_EQ(store->sizeLabel(large()), QStringLiteral("9.6 GB"));
    EXPECT_EQ(store->sizeLabel(medium()), QStringLiteral("4.0 GB"));
    writeSnapshot(medium(), {"config.json"});
    // The snapshot was written after construction, so the store only learns of it through this
    // refresh.
    store->refreshInstalledModels();
    EXPECT_EQ(store->sizeLabel(medium()),
              LocalModelStore::formattedByteCount(store->installedModelSizes().value(medium().id)));
}

TEST(LocalModelStoreTexts, ByteCountsAndStatusTexts)
{
    // Units are decimal. Kilobytes are rounded to whole numbers, megabytes show up to one decimal
    // and gigabytes up to two, without trailing zeros. 999499 stays at 999 KB, while 999999 would
    // round to 1000 KB and so becomes 1 MB. Negative counts read as zero.
    const std::pair<qint64, const char *> bytes[] = {
        {0, "Zero KB"},    {-5, "Zero KB"},         {1, "1 byte"},        {532, "532 bytes"},
        {1500, "2 KB"},    {999499, "999 KB"},      {999999, "1 MB"},     {4200000, "4.2 MB"},
        {3000000, "3 MB"}, {1234567890, "1.23 GB"}, {4000000000, "4 GB"}, {18000000000, "18 GB"}};
    for (const auto &[count, text] : bytes)
        EXPECT_EQ(LocalModelStore::formattedByteCount(count), QString::fromLatin1(text)) << count;

    // With no bytes done and a total of 1 or less there is nothing to measure against, so the line
    // says it is connecting. Once bytes are done, an unknown total is simply left out.
    EXPECT_EQ(LocalModelStore::downloadStatusText(0, 1, false), QStringLiteral("Connecting..."));
    EXPECT_EQ(LocalModelStore::downloadStatusText(-3, 0, true), QStringLiteral("Connecting..."));
    EXPECT_EQ(LocalModelStore::downloadStatusText(5, 0, false), QStringLiteral("Downloading 5 bytes"));
    EXPECT_EQ(LocalModelStore::downloadStatusText(4200000, 4000000000, false),
              QStringLiteral("Downloading 4.2 MB of 4 GB"));
    // The third argument marks the total as an estimate, which adds "about".
    EXPECT_EQ(LocalModelStore::downloadStatusText(0, 4000000000, true),
              QStringLiteral("Downloading Zero KB of about 4 GB"));
}

TEST(LocalModelStoreTexts, ProgressCounts)
{
    const struct
    {
        ModelProgress progress;
        std::pair<qint64, qint64> expected;
    } cases[] = {
        {{100, 10, 0.5}, {50, 100}}, {{100, 150, 1.5}, {100, 100}},        {{1, 5, 5.0}, {5, 1}},
        {{-4, -2, 0.0}, {0, 0}},     {{100, 20, std::nan("")}, {20, 100}}, {{100, 30, 0.1}, {30, 100}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LocalModelStore::progressCounts(c.progress), c.expected) << c.progress.totalUnitCount;
}

// Follows one download from the first line to "Downloaded" and checks that busy ids, task ids,
// progress and messages change together.
TEST_F(LocalModelStoreTest, DownloadTaskLifecycle)
{
    auto store = makeStore();
    store->downloadModel(medium());
    ASSERT_EQ(m_downloads.calls->size(), 1);
    EXPECT_EQ(store->busyModelIDs(), QSet<QString>{medium().id});
    EXPECT_EQ(store->downloadTaskIDs(), QList<QString>{medium().id});
    EXPECT_EQ(store->activityMessages().value(medium().id), QStringLiteral("Preparing download..."));
    // The fallback of -1 tells a stored progress of 0 from a missing entry.
    EXPECT_EQ(store->downloadProgress().value(medium().id, -1), 0);

    // A busy id ignores a second download, a warm-up and a deletion, and keeps its last error.
    store->downloadModel(medium());
    store->warmModel(medium());
    store->deleteModel(medium());
    EXPECT_EQ(m_downloads.calls->size(), 1);
    EXPECT_TRUE(m_warmUps.calls->isEmpty());

    // The handler only queues the report; settle() applies it. 1000 of 2000 bytes gives a fraction
    // of 0.5.
    m_downloads.calls->at(0).handler(ModelProgress::of(1000, 2000));
    settle();
    EXPECT_EQ(store->activityMessages().value(medium().id), QStringLiteral("Downloading 1 KB of 2 KB"));
    EXPECT_DOUBLE_EQ(store->downloadProgress().value(medium().id), 0.5);
    m_downloads.calls->at(0).handler(ModelProgress::of(2000, 2000));
    settle();
    // A full count is held at 0.999, because the download isn't over until its task ends.
    EXPECT_DOUBLE_EQ(store->downloadProgress().value(medium().id), 0.999);

    // The files must be there before the task ends, since the ending looks at the disk again to
    // find the installed models.
    writeSnapshot(medium(), {"config.json", "tokenizer.json", "model.safetensors"});
    m_downloads.finish(0, std::nullopt);
    settle();
    EXPECT_EQ(store->activityMessages().value(medium().id), QStringLiteral("Downloaded"));
    EXPECT_TRUE(store->busyModelIDs().isEmpty());
    EXPECT_TRUE(store->downloadTaskIDs().isEmpty());
    EXPECT_FALSE(store->downloadProgress().contains(medium().id));
    EXPECT_TRUE(store->installedModelIDs().contains(medium().id));

    // A report of the finished task that arrives late changes nothing.
    m_downloads.calls->at(0).handler(ModelProgress::of(10, 2000));
    settle();
    EXPECT_EQ(store->activityMessages().value(medium().id), QStringLiteral("Downloaded"));
    EXPECT_FALSE(store->downloadProgress().contains(medium().id));
}

// Both tasks belong to the same model, so the id alone can't tell whose report arrives. The store
// must also know which task a report came from.
TEST_F(LocalModelStoreTest, ReportsOfAnEarlierTaskAreDroppedWhileANewOneRuns)
{
    auto store = makeStore();
    store->downloadModel(medium());
    // Copied, so the first task's handler stays usable when the second call is appended to the
    // list.
    const ModelProgressHandler first = m_downloads.calls->at(0).handler;
    first(ModelProgress::of(500, 1000)); // queued, not yet applied
    // The task ends while its report is still queued, so both are delivered by the same settle().
    m_downloads.finish(0, ModelRuntimeFailure::network(QNetworkReply::RemoteHostClosedError,
                                                       QStringLiteral("Connection closed")));
    settle();
    store->downloadModel(medium());
    first(ModelProgress::of(900, 1000));
    settle();
    // Had the old report been applied, this would be 0.9 instead of the new task's starting value.
    EXPECT_EQ(store->downloadProgress().value(medium().id, -1), 0);
    EXPECT_EQ(store->activityMessages().value(medium().id), QStringLiteral("Preparing download..."));
}

TEST_F(LocalModelStoreTest, FirstLineStaysUntilTheFirstNewByte)
{
    const struct
    {
        const char *name;
        QStringList onDisk;
        const char *firstLine;
    } cases[] = {
        {"fresh", {}, "Preparing download..."},
        {"partial", {QStringLiteral("config.json")}, "Resuming download..."},
    };
    for (const auto &c : cases) {
        // Each row sets up its own disk state, so leftovers would turn a fresh download into a
        // resumed one.
        QDir(MLXLocalModelRuntime::modelsRootDirectory()).removeRecursively();
        if (!c.onDisk.isEmpty())
            writeSnapshot(medium(), c.onDisk);
        auto store = makeStore();
        // This is the baseline for new bytes: a completed count up to this value only describes
        // files that were there before.
        const qint64 onDisk = MLXLocalModelRuntime::downloadedByteCount(medium());
        store->downloadModel(medium());
        const QString firstLine = QString::fromLatin1(c.firstLine);
        EXPECT_EQ(store->activityMessages().value(medium().id), firstLine) << c.name;
        // The listing's first report and the files already there bring no new byte.
        const ModelProgressHandler report = m_downloads.calls->last().handler;
        report(ModelProgress::of(0, 2000000));
        settle();
        EXPECT_EQ(store->activityMessages().value(medium().id), firstLine) << c.name;
        // A count equal to the baseline moves the fraction but keeps the first line, because
        // nothing has been transferred yet.
        report(ModelProgress::of(onDisk, 2000000));
        settle();
        EXPECT_EQ(store->activityMessages().value(medium().id), firstLine) << c.name;
        EXPECT_DOUBLE_EQ(store->downloadProgress().value(medium().id), double(onDisk) / 2000000) << c.name;
        // The first count above the baseline replaces the first line with byte counts.
        report(ModelProgress::of(onDisk + 1000, 2000000));
        settle();
        EXPECT_EQ(store->activityMessages().value(medium().id),
                  LocalModelStore::downloadStatusText(onDisk + 1000, 2000000, false))
            << c.name;
        // Once bytes came, the counts stay, even when a refused range pulls them back.
        report(ModelProgress::of(0, 2000000));
        settle();
        // A completed count of 0 is shown as the count on disk, so the line doesn't drop below
        // what was there at the start.
        EXPECT_EQ(store->activityMessages().value(medium().id),
                  LocalModelStore::downloadStatusText(onDisk, 2000000, false))
            << c.name;
        // Both rows share the fixture's runner, so the call of the second row has index 1, not 0.
        m_downloads.finish(m_downloads.calls->size() - 1, std::nullopt);
        settle();
    }
}

// After the hub refused a range the count starts again below what was on disk; the first report
// of bytes that arrived ends "Resuming download..." all the same.
TEST_F(LocalModelStoreTest, ReceivedBytesEndTheFirstLineThoughTheCountFellBelowTheDisk)
{
    writeSnapshot(medium(), {QStringLiteral("config.json"), QStringLiteral("model.safetensors")});
    auto store = makeStore();
    store->downloadModel(medium());
    const QString firstLine = QStringLiteral("Resuming download...");
    ASSERT_EQ(store->activityMessages().value(medium().id), firstLine);
    const ModelProgressHandler report = m_downloads.calls->last().handler;
    // Sets the received bytes apart from the completed count, so a report can say that data
    // arrived although the total on disk is higher.
    const auto progress = [](qint64 completed, qint64 received) {
        ModelProgress result = ModelProgress::of(completed, 2000000);
        result.receivedByteCount = received;
        return result;
    };
    report(progress(0, 0));
    settle();
    EXPECT_EQ(store->activityMessages().value(medium().id), firstLine);
    // 1000 completed bytes are fewer than the files on disk, so only the received count can end
    // the first line here.
    report(progress(1000, 1000));
    settle();
    const qint64 onDisk = MLXLocalModelRuntime::downloadedByteCount(medium());
    // Guards the setup: with less on disk, the completed count alone would end the first line and
    // the test would prove nothing.
    ASSERT_GT(onDisk, 1000);
    EXPECT_EQ(store->activityMessages().value(medium().id),
              LocalModelStore::downloadStatusText(onDisk, 2000000, false));
    m_downloads.finish(0, std::nullopt);
    settle();
}

TEST_F(LocalModelStoreTest, ADownloadThatFailsAtOnceStillShowsThatItTried)
{
    // Built without makeStore(), which sets the minimum duration to zero; this test needs the
    // default.
    auto store = std::make_unique<LocalModelStore>(
        settings,
        [](const LocalModelCatalogEntry &, ModelProgressHandler) {
            // The future is already finished when the runner returns it, so the failure is known
            // before downloadModel() returns.
            return QtFuture::makeReadyFuture(Result(ModelRuntimeFailure::network(
                QNetworkReply::HostNotFoundError, QStringLiteral("The model hub could not be reached."))));
        },
        m_warmUps.runner());
    ASSERT_EQ(store->minimumDownloadDuration(), std::chrono::seconds(1));
    QElapsedTimer elapsed;
    elapsed.start();
    store->downloadModel(medium());
    EXPECT_TRUE(store->busyModelIDs().contains(medium().id));
    EXPECT_EQ(store->activityMessages().value(medium().id), QStringLiteral("Preparing download..."));
    // The failure is in at once, but the attempt stays shown for the minimum duration (a busy
    // machine can only make it longer).
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->busyModelIDs().isEmpty(); }, DossioTest::resultWaitMs()));
    // The timer was started before the download, so it covers the whole minimum of one second.
    EXPECT_GE(elapsed.elapsed(), 1000);
    EXPECT_EQ(store->lastError(), QStringLiteral("The model hub could not be reached."));
    EXPECT_EQ(store->activityMessages().value(medium().id),
              QStringLiteral("Failed: The model hub could not be reached."));
}

// The last error is shared by the models and cleared by any new download, while the error map
// keeps one entry per model until that model is downloaded again or deleted.
TEST_F(LocalModelStoreTest, EachModelKeepsItsOwnDownloadError)
{
    auto store = makeStore();
    store->downloadModel(medium());
    m_downloads.finish(0, MLXLocalModelRuntimeError::downloadFailed(QStringLiteral("config.json"), 500));
    settle();
    store->downloadModel(large());
    // Starting another model's download clears the last error, not Medium's own.
    EXPECT_FALSE(store->lastError().has_value());
    EXPECT_EQ(store->downloadErrors().value(medium().id),
              QStringLiteral("Download failed for config.json with HTTP 500."));
    EXPECT_FALSE(store->downloadErrors().contains(large().id));
    m_downloads.finish(1,
                       MLXLocalModelRuntimeError::downloadFailed(QStringLiteral("model.safetensors"), 404));
    settle();
    EXPECT_EQ(store->downloadErrors().value(large().id),
              QStringLiteral("Download failed for model.safetensors with HTTP 404."));
    EXPECT_EQ(store->downloadErrors().value(medium().id),
              QStringLiteral("Download failed for config.json with HTTP 500."));

    store->deleteModel(medium());
    EXPECT_FALSE(store->downloadErrors().contains(medium().id));
    // A new attempt clears Large's own entry. Medium's went with the deletion, so the map is
    // empty.
    store->downloadModel(large());
    EXPECT_TRUE(store->downloadErrors().isEmpty());
}

// An incomplete download gets its own status line without the "Failed: " prefix, because it can be
// resumed. The last error still holds the full sentence.
TEST_F(LocalModelStoreTest, FailuresSetLastErrorAndTheRightStatus)
{
    auto store = makeStore();
    store->downloadModel(medium());
    m_downloads.finish(0, MLXLocalModelRuntimeError::downloadFailed(QStringLiteral("config.json"), 500));
    settle();
    EXPECT_EQ(store->lastError(), QStringLiteral("Download failed for config.json with HTTP 500."));
    EXPECT_EQ(store->activityMessages().value(medium().id),
              QStringLiteral("Failed: Download failed for config.json with HTTP 500."));

    writeSnapshot(medium(), {"config.json"});
    store->downloadModel(medium());
    EXPECT_FALSE(store->lastError().has_value());
    // Index 1, because the retry is the second call the runner recorded.
    m_downloads.finish(1, MLXLocalModelRuntimeError::incompleteDownload(medium().catalogDisplayTitle()));
    settle();
    EXPECT_EQ(store->lastError(), QStringLiteral("Medium download did not finish. Resume the download."));
    EXPECT_EQ(store->activityMessages().value(medium().id),
              QStringLiteral("Incomplete. Resume to continue."));
}

TEST_F(LocalModelStoreTest, RefreshKeepsOnlyMeaningfulMessages)
{
    auto store = makeStore();
    store->downloadModel(medium());
    m_downloads.finish(0, std::nullopt); // "Downloaded" though nothing is on disk
    settle();
    EXPECT_EQ(store->activityMessages().value(medium().id), QStringLiteral("Downloaded"));
    // The refresh finds no files for this model, so the message claiming a finished download is
    // dropped.
    store->refreshInstalledModels();
    EXPECT_FALSE(store->activityMessages().contains(medium().id));

    store->downloadModel(large());
    m_downloads.finish(1, MLXLocalModelRuntimeError::downloadFailed(QStringLiteral("a"), 404));
    settle();
    // A failure isn't contradicted by the empty folder, so its message survives the refresh.
    store->refreshInstalledModels();
    EXPECT_TRUE(store->activityMessages().value(large().id).startsWith(QStringLiteral("Failed: ")));
}

// A warm-up keeps one fixed line while its fraction moves. It ends in "Ready", or without any
// message if the model turns out not to be downloaded.
TEST_F(LocalModelStoreTest, WarmUpShowsProgressThenReadyOrNothing)
{
    writeSnapshot(medium(), {"config.json", "tokenizer.json", "model.safetensors"});
    auto store = makeStore();
    store->warmModel(medium());
    ASSERT_EQ(m_warmUps.calls->size(), 1);
    EXPECT_EQ(store->activityMessages().value(medium().id), QStringLiteral("Loading model..."));
    EXPECT_TRUE(store->isWarmingUp(medium().id));
    // The runtime's reports (none of the snapshot's bytes while the server starts, all once it
    // answers) move the fraction; the line says what happens, not a transfer.
    m_warmUps.calls->at(0).handler(ModelProgress::of(0, 4300000000));
    settle();
    EXPECT_EQ(store->downloadProgress().value(medium().id, -1), 0);
    EXPECT_EQ(store->activityMessages().value(medium().id), QStringLiteral("Loading model..."));
    // A total of zero must give a fraction of 0, not a division by zero.
    m_warmUps.calls->at(0).handler(ModelProgress::of(0, 0));
    settle();
    EXPECT_EQ(store->downloadProgress().value(medium().id, -1), 0);
    m_warmUps.calls->at(0).handler({100, 150, 1.5});
    settle();
    // The fraction of 1.5 is capped at 1.0. Unlike a download, a warm-up may show a full bar
    // before its task ends.
    EXPECT_DOUBLE_EQ(store->downloadProgress().value(medium().id), 1.0);
    EXPECT_EQ(store->activityMessages().value(medium().id), QStringLiteral("Loading model..."));
    m_warmUps.finish(0, std::nullopt);
    settle();
    EXPECT_EQ(store->activityMessages().value(medium().id), QStringLiteral("Ready"));
    EXPECT_TRUE(store->busyModelIDs().isEmpty());
    EXPECT_FALSE(store->isWarmingUp(medium().id));

    store->warmModel(medium());
    // A missing model is no error to the user here: the line disappears, the last error stays
    // empty and the model is free again.
    m_warmUps.finish(1, MLXLocalModelRuntimeError::modelNotDownloaded(QStringLiteral("Medium")));
    settle();
    EXPECT_FALSE(store->activityMessages().contains(medium().id));
    EXPECT_FALSE(store->lastError().has_value());
    EXPECT_TRUE(store->busyModelIDs().isEmpty());
}

// At launch a warm-up starts only if the local runtime is the provider and the model's files are
// there. The first call also stores the provider and the id.
TEST_F(LocalModelStoreTest, LaunchWarmUpWarmsOnlyAnInstalledLocalModel)
{
    auto store = makeStore();
    store->warmActiveModelAtLaunch();
    EXPECT_TRUE(m_warmUps.calls->isEmpty());
    // Both keys are stored afterwards.
    EXPECT_EQ(QSettings().value(QStringLiteral("localModelProvider")).toString(), QStringLiteral("mlxLocal"));
    EXPECT_EQ(QSettings().value(QStringLiteral("activeMLXLocalModelID")).toString(),
              QStringLiteral("qwen3-vl-4b-doc"));
    // A later launch finds both stored and writes nothing, so none fails where no save is kept.
    QSignalSpy failed(&settings, &Settings::saveFailed);
    {
        // The limit ends with this block, before the snapshot and settings below are written.
        const DossioTest::FileSizeLimit full;
        ASSERT_TRUE(full.isActive());
        store->warmActiveModelAtLaunch();
    }
    // No failed save under the limit means the second launch didn't try to write.
    EXPECT_EQ(failed.size(), 0);

    // An id outside the catalog tests the default entry.
    writeSnapshot(medium(), {"config.json", "tokenizer.json", "model.safetensors"});
    QSettings().setValue(QStringLiteral("activeMLXLocalModelID"), QStringLiteral("retired-model"));
    store->warmActiveModelAtLaunch();
    ASSERT_EQ(m_warmUps.calls->size(), 1);
    EXPECT_EQ(m_warmUps.calls->at(0).entry, medium());
    // Ends the warm-up so the model is no longer busy. Otherwise the last check could pass merely
    // because a busy model ignores another warm-up.
    m_warmUps.finish(0, std::nullopt);
    settle();

    // The model is still installed, so only the choice of the system model can keep the count at
    // 1.
    systemModelAvailable = true;
    QSettings().setValue(QStringLiteral("localModelProvider"), QStringLiteral("foundationModels"));
    store->warmActiveModelAtLaunch();
    EXPECT_EQ(m_warmUps.calls->size(), 1);
}

} // namespace
