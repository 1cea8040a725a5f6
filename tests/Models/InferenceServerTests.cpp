/*
 * Runs an InferenceServerPool against real child processes of a fake server program and checks how
 * they are started, shared, used and ended. A test creates a FakeInferenceServer that sets the
 * behaviour and records starts and requests, acquires a lease for a snapshot folder, then sends
 * chat requests through that lease. The folder is the key to sharing: the same folder finds the
 * running server, another one gets its own. The pool's calls block, so they run on other threads
 * while the test waits. Where a call is left pending, a scope guard ends it, or a failed check
 * would hang the test.
 */
#include "Models/ChatCompletion.h"
#include "Models/InferenceServerPool.h"

#include "EventLoopWait.h"
#include "FakeInferenceServer.h"
#include "PeakMemory.h"
#include "QtGTestPrinters.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <csignal>

using namespace std::chrono_literals;
using DossioTest::FakeInferenceServer;

namespace {

// The folder stays empty: the fake needs just a path that exists. Its name matters, since the pool
// keeps one server for a path.
QString makeSnapshotFolder(const QString &name)
{
    const QString path = QDir(DossioTest::testRootPath()).filePath(name);
    QDir().mkpath(path);
    return path;
}

// The blocking pool calls belong on worker threads, as in the product.
template<class F> auto offMainThread(F function)
{
    std::packaged_task<decltype(function())()> task(std::move(function));
    // Fetched before the task is moved into the thread, because a moved-from task has no state to
    // give a future for.
    auto future = task.get_future();
    std::thread thread(std::move(task));
    thread.join();
    return future.get();
}

// A short idle delay and health poll, so that servers come and go within a test; generous limits on
// starting and answering, which a test that checks one of them sets for itself.
InferenceServerSettings quickSettings()
{
    InferenceServerSettings settings;
    settings.startupTimeout = DossioTest::scaled(1min);
    settings.requestTimeout = DossioTest::scaled(1min);
    // Long enough for two acquires in a row, short enough for a test to wait until a server has
    // gone.
    settings.idleShutdownDelay = 200ms;
    settings.healthPollInterval = 50ms;
    return settings;
}

using DossioTest::waitUntil;

// The program alone. The pool adds host, port and model arguments behind it, as the first test
// checks.
QStringList command()
{
    return {FakeInferenceServer::executablePath()};
}

// GoogleTest builds a new fixture, and so a new pool, for each test. The pool is a member and
// outlives the fakes and leases in the test body.
class InferenceServerPoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so a fake program that was
        // not built gives one clear message rather than a failed start in test after test.
        ASSERT_TRUE(QFile::exists(FakeInferenceServer::executablePath()))
            << "build the fake_inference_server target";
        pool.setSettings(quickSettings());
    }

    InferenceServerPool pool;
};

} // namespace

// Two acquires of one folder must give the same port and a single recorded start, and a chat
// request must reach that server with the folder as its model name.
TEST_F(InferenceServerPoolTest, StartsOneLoopbackServerPerSnapshotAndAnswers)
{
    FakeInferenceServer fake;
    const QString snapshot = makeSnapshotFolder(QStringLiteral("snap-answer"));

    const InferenceServerAcquireResult first =
        offMainThread([&] { return pool.acquire(command(), snapshot); });
    ASSERT_TRUE(first.lease) << qPrintable(first.failure->localizedDescription());
    // The first lease is still held here, so the server cannot have gone idle between the two
    // calls.
    const InferenceServerAcquireResult second =
        offMainThread([&] { return pool.acquire(command(), snapshot); });
    ASSERT_TRUE(second.lease);
    EXPECT_EQ(second.lease->port(), first.lease->port());

    const QList<QJsonObject> starts = fake.starts();
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].value("arguments").toArray(),
              QJsonArray({"--host", "127.0.0.1", "--port", QString::number(first.lease->port()), "--model",
                          snapshot}));

    const ChatCompletionRequest request{
        QStringLiteral("sys"), QStringLiteral("user"), std::nullopt, {QStringLiteral("<x>")}};
    const ChatCompletionResult result = offMainThread([&] { return pool.complete(*first.lease, request); });
    ASSERT_TRUE(result.answer.has_value()) << qPrintable(result.failure->localizedDescription());
    EXPECT_TRUE(result.answer->contains(QStringLiteral("Fake Vendor")));
    const QList<QJsonObject> chats = fake.requests(QStringLiteral("/v1/chat/completions"));
    ASSERT_EQ(chats.size(), 1);
    EXPECT_EQ(chats[0].value("body").toObject().value("model").toString(), snapshot);
    // The pool asks for /health to learn when a server is ready, so at least one such request
    // comes before the lease.
    EXPECT_FALSE(fake.requests(QStringLiteral("/health")).isEmpty());
}

