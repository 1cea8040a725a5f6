/*
 * Checks the processing queue: which file runs when, with which model and fields, and what becomes
 * of a result whose item was removed, cancelled or cleared meanwhile. The store runs at most two
 * extractions at a time on pool threads, and the service holds each call until the test releases
 * it. Tests therefore fill both slots, change something, release calls one at a time and watch
 * which file starts next. Results return to the store through the event loop, so a call that has
 * left the service is not yet a result that has been applied.
 */
#include "DocumentStoreFixture.h"

#include <functional>
#include <stdexcept>

namespace {

using DossioTest::DocumentStoreTest;
using DossioTest::suggestionFor;
using DossioTest::waitUntil;
using Kind = PDFRenameItem::ProcessingState::Kind;

class DocumentStoreQueueTest : public DocumentStoreTest
{
protected:
    // Releases one path and waits until its item is no longer processing.
    void finishRun(const QString &path, const RenameSuggestion &suggestion)
    {
        // A failed assertion in here ends just this helper; the calling test carries on with its
        // next line.
        m_service->release(path, suggestion);
        ASSERT_TRUE(waitUntil([&] { return !m_service->running().contains(path); }));
        // The result is applied through a queued call; the next run, if any, starts from there.
        ASSERT_TRUE(waitUntil([&] {
            // Items are matched by path, so a file that was removed from the list counts as
            // finished at once.
            for (const PDFRenameItem &item : m_store->items())
                if (item.fileURL == path && item.state.is(Kind::processing))
                    return false;
            return true;
        }));
    }

    // Lists the files in the order in which their calls entered the service; a file that ran twice
    // appears twice.
    QStringList calledPaths() const
    {
        QStringList paths;
        for (const auto &call : m_service->calls())
            paths.append(call.filePath);
        return paths;
    }
};

TEST_F(DocumentStoreQueueTest, RunsTwoAtATimeInTheOrderAdded)
{
    const QStringList paths = makeFiles(5);
    m_store->addFiles(paths);
    // Waiting for exactly these two paths also shows that the third file has not started.
    ASSERT_TRUE(waitForRunning({paths[0], paths[1]}));
    EXPECT_EQ(stateOf(0), Kind::processing);
    EXPECT_EQ(stateOf(1), Kind::processing);
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(stateOf(i), Kind::queued);
    EXPECT_EQ(m_store->selectedItemID(), item(0).id);
    // Five files added in one call are reported by a single event.
    const auto added = m_analytics->eventsNamed(QStringLiteral("files_added"));
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added[0].properties.value(QStringLiteral("count")).toInt(), 5);
    EXPECT_EQ(added[0].properties.value(QStringLiteral("pdf_count")).toInt(), 5);
    EXPECT_EQ(added[0].properties.value(QStringLiteral("image_count")).toInt(), 0);

    // Results released out of order each land on their own item.
    finishRun(paths[1], suggestionFor(QStringLiteral("Second")));
    // Freeing the slot of the second file lets the third one in, while the first keeps its own
    // slot.
    ASSERT_TRUE(waitForRunning({paths[0], paths[2]}));
    finishRun(paths[0], suggestionFor(QStringLiteral("First")));
    ASSERT_TRUE(waitForRunning({paths[2], paths[3]}));
    // Now the fifth file takes the free slot and the queue is empty, so the last two releases
    // start nothing more.
    finishRun(paths[3], suggestionFor(QStringLiteral("Fourth")));
    finishRun(paths[2], suggestionFor(QStringLiteral("Third")));
    finishRun(paths[4], suggestionFor(QStringLiteral("Fifth")));

    // The first two start together, in either order; every later one starts when a slot frees.
    QStringList called = calledPaths();
    // Just the first two entries are sorted; the rest must already be in the order added.
    std::sort(called.begin(), called.begin() + 2);
    EXPECT_EQ(called, paths);
    EXPECT_EQ(m_service->peakConcurrency(), 2);
    const QStringList merchants = {QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third"),
                                   QStringLiteral("Fourth"), QStringLiteral("Fifth")};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(stateOf(i), Kind::ready);
        EXPECT_EQ(item(i).extractedFields->merchant, merchants[i]);
        EXPECT_EQ(item(i).confidence, 0.9);
        EXPECT_EQ(item(i).editableBaseName, QStringLiteral("2024-03-15 - %1 - CHF12.50").arg(merchants[i]));
    }
    EXPECT_FALSE(m_store->isProcessing());
    EXPECT_EQ(m_store->activeProcessingCount(), 0);
}

