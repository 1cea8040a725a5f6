// The store's warm-up with its real loader: container loading from local files through the
// inference server pool, served by the fake inference server.

#include "Common/Settings.h"
#include "Models/LocalModelStore.h"
#include "Models/MLXModelContainer.h"

#include "FakeInferenceServer.h"
#include "FakeModelSnapshot.h"
#include "LocalModelStoreFixture.h"
#include "TestTime.h"

#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using DossioTest::FakeInferenceServer;
using DossioTest::FakeModelSnapshot;
using DossioTest::medium;

namespace {

// Each test gets its own server pool and starts without stored settings or a model snapshot, so
// what it finds on disk or in the pool is its own doing.
class WarmUpOnRealLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so a missing fake server is
        // reported here and not as a timeout later.
        ASSERT_TRUE(QFile::exists(FakeInferenceServer::executablePath()));
        InferenceServerSettings settings;
        settings.startupTimeout = DossioTest::scaled(1min);
        settings.healthPollInterval = 50ms;
        pool->setSettings(settings); // the real two-minute idle delay
        FakeModelSnapshot::remove(medium());
        QSettings().clear();
    }
    void TearDown() override
    {
        // The idle delay is far longer than a test should take, so servers are stopped explicitly,
        // before their model files are removed.
        pool->shutdown();
        FakeModelSnapshot::remove(medium());
        QSettings().clear();
    }

    Settings settings;
    const std::shared_ptr<InferenceServerPool> pool = std::make_shared<InferenceServerPool>();
};

} // namespace

TEST_F(WarmUpOnRealLoaderTest, LaunchWarmUpStartsTheServerThatTheNextExtractionUses)
{
    FakeInferenceServer fake;
    FakeModelSnapshot::write(medium(), FakeModelSnapshot::completeFiles());
    ASSERT_FALSE(settings.setValue(Settings::localModelProvider, QStringLiteral("mlxLocal")));

    LocalModelStore store(settings, pool);
    store.warmActiveModelAtLaunch();
    // Must be busy straight after the call: otherwise the wait below would succeed at once without
    // a warm-up having run.
    ASSERT_TRUE(store.busyModelIDs().contains(medium().id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.busyModelIDs().isEmpty(); }, DossioTest::resultWaitMs()));
    EXPECT_EQ(store.activityMessages().value(medium().id), QStringLiteral("Ready"));
    EXPECT_FALSE(store.lastError().has_value());
    EXPECT_EQ(fake.starts().size(), 1);
    EXPECT_EQ(pool->serverCount(), 1);

    // The warm-up dropped its container, but the server stays for the documents that follow.
    ContainerLoadResult loaded;
    // The join blocks the main thread, so loading must manage without its event loop. It also
    // makes the write to loaded visible to the lines that follow.
    std::thread([&] { loaded = MLXLocalModelRuntime::loadContainer(pool, medium(), false, {}); }).join();
    ASSERT_TRUE(loaded.container.has_value());
    EXPECT_EQ(fake.starts().size(), 1);
}

TEST_F(WarmUpOnRealLoaderTest, FailedWarmUpIsOnlyLoggedAndStartsNothing)
{
    FakeInferenceServer fake;
    QMap<QString, QByteArray> files = FakeModelSnapshot::completeFiles();
    // Without this file the snapshot still counts as installed, as the ASSERT below shows, but
    // loading fails before a server is started.
    files.remove(QStringLiteral("chat_template.jinja"));
    FakeModelSnapshot::write(medium(), files);

    LocalModelStore store(settings, pool);
    ASSERT_TRUE(store.installedModelIDs().contains(medium().id));
    store.warmModel(medium());
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.busyModelIDs().isEmpty(); }, DossioTest::resultWaitMs()));
    EXPECT_FALSE(store.activityMessages().contains(medium().id));
    EXPECT_FALSE(store.lastError().has_value());
    EXPECT_TRUE(fake.starts().isEmpty());
}