// Follows the process count through leases, releases and the idle delay. A held lease keeps its
// server, a released one lets it end, and a new lease within the delay finds it still running.
TEST_F(InferenceServerPoolTest, KeepsTheServerWhileLeasedAndStopsItAfterTheIdleDelay)
{
    FakeInferenceServer fake;
    const QString snapshotA = makeSnapshotFolder(QStringLiteral("snap-idle-a"));
    const QString snapshotB = makeSnapshotFolder(QStringLiteral("snap-idle-b"));

    InferenceServerAcquireResult a = offMainThread([&] { return pool.acquire(command(), snapshotA); });
    InferenceServerAcquireResult b = offMainThread([&] { return pool.acquire(command(), snapshotB); });
    ASSERT_TRUE(a.lease && b.lease);
    EXPECT_NE(a.lease->port(), b.lease->port());
    EXPECT_EQ(pool.serverCount(), 2);

    // A third server, released at once, ends after the idle delay; by then that delay has passed
    // for the two leased ones as well, and they still answer.
    const QString snapshotC = makeSnapshotFolder(QStringLiteral("snap-idle-c"));
    // The lambda returns a bool and not the lease, so the lease dies inside it and the third
    // server is idle from then on.
    ASSERT_TRUE(offMainThread([&] { return pool.acquire(command(), snapshotC).lease != nullptr; }));
    // The count goes from 3 back to 2. Which server has gone is shown by the requests below, which
    // both leased ones still answer.
    ASSERT_TRUE(waitUntil([&] { return pool.serverCount() == 2; }));
    for (const InferenceServerAcquireResult *leased : {&a, &b}) {
        const ChatCompletionResult answer = offMainThread([&] {
            return pool.complete(*leased->lease,
                                 {QStringLiteral("s"), QStringLiteral("u"), std::nullopt, {}});
        });
        EXPECT_TRUE(answer.answer.has_value()) << qPrintable(leased->lease->snapshotPath());
    }
    EXPECT_EQ(pool.serverCount(), 2);

    // Released one after the other, so that the count shows each server ending by itself: 2, then
    // 1, then 0.
    a.lease.reset();
    EXPECT_TRUE(waitUntil([&] { return pool.serverCount() == 1; }));
    b.lease.reset();
    EXPECT_TRUE(waitUntil([&] { return pool.serverCount() == 0; }));

    // A new lease after the stop starts a new process. Released and taken again within the delay
    // (a long one here, which no pause of a busy machine outlasts), the same process serves.
    InferenceServerSettings settings = quickSettings();
    settings.idleShutdownDelay = 10min;
    // Set while no server runs, so the next one lives under the long delay from its start.
    pool.setSettings(settings);
    a = offMainThread([&] { return pool.acquire(command(), snapshotA); });
    ASSERT_TRUE(a.lease);
    // Folders A, B and C made three starts; the first server for A has ended, so this lease makes
    // the fourth. The count must still be 4 after the release and the new lease below.
    EXPECT_EQ(fake.starts().size(), 4);
    a.lease.reset();
    a = offMainThread([&] { return pool.acquire(command(), snapshotA); });
    ASSERT_TRUE(a.lease);
    EXPECT_EQ(fake.starts().size(), 4);
    EXPECT_EQ(pool.serverCount(), 1);
}

// Two callers ask for the same folder while its server is still starting. The second has to join
// that start and not launch a process of its own.
TEST_F(InferenceServerPoolTest, ConcurrentFirstCallersShareOneStart)
{
    // The fake needs 400 ms to become ready, which leaves the second caller time to arrive while
    // the start is under way.
    FakeInferenceServer fake(FakeInferenceServer::Options{.readyDelayMs = 400});
    const QString snapshot = makeSnapshotFolder(QStringLiteral("snap-concurrent"));

    auto one = std::async(
        std::launch::async, [&] { return pool.acquire(command(), snapshot); });
    auto two = std::async(std::launch::async, [&] { return pool.acquire(command(), snapshot); });
    // Both results are kept to the end of the test, so neither lease is released while the ports
    // are compared.
    const InferenceServerAcquireResult first = one.get();
    const InferenceServerAcquireResult second = two.get();
    ASSERT_TRUE(first.lease && second.lease);
    EXPECT_EQ(first.lease->port(), second.lease->port());
    EXPECT_EQ(fake.starts().size(), 1);
}