TEST_F(DocumentStoreQueueTest, AddingFilesSkipsOthersAndKnownPathsButNotRepeatsInOneCall)
{
    const QString pdf = makeFile(QStringLiteral("INVOICE.PDF"));
    const QString image = makeFile(QStringLiteral("scan.jpeg"));
    const QString text = makeFile(QStringLiteral("notes.txt"));
    // Neither a text file nor a folder is accepted, and a call that adds nothing sends no event.
    m_store->addFiles({text, m_dir.path()});
    EXPECT_TRUE(m_store->items().isEmpty());
    EXPECT_TRUE(m_analytics->eventsNamed(QStringLiteral("files_added")).isEmpty());

    // New paths are compared with the items listed before the call, so the repeated file becomes a
    // second item with its own id.
    m_store->addFiles({pdf, image, pdf});
    ASSERT_EQ(m_store->items().size(), 3);
    // Before a result arrives, the name is that of the file without its extension. The upper-case
    // extension is accepted as well.
    EXPECT_EQ(item(0).editableBaseName, QStringLiteral("INVOICE"));
    EXPECT_EQ(item(1).fileKind, PDFRenameItem::FileKind::image);
    EXPECT_NE(item(0).id, item(2).id);
    m_store->addFiles({pdf});
    EXPECT_EQ(m_store->items().size(), 3);
    // An event from the skipped call would report 0 images, so finding 1 in the last event shows
    // that none was sent.
    EXPECT_EQ(m_analytics->eventsNamed(QStringLiteral("files_added"))
                  .last()
                  .properties.value(QStringLiteral("image_count")),
              1);
}

TEST_F(DocumentStoreQueueTest, ARemovedItemsResultIsDroppedAndItsSlotFreedOnlyWhenItArrives)
{
    const QStringList paths = makeFiles(3);
    m_store->addFiles(paths);
    ASSERT_TRUE(waitForRunning({paths[0], paths[1]}));
    m_store->setSelectedItemID(item(0).id);
    m_store->removeSelectedItem();
    // The removed item's call is still inside the service and keeps its slot, so the count stays
    // at 2 although one item in the list is processing.
    EXPECT_EQ(m_store->activeProcessingCount(), 2);
    // The list has moved up: position 1 is now the third file.
    EXPECT_EQ(stateOf(1), Kind::queued) << "the third file still waits";
    EXPECT_EQ(m_store->selectedItemID(), item(0).id);

    // The late result finds no item to land on. All it does is free the slot, and the third file
    // starts.
    finishRun(paths[0], suggestionFor(QStringLiteral("Removed")));
    ASSERT_TRUE(waitForRunning({paths[1], paths[2]}));
    EXPECT_EQ(m_store->items().size(), 2);
    for (const PDFRenameItem &remaining : m_store->items())
        EXPECT_FALSE(remaining.extractedFields.has_value());
    EXPECT_EQ(m_store->activeProcessingCount(), 2);
}

TEST_F(DocumentStoreQueueTest, CancellingFailsTheBatchAndNewFilesWaitForTheCancelledRuns)
{
    const QStringList paths = makeFiles(4);
    m_store->addFiles(paths);
    ASSERT_TRUE(waitForRunning({paths[0], paths[1]}));
    // Cancelling marks the two running and the two queued items as failed at once, without waiting
    // for the service. The two calls go on inside it.
    m_store->cancelProcessing();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(item(i).state, PDFRenameItem::ProcessingState::failed(QStringLiteral("Canceled")));
    const auto canceled = m_analytics->eventsNamed(QStringLiteral("processing_batch_canceled"));
    ASSERT_EQ(canceled.size(), 1);
    // The event reports the counts from before the cancelling: two of the four files were queued
    // and two running.
    EXPECT_EQ(canceled[0].properties.value(QStringLiteral("queued_count")).toInt(), 2);
    EXPECT_EQ(canceled[0].properties.value(QStringLiteral("processing_count")).toInt(), 2);
    EXPECT_FALSE(m_store->isProcessing());

    const QStringList later = makeFiles(2, QStringLiteral("later"));
    m_store->addFiles(later);
    // Both slots are still held by cancelled calls, so the new files have to wait although the
    // store says it is not processing.
    EXPECT_EQ(stateOf(4), Kind::queued);
    EXPECT_EQ(stateOf(5), Kind::queued);
    // Each cancelled call that ends lets one new file start, so the limit of two also covers work
    // nobody wants any more.
    finishRun(paths[0], suggestionFor(QStringLiteral("Late")));
    ASSERT_TRUE(waitForRunning({paths[1], later[0]}));
    finishRun(paths[1], suggestionFor(QStringLiteral("Late")));
    ASSERT_TRUE(waitForRunning({later[0], later[1]}));
    // The late result neither replaces the cancelled state nor fills in any fields.
    EXPECT_EQ(item(0).state, PDFRenameItem::ProcessingState::failed(QStringLiteral("Canceled")));
    EXPECT_FALSE(item(0).extractedFields.has_value());
}

