#include "Common/UnjoinedThreads.h"

#include "EventLoopWait.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>

namespace {

using DossioTest::resultWait;
using DossioTest::waitUntil;

// A gate that work waits at until the test opens it; copies share it.
class WorkGate
{
public:
    void open()
    {
        if (!m_state->opened.exchange(true))
            m_state->open.set_value();
    }
    // Bounded, so that a test that forgets to open it cannot hang the run.
    bool wait() const { return m_state->gate.wait_for(resultWait()) == std::future_status::ready; }

private:
    struct State
    {
        std::promise<void> open;
        std::shared_future<void> gate = open.get_future().share();
        std::atomic_bool opened = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

TEST(UnjoinedThreadsTest, TheResultComesBackThroughTheFutureFromAThreadOfItsOwn)
{
    UnjoinedThreads threads;
    QThread *const caller = QThread::currentThread();
    QFuture<bool> future = threads.run([caller] { return QThread::currentThread() != caller; });
    ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }));
    ASSERT_EQ(future.resultCount(), 1);
    EXPECT_TRUE(future.result()) << "it ran on another thread";

    QFuture<int> failed = threads.run([]() -> int { throw std::runtime_error("no result"); });
    ASSERT_TRUE(waitUntil([&] { return failed.isFinished(); }));
    EXPECT_TRUE(failed.isCanceled());
    EXPECT_EQ(failed.resultCount(), 0);
    EXPECT_TRUE(threads.waitForDone(resultWait()));
}

// Work that does not return holds up nobody: not the one who waits a while for it, not the
// destruction of the object that started it. It finishes on its own afterwards.
TEST(UnjoinedThreadsTest, WorkThatDoesNotReturnHoldsUpNeitherAWaitNorTheEndOfItsOwner)
{
    WorkGate gate;
    const auto finished = std::make_shared<std::atomic_bool>(false);
    QFuture<int> future;
    {
        UnjoinedThreads threads;
        future = threads.run([gate, finished] {
            const bool opened = gate.wait();
            finished->store(true);
            return opened ? 7 : 0;
        });
        EXPECT_EQ(threads.runningCount(), 1);
        EXPECT_FALSE(threads.waitForDone(std::chrono::milliseconds(0)));
    }
    EXPECT_FALSE(finished->load()) << "its owner went without waiting for it";
    EXPECT_FALSE(future.isFinished());

    gate.open();
    ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }));
    ASSERT_EQ(future.resultCount(), 1);
    EXPECT_EQ(future.result(), 7);
}

TEST(UnjoinedThreadsTest, AWaitEndsWhenTheLastWorkHasReturned)
{
    UnjoinedThreads threads;
    WorkGate gate;
    QFuture<void> first = threads.run([gate] { gate.wait(); });
    QFuture<void> second = threads.run([gate] { gate.wait(); });
    EXPECT_EQ(threads.runningCount(), 2);
    EXPECT_FALSE(threads.waitForDone(std::chrono::milliseconds(0)));
    gate.open();
    EXPECT_TRUE(threads.waitForDone(resultWait()));
    EXPECT_EQ(threads.runningCount(), 0);
    EXPECT_TRUE(first.isFinished());
    EXPECT_TRUE(second.isFinished());
    EXPECT_FALSE(second.isCanceled());
}

} // namespace