// Covers a start that ends too soon, one that takes too long, one that cannot be launched and one
// without a command. All must come back as a failure value with no server left in the pool.
TEST_F(InferenceServerPoolTest, StartFailuresEndInAFailureValueAndNoServer)
{
    struct Case
    {
        const char *name;
        QString behaviour;
        QStringList command;
        // Compared as a beginning, because the text for a program that cannot be launched goes on
        // after the colon with details this test does not fix.
        QString message;
        // The start-up limit, short only where it is what ends the start.
        std::chrono::milliseconds startupTimeout = DossioTest::scaled(1min);
    };
    const Case cases[] = {
        {"exits at start", QStringLiteral("exit-at-start"), command(),
         QStringLiteral("The local model server exited with status 3 before it was ready.")},
        {"never ready", QStringLiteral("never-ready"), command(),
         QStringLiteral("The local model server was not ready within 1500 ms."), 1500ms},
        {"no such program",
         QString(),
         {QDir(DossioTest::testRootPath()).filePath(QStringLiteral("no-such-server"))},
         QStringLiteral("The local model server could not be started: ")},
        {"no command", QString(), {}, QStringLiteral("No local model server command is set.")},
    };
    for (const Case &testCase : cases) {
        InferenceServerSettings settings = quickSettings();
        settings.startupTimeout = testCase.startupTimeout;
        pool.setSettings(settings);
        FakeInferenceServer fake(FakeInferenceServer::Options{.behaviour = testCase.behaviour});
        // The same folder serves all the cases, so something left over from one failed start would
        // get in the way of the next. The wait at the end of the loop makes sure that the pool is
        // empty first.
        const QString snapshot = makeSnapshotFolder(QStringLiteral("snap-fail"));
        const InferenceServerAcquireResult result =
            offMainThread([&] { return pool.acquire(testCase.command, snapshot); });
        EXPECT_FALSE(result.lease) << testCase.name;
        ASSERT_TRUE(result.failure.has_value()) << testCase.name;
        EXPECT_EQ(result.failure->source(), ModelRuntimeFailure::Source::inferenceServer);
        EXPECT_TRUE(result.failure->localizedDescription().startsWith(testCase.message))
            << testCase.name << ": " << qPrintable(result.failure->localizedDescription());
        EXPECT_TRUE(waitUntil([&] { return pool.serverCount() == 0; })) << testCase.name;
    }
}

// The server starts normally here and the request goes wrong. An answer cut off at the token limit
// counts as a failure too, so no shortened text is handed out as an answer.
TEST_F(InferenceServerPoolTest, RequestFailuresEndInAFailureValue)
{
    struct Case
    {
        const char *name;
        QString behaviour;
        QString message;
        // The request limit, short only where it is what ends the request.
        std::chrono::milliseconds requestTimeout = DossioTest::scaled(1min);
    };
    const Case cases[] = {
        {"HTTP 500", QStringLiteral("http500"), QStringLiteral("The local model server answered HTTP 500.")},
        {"answer never comes", QStringLiteral("hang"),
         QStringLiteral("The local model did not answer within 1 second."), 1s},
        {"token cap", QStringLiteral("length"),
         QStringLiteral("The local model's answer reached the limit of 2048 tokens before it ended.")},
    };
    for (const Case &testCase : cases) {
        InferenceServerSettings settings = quickSettings();
        settings.requestTimeout = testCase.requestTimeout;
        pool.setSettings(settings);
        FakeInferenceServer fake(FakeInferenceServer::Options{.behaviour = testCase.behaviour});
        // A folder for each behaviour. The server of the case before lives on for the idle delay,
        // and with a shared folder it would be reused with its old behaviour.
        const QString snapshot =
            makeSnapshotFolder(QStringLiteral("snap-request-%1").arg(testCase.behaviour));
        const InferenceServerAcquireResult acquired =
            offMainThread([&] { return pool.acquire(command(), snapshot); });
        ASSERT_TRUE(acquired.lease) << testCase.name;
        const ChatCompletionRequest request{QStringLiteral("s"), QStringLiteral("u"), std::nullopt, {}};
        const ChatCompletionResult result =
            offMainThread([&] { return pool.complete(*acquired.lease, request); });
        EXPECT_FALSE(result.answer.has_value()) << testCase.name;
        ASSERT_TRUE(result.failure.has_value()) << testCase.name;
        EXPECT_EQ(result.failure->localizedDescription(), testCase.message) << testCase.name;
    }
}