TEST_F(DocumentStoreQueueTest, CancellingNothingStillReportsZeroCounts)
{
    m_store->cancelProcessing();
    const auto canceled = m_analytics->eventsNamed(QStringLiteral("processing_batch_canceled"));
    // The event is sent even when there was nothing to cancel, unlike clearing an empty list,
    // which sends none.
    ASSERT_EQ(canceled.size(), 1);
    EXPECT_EQ(canceled[0].properties.value(QStringLiteral("queued_count")).toInt(), 0);
    EXPECT_EQ(canceled[0].properties.value(QStringLiteral("processing_count")).toInt(), 0);
}

TEST_F(DocumentStoreQueueTest, ACancelledItemRerunWithATierDropsTheOldResultAndAppliesTheNew)
{
    // With a single file one of the two slots stays free, and the rerun below needs it.
    const QStringList paths = makeFiles(1);
    m_store->addFiles(paths);
    ASSERT_TRUE(waitForRunning({paths[0]}));
    m_store->cancelProcessing();
    const QUuid id = item(0).id;
    m_store->reprocessItemWithModel(id, LocalModelIntelligence::xLarge);
    // One slot was still free, so the new run starts beside the cancelled one.
    ASSERT_TRUE(waitUntil([&] { return m_service->calls().size() == 2; }));
    // The stored choice (nothing stored: the default local model) is resolved when the run starts.
    EXPECT_EQ(m_service->calls()[0].model,
              (ModelChoice{LocalModelIntelligence::medium, QStringLiteral("qwen3-vl-4b-doc")}));
    EXPECT_EQ(m_service->calls()[1].model,
              (ModelChoice{LocalModelIntelligence::xLarge, QStringLiteral("gemma4-26b-accurate")}));
    // The cancelled run counts as well as the new one, as both occupy a slot.
    EXPECT_EQ(m_store->activeProcessingCount(), 2);

    // Released by call number because both calls are for the same file, and a path could not tell
    // them apart.
    m_service->releaseCall(0, suggestionFor(QStringLiteral("Old")));
    ASSERT_TRUE(waitUntil([&] { return m_store->activeProcessingCount() == 1; }));
    // The old result has freed its slot but left the item alone. A result therefore belongs to the
    // run that asked for it, not merely to the item.
    EXPECT_EQ(stateOf(0), Kind::processing);
    m_service->releaseCall(1, suggestionFor(QStringLiteral("New")));
    ASSERT_TRUE(waitUntil([&] { return stateOf(0) == Kind::ready; }));
    EXPECT_EQ(item(0).extractedFields->merchant, QStringLiteral("New"));
    EXPECT_EQ(m_store->activeProcessingCount(), 0);

    const auto started = m_analytics->eventsNamed(QStringLiteral("file_rename_with_model_started"));
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0].properties.value(QStringLiteral("model_tier")).toString(), QStringLiteral("xLarge"));
    EXPECT_EQ(started[0].properties.value(QStringLiteral("file_kind")).toString(), QStringLiteral("pdf"));
}

