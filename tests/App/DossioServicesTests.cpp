/*
 * Checks two promises of DossioServices. The first test has the inference server pool start a fake
 * server, shuts the services down while the lease is still held, then asks the same pool again and
 * expects a refusal. The second reads the limits of the two reader pools without starting any
 * document work.
 */
#include "App/DossioServices.h"

#include "EventLoopWait.h"
#include "FakeInferenceServer.h"
#include "TestEnvironment.h"

#include "Extraction/DocumentReaderPool.h"
#include "Extraction/PreviewImageSource.h"
#include "Models/InferenceServerPool.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace std::chrono_literals;
using DossioTest::FakeInferenceServer;

namespace {

InferenceServerAcquireResult acquireOffMainThread(InferenceServerPool &pool, const QString &snapshot)
{
    InferenceServerAcquireResult result;
    // The join makes the result complete before it is read, and it lets the lambda refer to the
    // caller's locals. The calling thread is blocked until the pool answers.
    std::thread([&] { result = pool.acquire({FakeInferenceServer::executablePath()}, snapshot); }).join();
    return result;
}

} // namespace

TEST(DossioServicesTest, ShutdownEndsTheInferenceServersAndRefusesLaterRequests)
{
    ASSERT_TRUE(QFile::exists(FakeInferenceServer::executablePath()))
        << "build the fake_inference_server target";
    FakeInferenceServer fake;
    const QString snapshot = QDir(DossioTest::testRootPath()).filePath(QStringLiteral("services-snapshot"));
    ASSERT_TRUE(QDir().mkpath(snapshot));

    DossioServices services;
    InferenceServerPool &pool = *services.inferenceServers();
    InferenceServerSettings settings;
    settings.startupTimeout = DossioTest::scaled(1min);
    settings.healthPollInterval = 50ms;
    pool.setSettings(settings); // the real two-minute idle delay
    const InferenceServerAcquireResult held = acquireOffMainThread(pool, snapshot);
    ASSERT_TRUE(held.lease);
    ASSERT_EQ(fake.starts().size(), 1);
    // The process id comes from the fake's own start record and is kept for the wait and the kill
    // below.
    const pid_t server = pid_t(fake.starts()[0].value("pid").toInteger());

    services.shutdown();
    EXPECT_TRUE(DossioTest::waitUntil([server] { return FakeInferenceServer::hasEnded(server); }));
    const InferenceServerAcquireResult later = acquireOffMainThread(pool, snapshot);
    EXPECT_FALSE(later.lease);
    ASSERT_TRUE(later.failure.has_value());
    EXPECT_EQ(later.failure->localizedDescription(), QStringLiteral("The application is quitting."));
    // Still one start: the refused request launched no second process.
    EXPECT_EQ(fake.starts().size(), 1);
    ::kill(server, SIGKILL);
}

TEST(DossioServicesTest, AtMostThreeReaderProcessesTwoForDocumentsOneForPreviews)
{
    DossioServices services;
    const DocumentReaderPoolSettings &documents = services.documentReader()->settings();
    const DocumentReaderPoolSettings &previews = services.previewReader()->settings();
    EXPECT_EQ(documents.maximumWorkers, 2);
    EXPECT_EQ(documents.keepWarm, 2);
    EXPECT_EQ(previews.maximumWorkers, 1);
    EXPECT_EQ(previews.keepWarm, 1);
    // The limits add up to three, 2 + 1, only because these are two distinct readers.
    EXPECT_NE(services.previewReader(), services.documentReader());
    ASSERT_NE(services.previewImages(), nullptr);
}