// Three replies that no normal end will come to in time: two must be cut off by size and one by
// its silence. The failure text tells which limit acted, and memory and bytes sent show that it
// acted early.
TEST_F(InferenceServerPoolTest, RepliesThatNeverEndOverflowOrStallFailWithoutFillingMemory)
{
    // Without the reply limits these replies would run to the request time-out, holding every
    // byte sent until then (at this pace, 64 MB within two seconds and some 600 MB in all).
    constexpr qint64 pace = qint64(32) * 1000 * 1000; // bytes per second
    constexpr qint64 bound = qint64(64) * 1024 * 1024;

    struct Case
    {
        const char *name;
        QString behaviour;
        QString message;
        // How long the reply may stop: short only where stopping is what ends it, so that a pause
        // of a busy machine cannot end the others first.
        std::chrono::milliseconds replyStallTimeout = DossioTest::scaled(1min);
    };
    const Case cases[] = {
        {"a chunked body without end", QStringLiteral("endless"),
         QStringLiteral("The local model server's reply was larger than 1 MiB.")},
        {"a 200 MB body", QStringLiteral("huge"),
         QStringLiteral("The local model server's reply was larger than 1 MiB.")},
        {"a reply that stops midway", QStringLiteral("stall"),
         QStringLiteral("The local model server's reply stopped for 300 ms before it ended."), 300ms},
    };
    for (const Case &testCase : cases) {
        InferenceServerSettings settings = quickSettings();
        // Far above the time the size limit needs, which at this pace is about 33 ms for 1 MiB. If
        // the request limit ended the call, the message would differ and the check would fail.
        settings.requestTimeout = DossioTest::scaled(20s);
        settings.maximumReplyBytes = qint64(1024) * 1024;
        settings.replyStallTimeout = testCase.replyStallTimeout;
        pool.setSettings(settings);
        FakeInferenceServer fake(
            FakeInferenceServer::Options{.behaviour = testCase.behaviour, .bytesPerSecond = pace});
        const QString snapshot = makeSnapshotFolder(QStringLiteral("snap-reply-%1").arg(testCase.behaviour));
        const InferenceServerAcquireResult acquired =
            offMainThread([&] { return pool.acquire(command(), snapshot); });
        ASSERT_TRUE(acquired.lease) << testCase.name;

        // Taken after the server has started, so that the growth covers the request alone.
        const DossioTest::PeakMemoryGrowth memory;
        // Shared between the test and the pending call: the test sets it and the pool watches it
        // to give the call up.
        const auto cancelled = std::make_shared<std::atomic_bool>(false);
        auto pending = std::async(
            std::launch::async,
            [&] {
                return pool.complete(*acquired.lease,
                                     {QStringLiteral("s"), QStringLiteral("u"), std::nullopt, {}}, cancelled);
            });
        // Declared after the future on purpose. Locals are destroyed in reverse order, so the flag
        // is set first; the future from std::async then blocks in its destructor until the call
        // has returned. The other way round, a failed check would wait for the whole time limit.
        const auto endCall = qScopeGuard([&] { cancelled->store(true); });
        ASSERT_EQ(pending.wait_for(DossioTest::resultWait()), std::future_status::ready) << testCase.name;
        const ChatCompletionResult result = pending.get();
        // Read as soon as the call has ended, before the checks and the wait below can add memory
        // of their own.
        const qint64 grown = memory.bytes();

        EXPECT_FALSE(result.answer.has_value()) << testCase.name;
        ASSERT_TRUE(result.failure.has_value()) << testCase.name;
        EXPECT_EQ(result.failure->source(), ModelRuntimeFailure::Source::inferenceServer) << testCase.name;
        EXPECT_EQ(result.failure->localizedDescription(), testCase.message) << testCase.name;
        EXPECT_LT(grown, bound) << testCase.name << ": the reply was held";
        // The connection is closed, so the server stops sending; it got little of the way.
        ASSERT_TRUE(waitUntil([&] { return fake.abandonedRequests().size() == 1; })) << testCase.name;
        // Bytes count as sent once they have left the server, though they may still sit in socket
        // buffers, so the figure can exceed the 1 MiB that the pool accepts. The bound leaves room
        // for that.
        EXPECT_LT(fake.abandonedRequests()[0].value("bytesSent").toInteger(), bound) << testCase.name;
    }
}