TEST_F(DocumentStoreQueueTest, ClearingWithRunsInFlightNeverLetsTheNextBatchRunMoreThanTwo)
{
    const QStringList old = makeFiles(2, QStringLiteral("old"));
    m_store->addFiles(old);
    ASSERT_TRUE(waitForRunning(old));
    m_store->clearList();
    // Clearing sets the count to zero at once, whereas cancelling leaves the running calls
    // counted.
    EXPECT_EQ(m_store->activeProcessingCount(), 0);
    EXPECT_EQ(m_analytics->eventsNamed(QStringLiteral("file_list_cleared"))
                  .value(0)
                  .properties.value(QStringLiteral("item_count"))
                  .toInt(),
              2);

    const QStringList batch = makeFiles(5, QStringLiteral("new"));
    m_store->addFiles(batch);
    // Four calls are inside the service for a while: the two from before the clearing no longer
    // hold slots, and the new batch fills its own two.
    ASSERT_TRUE(waitForRunning({old[0], old[1], batch[0], batch[1]}));
    // The cancelled runs end first; their late results must not free slots of the new batch.
    for (const QString &path : old)
        m_service->release(path, suggestionFor(QStringLiteral("Old")));
    ASSERT_TRUE(waitForRunning({batch[0], batch[1]}));
    // Nothing signals that a run did not start, so the loop handles events for a while to give a
    // wrongly freed slot the chance to show itself as a third run.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(m_service->running().size(), 2);
    EXPECT_EQ(m_store->activeProcessingCount(), 2);

    // All five are released although just two have started; the other three are answered when
    // their turn comes.
    for (const QString &path : batch)
        m_service->release(path, suggestionFor(QStringLiteral("New")));
    ASSERT_TRUE(waitUntil([&] { return !m_store->isProcessing(); }));
    const auto inBatch = [&](const QString &path) { return batch.contains(path); };
    // Counted over the new batch alone, since the old calls overlapped with it and would raise the
    // overall peak to four.
    EXPECT_EQ(m_service->peakConcurrency(inBatch), 2);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(item(i).extractedFields->merchant, QStringLiteral("New"));
    EXPECT_EQ(m_store->activeProcessingCount(), 0);
}

TEST_F(DocumentStoreQueueTest, ResultsAfterClearingChangeNothingAndTheCountStaysZero)
{
    const QStringList paths = makeFiles(2);
    m_store->addFiles(paths);
    ASSERT_TRUE(waitForRunning(paths));
    m_store->clearList();
    for (const QString &path : paths)
        m_service->release(path, suggestionFor(QStringLiteral("Late")));
    // With an empty list this waits until no call is left inside the service. Their results may
    // still be in the event queue, which is why the loop below runs on.
    ASSERT_TRUE(waitForRunning({}));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(m_store->items().isEmpty());
    EXPECT_EQ(m_store->activeProcessingCount(), 0);
    EXPECT_FALSE(m_store->selectedItemID().has_value());

    // Drops the events recorded so far, so that whatever is found afterwards comes from the second
    // clearing.
    m_analytics->events.clear();
    m_store->clearList();
    EXPECT_TRUE(m_analytics->events.isEmpty()) << "clearing an empty list sends nothing";
}

TEST_F(DocumentStoreQueueTest, ReprocessingWithATierFollowsTheItemsState)
{
    const QStringList paths = makeFiles(4);
    addProcessed(paths.mid(0, 2), [](const QString &) { return suggestionFor(QStringLiteral("Shop")); });
    // These two files occupy both slots, so the reruns requested below stay in the queue where
    // their order and tier can be checked.
    m_store->addFiles(paths.mid(2));
    ASSERT_TRUE(waitForRunning(paths.mid(2)));

    // Processing: nothing at all.
    m_store->reprocessItemWithModel(item(2).id, LocalModelIntelligence::large);
    EXPECT_TRUE(m_analytics->eventsNamed(QStringLiteral("file_rename_with_model_started")).isEmpty());

    // Ready: selected and queued at the end, with its tier.
    m_store->reprocessItemWithModel(item(0).id, LocalModelIntelligence::medium);
    EXPECT_EQ(m_store->selectedItemID(), item(0).id);
    EXPECT_EQ(stateOf(0), Kind::queued);
    // Queued: keeps its place, the tier is replaced.
    m_store->reprocessItemWithModel(item(1).id, LocalModelIntelligence::small);
    // Asking again for a queued item changes the tier of its one place in the queue. The first
    // item stays ahead of the second, and they end up with xLarge and large.
    m_store->reprocessItemWithModel(item(1).id, LocalModelIntelligence::large);
    m_store->reprocessItemWithModel(item(0).id, LocalModelIntelligence::xLarge);

    // One result at a time: two runs started in one turn would enter the service in either order.
    m_service->release(paths[2], suggestionFor(QStringLiteral("Other")));
    ASSERT_TRUE(waitForRunning({paths[3], paths[0]}));
    m_service->release(paths[3], suggestionFor(QStringLiteral("Other")));
    ASSERT_TRUE(waitForRunning({paths[0], paths[1]}));
    const auto calls = m_service->calls();
    // Calls 0 to 3 were the first runs of the four files, so the reruns are numbers 4 and 5.
    EXPECT_EQ(calls[4].filePath, paths[0]);
    EXPECT_EQ(calls[4].model.tier, LocalModelIntelligence::xLarge);
    EXPECT_EQ(calls[5].filePath, paths[1]);
    EXPECT_EQ(calls[5].model.tier, LocalModelIntelligence::large);
    // The refused request is not counted, but each of the four others is, including the two that
    // just replaced a tier.
    EXPECT_EQ(m_analytics->eventsNamed(QStringLiteral("file_rename_with_model_started")).size(), 4);
}

