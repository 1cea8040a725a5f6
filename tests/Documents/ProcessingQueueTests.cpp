/*
 * Runs a ProcessingQueue against a service whose results the test releases by file path, so it
 * decides when each run ends. A finished run comes back through the queue's callback, which notes
 * whether the queue still accepts it and then hands back its slot. The tests follow the counts and
 * the accepted flags while items are dropped, cancelled and started again.
 */
#include "DocumentStoreFixture.h"

#include "Documents/ProcessingQueue.h"

namespace {

using DossioTest::ControllableSuggestionService;
using DossioTest::suggestionFor;
using DossioTest::waitUntil;

// The queue's books on their own, without the store: which results count and which runs still hold
// a slot.
class ProcessingQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_service = std::make_shared<ControllableSuggestionService>();
        m_queue = std::make_unique<ProcessingQueue>(
            m_service, [this](const ProcessingQueue::Run &run, const RenameSuggestionResult &result) {
                const QString merchant = result.suggestion ? result.suggestion->fields.merchant : QString();
                // Acceptance is asked before finish(), while the queue still has the run on its
                // books; afterwards the answer would no longer describe the run as it arrived.
                m_results.append({run, merchant, m_queue->acceptsResult(run)});
                m_queue->finish(run);
            });
    }
    void TearDown() override
    {
        // Held runs are released first so that they can end, and the last step waits for them, so
        // no work reaches into the next test.
        m_service->releaseAll();
        m_queue.reset();
        waitUntil([&] { return m_service->running().isEmpty(); });
    }

    ProcessingQueue::Run start(const QUuid &item, const QString &path)
    {
        ProcessingQueue::RunInputs inputs;
        inputs.filePath = path;
        return m_queue->start(item, inputs);
    }

    struct Result
    {
        ProcessingQueue::Run run;
        QString merchant;
        bool accepted;
    };
    std::shared_ptr<ControllableSuggestionService> m_service;
    std::unique_ptr<ProcessingQueue> m_queue;
    QList<Result> m_results;
};

// The entries are a, b, a. Taking the first leaves a pending through its second entry. Dropping b
// removes its place in line and the tier kept for its next run, so the next one taken is a again.
TEST_F(ProcessingQueueTest, WaitingItemsLeaveInOrderAndRepeatsCount)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    m_queue->append(a);
    m_queue->append(b);
    m_queue->append(a);
    m_queue->setTierForNextRun(b, LocalModelIntelligence::large);
    EXPECT_EQ(m_queue->takeNext(), a);
    EXPECT_TRUE(m_queue->isPending(a)) << "its second entry still waits";
    m_queue->dropWaitingWork(b);
    EXPECT_FALSE(m_queue->takeTierForNextRun(b).has_value());
    EXPECT_EQ(m_queue->takeNext(), a);
    EXPECT_FALSE(m_queue->takeNext().has_value());
    EXPECT_FALSE(m_queue->hasPending());
}

TEST_F(ProcessingQueueTest, OnlyTheCurrentRunOfAnItemCountsAndOldGenerationsFreeNoSlot)
{
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    // Two runs use up the slots.
    start(first, QStringLiteral("/a.pdf"));
    start(second, QStringLiteral("/b.pdf"));
    EXPECT_FALSE(m_queue->hasFreeSlot());
    ASSERT_TRUE(waitUntil([&] { return m_service->running().size() == 2; }));

    // The item of the first run leaves; a new run of it (as after a cancel and rerun) starts later.
    m_queue->cancelAndForgetRun(first);
    // Starting afresh: both old runs still end, but in the old generation.
    m_queue->reset();
    // The count falls to zero at once, although the service is still working on both old runs.
    EXPECT_EQ(m_queue->activeCount(), 0);
    start(first, QStringLiteral("/a2.pdf"));
    EXPECT_EQ(m_queue->activeCount(), 1);

    // The old results arrive while a newer run of the same item is active, so the item's id alone
    // could not tell them apart.
    m_service->release(QStringLiteral("/a.pdf"), suggestionFor(QStringLiteral("Old A")));
    m_service->release(QStringLiteral("/b.pdf"), suggestionFor(QStringLiteral("Old B")));
    ASSERT_TRUE(waitUntil([&] { return m_results.size() == 2; }));
    EXPECT_FALSE(m_results[0].accepted);
    EXPECT_FALSE(m_results[1].accepted);
    EXPECT_EQ(m_queue->activeCount(), 1) << "old runs do not lower the new count";

    m_service->release(QStringLiteral("/a2.pdf"), suggestionFor(QStringLiteral("New A")));
    ASSERT_TRUE(waitUntil([&] { return m_results.size() == 3; }));
    EXPECT_TRUE(m_results[2].accepted);
    EXPECT_EQ(m_results[2].merchant, QStringLiteral("New A"));
    EXPECT_EQ(m_queue->activeCount(), 0);
    EXPECT_EQ(m_queue->taskCount(), 0);
}

} // namespace