// A lease does not keep a server alive against stopAll. It stays a valid object, and a request
// through it must give a failure rather than wait or reach another server.
TEST_F(InferenceServerPoolTest, StoppedServerFailsTheRequestsOfLeasesStillHeld)
{
    FakeInferenceServer fake;
    const QString snapshot = makeSnapshotFolder(QStringLiteral("snap-stopped"));
    const InferenceServerAcquireResult acquired =
        offMainThread([&] { return pool.acquire(command(), snapshot); });
    ASSERT_TRUE(acquired.lease);
    pool.stopAll();
    // Checked without waiting: stopAll has to have emptied the pool by the time it returns.
    EXPECT_EQ(pool.serverCount(), 0);
    const ChatCompletionRequest request{QStringLiteral("s"), QStringLiteral("u"), std::nullopt, {}};
    const ChatCompletionResult result =
        offMainThread([&] { return pool.complete(*acquired.lease, request); });
    ASSERT_TRUE(result.failure.has_value());
    EXPECT_EQ(result.failure->localizedDescription(),
              QStringLiteral("The local model server is no longer running."));
}

// A request that is already at the server must end when the pool stops, long before its own limit
// of ten minutes.
TEST_F(InferenceServerPoolTest, StoppingEndsARequestInFlightAtOnce)
{
    // Far beyond any deadline of the test: only the stop can end the request.
    InferenceServerSettings settings = quickSettings();
    settings.requestTimeout = 10min;
    pool.setSettings(settings);
    FakeInferenceServer fake(FakeInferenceServer::Options{.behaviour = QStringLiteral("hang")});
    const QString snapshot = makeSnapshotFolder(QStringLiteral("snap-in-flight"));
    const InferenceServerAcquireResult acquired =
        offMainThread([&] { return pool.acquire(command(), snapshot); });
    ASSERT_TRUE(acquired.lease);

    const auto cancelled = std::make_shared<std::atomic_bool>(false);
    // The future is declared before the guard below, so on an early return the flag is set before
    // the future's destructor waits for the call.
    auto pending = std::async(std::launch::async, [&] {
        return pool.complete(*acquired.lease, {QStringLiteral("s"), QStringLiteral("u"), std::nullopt, {}},
                             cancelled);
    });
    // A failed check must not leave the call waiting for its time limit.
    const auto endCall = qScopeGuard([&] { cancelled->store(true); });
    // Waits until the server has recorded the request. Stopped any earlier, the call could find
    // the server already gone and fail with the other message, "no longer running".
    ASSERT_TRUE(waitUntil([&] { return !fake.requests(QStringLiteral("/v1/chat/completions")).isEmpty(); }));
    pool.stopAll();
    ASSERT_EQ(pending.wait_for(DossioTest::resultWait()), std::future_status::ready);
    const ChatCompletionResult result = pending.get();
    ASSERT_TRUE(result.failure.has_value());
    EXPECT_EQ(result.failure->localizedDescription(), QStringLiteral("The local model server was stopped."));
}

