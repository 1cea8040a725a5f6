#include "Common/ThenOnOwner.h"

#include "EventLoopWait.h"

#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

namespace {

using DossioTest::waitForQueuedWork;
using DossioTest::waitUntil;

// Work on a pool thread that waits until the test opens its gate.
class GatedWork
{
public:
    ~GatedWork()
    {
        open();
        m_pool.waitForDone();
    }

    QFuture<int> start(int value)
    {
        return QtConcurrent::run(
            &m_pool,
            [gate = m_gate, value] {
                gate.wait();
                return value;
            });
    }
    void open()
    {
        if (!m_opened.exchange(true))
            m_open.set_value();
    }

private:
    std::promise<void> m_open;
    std::shared_future<void> m_gate = m_open.get_future().share();
    std::atomic_bool m_opened = false;
    QThreadPool m_pool;
};

TEST(ThenOnOwner, AResultComesBackOnTheOwnersThreadOnALaterTurn)
{
    QObject owner;
    GatedWork work;
    QList<int> heard;
    QThread *heardOn = nullptr;
    thenOnOwner(work.start(7), &owner, [&](int value) {
        heard.append(value);
        heardOn = QThread::currentThread();
    });
    work.open();
    ASSERT_TRUE(waitUntil([&] { return !heard.isEmpty(); }));
    EXPECT_EQ(heard, QList<int>{7});
    EXPECT_EQ(heardOn, owner.thread());
    ASSERT_TRUE(waitForQueuedWork());
    EXPECT_EQ(heard.size(), 1) << "once";
    EXPECT_TRUE(owner.children().isEmpty()) << "the hand-back leaves nothing with the owner";
}

TEST(ThenOnOwner, WorkThatHasFinishedAlreadyIsStillAnsweredLater)
{
    QObject owner;
    int heard = 0;
    thenOnOwner(QtFuture::makeReadyFuture(3), &owner, [&](int) { ++heard; });
    EXPECT_EQ(heard, 0) << "never inside the call";
    ASSERT_TRUE(waitUntil([&] { return heard == 1; }));
}

TEST(ThenOnOwner, AnOwnerDestroyedWhileTheWorkRunsHearsNothingAndHoldsNothing)
{
    GatedWork work;
    auto owner = std::make_unique<QObject>();
    const auto captured = std::make_shared<int>(0);
    int heard = 0;
    QFuture<int> running = work.start(1);
    thenOnOwner(running, owner.get(), [&heard, captured](int) { ++heard; });
    owner.reset();
    EXPECT_EQ(captured.use_count(), 1) << "the handler went with its owner";
    work.open();
    running.waitForFinished();
    ASSERT_TRUE(waitForQueuedWork());
    EXPECT_EQ(heard, 0);
}

TEST(ThenOnOwner, OnlyAHandlerOfTheFutureHearsOfWorkThatGaveNoResult)
{
    QObject owner;
    int valuesHeard = 0;
    QList<bool> canceledHeard;
    auto promise = std::make_unique<QPromise<int>>();
    promise->start();
    const QFuture<int> future = promise->future();
    thenOnOwner(
        future, &owner, [&](int) { ++valuesHeard; });
    thenOnOwner(future, &owner, [&](const QFuture<int> &done) { canceledHeard.append(done.isCanceled()); });
    // A promise that ends unfulfilled cancels its future.
    promise.reset();
    ASSERT_TRUE(waitUntil([&] { return !canceledHeard.isEmpty(); }));
    ASSERT_TRUE(waitForQueuedWork());
    EXPECT_EQ(canceledHeard, QList<bool>{true});
    EXPECT_EQ(valuesHeard, 0);
}

TEST(ThenOnOwner, AHandlerMayDestroyItsOwner)
{
    auto owner = std::make_unique<QObject>();
    const auto captured = std::make_shared<int>(0);
    bool heard = false;
    thenOnOwner(
        QtFuture::makeReadyFuture(5), owner.get(),
        [&, captured](int) {
            heard = true;
            owner.reset();
        });
    ASSERT_TRUE(waitUntil([&] { return heard; }));
    ASSERT_TRUE(waitForQueuedWork());
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(captured.use_count(), 1);
}

} // namespace