TEST_F(DocumentStoreQueueTest, ARenamedItemIsNeverReprocessed)
{
    const QStringList paths = makeFiles(1);
    addProcessed(paths, [](const QString &) { return suggestionFor(QStringLiteral("Shop")); });
    m_store->renameAll();
    ASSERT_EQ(stateOf(0), Kind::renamed);
    m_store->reprocessItemWithModel(item(0).id, LocalModelIntelligence::medium);
    EXPECT_EQ(stateOf(0), Kind::renamed);
    // The single call is the one from the first extraction; the request added no second one.
    EXPECT_EQ(m_service->calls().size(), 1);
}

TEST_F(DocumentStoreQueueTest, ATemplateThatNeedsFieldsQueuesTheItemsThatLackThem)
{
    const QStringList paths = makeFiles(3);
    addProcessed(paths.mid(0, 2), [&](const QString &path) {
        RenameSuggestion suggestion = suggestionFor(QStringLiteral("Shop"));
        if (path == paths[1])
            suggestion.fields.vatPercent = QString(); // present, though empty
        return suggestion;
    });
    m_store->addFiles({paths[2]});
    ASSERT_TRUE(waitForRunning({paths[2]}));

    // The canned suggestion never sets vatPercent, so the first item has no value for the new
    // part, and the vendor alone would not have caused a rerun.
    QList<FilenameTemplatePart> parts = {FilenameTemplatePart::token(FilenameTemplateToken::vendor),
                                         FilenameTemplatePart::token(FilenameTemplateToken::vatPercent)};
    m_store->setTemplateParts(parts);
    // One slot was free, so the rerun starts within the call that changes the template and the
    // item is never seen as queued here.
    EXPECT_EQ(stateOf(0), Kind::processing) << "lacks vatPercent: queued and started again";
    EXPECT_EQ(stateOf(1), Kind::ready) << "an empty vatPercent counts as present";
    EXPECT_EQ(stateOf(2), Kind::processing);
    // The store starts runs in queue order, but each call enters the service on its own pool
    // thread, in whatever order those threads get going: wait for the rerun of the first item to be
    // inside the service before the next run can start, so the calls are recorded in run order.
    ASSERT_TRUE(waitForRunning({paths[0], paths[2]}));

    // The item that was processing during the change is extracted once more after its result.
    m_service->release(paths[2], suggestionFor(QStringLiteral("Third")));
    ASSERT_TRUE(waitUntil([&] { return m_service->calls().size() == 5; }));
    // Calls 0 and 1 belong to the first two files and call 2 to the third, which leaves 3 and 4
    // for the reruns.
    EXPECT_EQ(m_service->calls()[3].filePath, paths[0]);
    EXPECT_EQ(m_service->calls()[4].filePath, paths[2]);
    m_service->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !m_store->isProcessing(); }));

    // Text, index and counter never need the model.
    const int calls = static_cast<int>(m_service->calls().size());
    m_store->setTemplateParts({FilenameTemplatePart::text(QStringLiteral("Scan ")),
                               FilenameTemplatePart::token(FilenameTemplateToken::counter),
                               FilenameTemplatePart::token(FilenameTemplateToken::index)});
    EXPECT_FALSE(m_store->isProcessing());
    EXPECT_EQ(m_service->calls().size(), calls);
    // The second item gets the counter 0002 directly followed by the index 2, which reads as
    // 00022.
    EXPECT_EQ(item(1).editableBaseName, QStringLiteral("Scan 00022"));
}