// Like the stop above, but the flag ends one call and leaves the pool and its servers alone. The
// failure must be marked as cancelled, so that callers can tell it from a server error.
TEST_F(InferenceServerPoolTest, CancellingEndsAHeldRequestAndClosesItsConnection)
{
    // Far beyond any deadline of the test: only the cancellation can end the request.
    InferenceServerSettings settings = quickSettings();
    settings.requestTimeout = 10min;
    pool.setSettings(settings);
    FakeInferenceServer fake(FakeInferenceServer::Options{.behaviour = QStringLiteral("hang")});
    const QString snapshot = makeSnapshotFolder(QStringLiteral("snap-cancel-request"));
    const InferenceServerAcquireResult acquired =
        offMainThread([&] { return pool.acquire(command(), snapshot); });
    ASSERT_TRUE(acquired.lease);

    const auto cancelled = std::make_shared<std::atomic_bool>(false);
    auto pending = std::async(std::launch::async, [&] {
        return pool.complete(*acquired.lease, {QStringLiteral("s"), QStringLiteral("u"), std::nullopt, {}},
                             cancelled);
    });
    // A failed check must not leave the call waiting for its time limit.
    const auto endCall = qScopeGuard([&] { cancelled->store(true); });
    // The request must have arrived first, or the flag would stop the call before it sent
    // anything, which is a different case.
    ASSERT_TRUE(waitUntil([&] { return !fake.requests(QStringLiteral("/v1/chat/completions")).isEmpty(); }));
    cancelled->store(true);
    ASSERT_EQ(pending.wait_for(DossioTest::resultWait()), std::future_status::ready);
    const ChatCompletionResult result = pending.get();
    EXPECT_FALSE(result.answer.has_value());
    ASSERT_TRUE(result.failure.has_value());
    EXPECT_EQ(result.failure->source(), ModelRuntimeFailure::Source::cancelled);
    // The server sees the client go, so it need not finish an answer nobody waits for.
    EXPECT_TRUE(waitUntil([&] { return fake.abandonedRequests().size() == 1; }));

    // The server stays usable for the next request.
    FakeInferenceServer answering;
    // A new folder brings a new process, started with the answering fake. The server of the first
    // folder is still leased and would be reused, and it holds its requests without an answer.
    const QString other = makeSnapshotFolder(QStringLiteral("snap-after-cancel"));
    const InferenceServerAcquireResult next = offMainThread([&] { return pool.acquire(command(), other); });
    ASSERT_TRUE(next.lease);
    EXPECT_TRUE(offMainThread([&] {
                    return pool.complete(*next.lease,
                                         {QStringLiteral("s"), QStringLiteral("u"), std::nullopt, {}},
                                         std::make_shared<std::atomic_bool>(false));
                }).answer.has_value());
}

// Two callers wait for one start that never completes, and one of them gives up. It must return at
// once without ending the start for the other.
TEST_F(InferenceServerPoolTest, CancellingEndsTheWaitForAStartingServer)
{
    InferenceServerSettings settings = quickSettings();
    settings.startupTimeout = 10min;
    pool.setSettings(settings);
    FakeInferenceServer fake(FakeInferenceServer::Options{.behaviour = QStringLiteral("never-ready")});
    const QString snapshot = makeSnapshotFolder(QStringLiteral("snap-cancel-start"));

    const auto cancelled = std::make_shared<std::atomic_bool>(false);
    auto first = std::async(
        std::launch::async, [&] { return pool.acquire(command(), snapshot, {}, cancelled); });
    // This call gets no flag, so nothing but the end of the start or stopAll can bring it back.
    auto second = std::async(std::launch::async, [&] { return pool.acquire(command(), snapshot); });
    // Both means are needed after a failed check: the flag frees the first caller, stopAll the
    // second. Declared after the two futures, the guard runs before their destructors wait.
    const auto endCalls = qScopeGuard([&] {
        cancelled->store(true);
        pool.stopAll();
    });
    // A health request shows that the process runs and is being polled, so the cancellation falls
    // into the wait for readiness.
    ASSERT_TRUE(waitUntil([&] { return !fake.requests(QStringLiteral("/health")).isEmpty(); }));
    cancelled->store(true);
    ASSERT_EQ(first.wait_for(DossioTest::resultWait()), std::future_status::ready);
    const InferenceServerAcquireResult result = first.get();
    EXPECT_FALSE(result.lease);
    ASSERT_TRUE(result.failure.has_value());
    EXPECT_EQ(result.failure->source(), ModelRuntimeFailure::Source::cancelled);

    // The other caller still waits for the same start, which goes on.
    EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(pool.serverCount(), 1);
    EXPECT_EQ(fake.starts().size(), 1);
    // Ends the start itself, so the second caller comes back too, without a lease.
    pool.stopAll();
    ASSERT_EQ(second.wait_for(DossioTest::resultWait()), std::future_status::ready);
    EXPECT_FALSE(second.get().lease);
}

// With the flag set beforehand, acquire must not start a process and complete must not send a
// request. The fake's records prove both, since the failure value alone would not show a side
// effect.
TEST_F(InferenceServerPoolTest, ACallWhoseRunIsCancelledAlreadyDoesNothing)
{
    FakeInferenceServer fake;
    const QString snapshot = makeSnapshotFolder(QStringLiteral("snap-cancelled-before"));
    const auto cancelled = std::make_shared<std::atomic_bool>(true);

    const InferenceServerAcquireResult refused =
        offMainThread([&] { return pool.acquire(command(), snapshot, {}, cancelled); });
    EXPECT_FALSE(refused.lease);
    ASSERT_TRUE(refused.failure.has_value());
    EXPECT_EQ(refused.failure->source(), ModelRuntimeFailure::Source::cancelled);
    EXPECT_TRUE(fake.starts().isEmpty());

    // Acquired without the flag, because a real lease is needed to get as far as complete.
    const InferenceServerAcquireResult acquired =
        offMainThread([&] { return pool.acquire(command(), snapshot); });
    ASSERT_TRUE(acquired.lease);
    const ChatCompletionResult result = offMainThread([&] {
        return pool.complete(*acquired.lease, {QStringLiteral("s"), QStringLiteral("u"), std::nullopt, {}},
                             cancelled);
    });
    ASSERT_TRUE(result.failure.has_value());
    EXPECT_EQ(result.failure->source(), ModelRuntimeFailure::Source::cancelled);
    EXPECT_TRUE(fake.requests(QStringLiteral("/v1/chat/completions")).isEmpty());
}

// Kills the server from outside while it is leased. The old lease then fails for good, and the
// next acquire of the same folder starts a second process.
TEST_F(InferenceServerPoolTest, ServerThatDiesIsReplacedOnTheNextAcquire)
{
    FakeInferenceServer fake;
    const QString snapshot = makeSnapshotFolder(QStringLiteral("snap-dies"));
    const InferenceServerAcquireResult first =
        offMainThread([&] { return pool.acquire(command(), snapshot); });
    ASSERT_TRUE(first.lease);
    ASSERT_EQ(fake.starts().size(), 1);
    ::kill(pid_t(fake.starts()[0].value("pid").toInteger()), SIGKILL);
    // The lease is still held, so the idle delay cannot be what removes the server: the pool has
    // to notice that the process died.
    ASSERT_TRUE(waitUntil([&] { return pool.serverCount() == 0; }));

    // The old lease stays bound to the dead process and must not trigger a new start; the start
    // count of 2 further down confirms it.
    const ChatCompletionResult orphaned = offMainThread([&] {
        return pool.complete(*first.lease, {QStringLiteral("s"), QStringLiteral("u"), std::nullopt, {}});
    });
    ASSERT_TRUE(orphaned.failure.has_value());
    EXPECT_EQ(orphaned.failure->localizedDescription(),
              QStringLiteral("The local model server is no longer running."));

    const InferenceServerAcquireResult second =
        offMainThread([&] { return pool.acquire(command(), snapshot); });
    ASSERT_TRUE(second.lease);
    EXPECT_EQ(fake.starts().size(), 2);
    const ChatCompletionResult answered = offMainThread([&] {
        return pool.complete(*second.lease, {QStringLiteral("s"), QStringLiteral("u"), std::nullopt, {}});
    });
    EXPECT_TRUE(answered.answer.has_value());
}