TEST_F(DocumentStoreQueueTest, ARunTakesTheCustomFieldsAndPromptsOfItsStart)
{
    const QStringList paths = makeFiles(1);
    const auto field =
        m_store->addCustomTemplateToken(QStringLiteral("Project"), QStringLiteral("The project"));
    ASSERT_TRUE(field.has_value());
    // The prompt is changed before the file is added, so the run is expected to carry it.
    m_store->updateBuiltInFieldPrompt(QStringLiteral("Only the shop name"), FilenameTemplateToken::vendor);
    m_store->addFiles(paths);
    ASSERT_TRUE(waitForRunning(paths));
    // This second field arrives while the run is inside the service. That call must go on with the
    // single field it started with.
    m_store->addCustomTemplateToken(QStringLiteral("Cost Center"), QString());

    const auto call = m_service->calls().value(0);
    ASSERT_EQ(call.customFields.size(), 1);
    // The field passed to the service equals the one returned when it was added, not just one of
    // the same name.
    EXPECT_EQ(call.customFields[0], *field);
    EXPECT_EQ(call.overrides.value(FilenameTemplateToken::vendor), QStringLiteral("Only the shop name"));

    // The field change during the run extracts the item once more, with both fields.
    m_service->release(paths[0], suggestionFor(QStringLiteral("Shop")));
    ASSERT_TRUE(waitUntil([&] { return m_service->calls().size() == 2; }));
    EXPECT_EQ(m_service->calls()[1].customFields.size(), 2);
}

} // namespace

namespace {

TEST_F(DocumentStoreQueueTest, DestroyingTheStoreDoesNotWaitForASlowModel)
{
    // One file more than there are slots leaves something queued that could start by mistake once
    // the store is gone.
    const QStringList paths = makeFiles(3);
    m_store->addFiles(paths);
    ASSERT_TRUE(waitForRunning(paths.mid(0, 2)));
    // The service holds both calls until the test lets them go (or, should the store wait for
    // them, until its own long bound): the store is gone while they are still inside it.
    m_store.reset();
    EXPECT_EQ(m_service->running().size(), 2) << "the store waited for its calls to end";
    // The calls end later on their own threads; their results reach no one, and nothing else starts.
    m_service->releaseAll();
    // Waits for both calls to leave the service, so that no thread is still inside it when the
    // test ends.
    ASSERT_TRUE(waitForRunning({}));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The third file was still queued when the store went away, so the count stays at the two
    // calls that had started.
    EXPECT_EQ(m_service->calls().size(), 2);
}

} // namespace

namespace {

// A run that ends without a suggestion and without a reason still tells the user something.
TEST_F(DocumentStoreQueueTest, ARunWithoutSuggestionOrReasonFailsAsUnreadable)
{
    // Both ways of ending without a reason go through the same checks. The throwing function
    // states its return type because it has no return statement to deduce it from.
    const struct
    {
        const char *name;
        std::function<RenameSuggestionResult(const QString &)> answer;
    } cases[] = {
        {"the service throws",
         [](const QString &) -> RenameSuggestionResult { throw std::runtime_error("broken reader"); }},
        {"the service gives an empty failure", [](const QString &) { return RenameSuggestionResult(); }},
    };
    for (const auto &c : cases) {
        // The same store serves both cases, so the failed item of the first has to go before the
        // second is counted.
        m_store->clearList();
        // The service answers at once here, so no call has to be released.
        m_service->setImmediate(c.answer);
        m_store->addFiles({makeFile(QStringLiteral("%1.pdf").arg(QString::fromLatin1(c.name)))});
        ASSERT_TRUE(waitUntil([&] { return !m_store->isProcessing(); })) << c.name;
        ASSERT_EQ(m_store->items().size(), 1) << c.name;
        EXPECT_EQ(stateOf(0), Kind::failed) << c.name;
        // The text of the exception does not reach the user; both cases give the same general
        // message.
        EXPECT_EQ(item(0).state.failureMessage(), QStringLiteral("This document could not be read."))
            << c.name;
        // A run that ends in an exception has to give its slot back too, or the queue would end up
        // with fewer than two.
        EXPECT_EQ(m_store->activeProcessingCount(), 0) << c.name;
    }
}

} // namespace