// An answer on the expected port is not enough for a start to succeed: it has to come from the
// process the pool launched. The script below makes the two differ.
TEST_F(InferenceServerPoolTest, AnotherProgramOnTheServersPortIsRefused)
{
    // The command detaches a server into a process of its own (not a descendant of the started
    // one) and then only waits, as long as the pool waits for a start: what answers on the port is
    // not the program we started.
    FakeInferenceServer fake;
    const QString script = QDir(DossioTest::testRootPath()).filePath(QStringLiteral("detaching-server.sh"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Whole seconds, as sleep is given them: a limit of one minute becomes 60.
    const auto waits = std::chrono::duration_cast<std::chrono::seconds>(quickSettings().startupTimeout);
    // "$@" holds the fake's path followed by the arguments the pool adds, so the detached server
    // listens on the port the pool expects. The subshell puts it in the background and exits, and
    // setsid gives it a session of its own. With exec, sleep takes over the shell's process, so
    // the process the pool started stays alive and its exit cannot be the reason for the failure.
    file.write("#!/bin/sh\n( setsid \"$@\" & )\nexec sleep " + QByteArray::number(qint64(waits.count())) +
               "\n");
    // Closing writes out the buffered text; the script must be complete on disk before the pool
    // runs it. It also needs the execute permission set next.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString snapshot = makeSnapshotFolder(QStringLiteral("snap-impostor"));
    const InferenceServerAcquireResult result = offMainThread([&] {
        return pool.acquire({script, FakeInferenceServer::executablePath()}, snapshot);
    });
    const QList<QJsonObject> starts = fake.starts();
    // The detached server is no child of the pool's process, so ending that process does not reach
    // it. It is killed before the checks, since a failed ASSERT would return and leave it running.
    for (const QJsonObject &start : starts)
        ::kill(pid_t(start.value("pid").toInteger()), SIGKILL);
    ASSERT_EQ(starts.size(), 1); // the detached server did answer
    EXPECT_FALSE(result.lease);
    ASSERT_TRUE(result.failure.has_value());
    // The port is chosen while the test runs, so just the text before it is compared.
    EXPECT_TRUE(result.failure->localizedDescription().startsWith(
        QStringLiteral("Another program answers on the local model server's port ")))
        << qPrintable(result.failure->localizedDescription());
    EXPECT_TRUE(waitUntil([&] { return pool.serverCount() == 0; }));
}

// Uses no fixture, because the pool has to be destroyed in the middle of the test, with a lease
// still in hand.
TEST(InferenceServerPoolEnd, ServersEndWithThePoolThoughALeaseOutlivesIt)
{
    FakeInferenceServer fake;
    // Declared outside the block, so that it outlives the pool created inside.
    std::shared_ptr<InferenceServerLease> lease;
    {
        InferenceServerPool pool;
        InferenceServerSettings settings = quickSettings();
        // Two minutes, so that a server that ends soon cannot have ended through the idle delay.
        settings.idleShutdownDelay = 2min;
        pool.setSettings(settings);
        const QString snapshot = makeSnapshotFolder(QStringLiteral("snap-end"));
        lease = offMainThread([&] { return pool.acquire(command(), snapshot).lease; });
        ASSERT_TRUE(lease);
    }
    const QList<QJsonObject> starts = fake.starts();
    ASSERT_EQ(starts.size(), 1);
    // The process id comes from the fake's own record, as the pool that could be asked is gone by
    // now.
    const pid_t server = pid_t(starts[0].value("pid").toInteger());
    // Gone once the pool ended, though the lease still holds it and the idle delay is long.
    EXPECT_TRUE(waitUntil([server] { return FakeInferenceServer::hasEnded(server); }));
    ::kill(server, SIGKILL);
    // Released after its pool ended: nothing is left to release.
    lease.reset();
}

namespace {
// Guards the captured lines, because Qt calls a message handler on the thread that logs, which
// need not be the test's.
QMutex capturedMutex;
QStringList capturedDebugLines;
QtMessageHandler previousHandler = nullptr;

// Keeps debug messages whose category ends in .Models and passes every message on to the handler
// that was there before, so normal logging goes on. The lock is held for the append alone and is
// free again before that handler runs.
void captureModelsDebug(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && QByteArray(context.category).endsWith(".Models")) {
        QMutexLocker locker(&capturedMutex);
        capturedDebugLines.append(message);
    }
    previousHandler(type, context, message);
}
} // namespace

// What the server prints must turn up line by line in the log, behind the prefix "Local model
// server: ". Filter rules and message handler belong to the whole process, so both are set back at
// the end.
TEST_F(InferenceServerPoolTest, ServerOutputGoesToTheModelsLogAtDebugLevel)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.Models.debug=true"));
    previousHandler = qInstallMessageHandler(captureModelsDebug);
    {
        // The inner block releases the lease and ends the fake while the capturing handler is
        // still in place.
        FakeInferenceServer fake;
        const QString snapshot = makeSnapshotFolder(QStringLiteral("snap-log"));
        const InferenceServerAcquireResult acquired =
            offMainThread([&] { return pool.acquire(command(), snapshot); });
        ASSERT_TRUE(acquired.lease);
        // The lock is taken anew at each look and released in between. Held during the whole wait,
        // it would block the handler that has to add the awaited line.
        EXPECT_TRUE(waitUntil([] {
            QMutexLocker locker(&capturedMutex);
            return capturedDebugLines.contains(QStringLiteral("Local model server: GET /health"));
        }));
        // Held while the list is searched and, on failure, joined for the message, as the server
        // may still be logging. Declared last in the block, it is released first, before the lease
        // goes.
        QMutexLocker locker(&capturedMutex);
        // Searched by its beginning, because the line ends with a port that differs from run to
        // run.
        EXPECT_TRUE(std::any_of(capturedDebugLines.cbegin(), capturedDebugLines.cend(),
                                [](const QString &line) {
                                    return line.startsWith(QStringLiteral(
                                        "Local model server: fake inference server listening on 127.0.0.1:"));
                                }))
            << qPrintable(capturedDebugLines.join(u'\n'));
    }
    qInstallMessageHandler(previousHandler);
    QLoggingCategory::setFilterRules(QString());
}
