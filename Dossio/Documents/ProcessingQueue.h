#pragma once

#include "Common/UnjoinedThreads.h"
#include "Documents/RenameSuggestionProviding.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// The document store's processing queue: the items waiting for a run (first in, first out), the
// tier asked for an item's next run, the runs in flight with their run ids and cancellation flags,
// the run ids whose results must be dropped, the items to queue again once their run's result is
// in, and the count of active runs with its generation. It also runs the extraction: each run calls
// the suggestion service on a thread of its own (UnjoinedThreads) with inputs copied when the run
// started, and the result comes back to the queue on its thread (thenOnOwner: dropped once the
// queue is gone).
//
// It knows nothing of items or their states: its owner (the store) decides which item starts and
// what a result changes.
//
// Threading: a main-thread object, like its owner. Only the service call runs elsewhere; it holds
// nothing of the queue but its copied inputs and its cancellation flag.
class ProcessingQueue final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProcessingQueue)

public:
    static constexpr int maxConcurrentRuns = 2;

    // Everything one run hands to the service, copied when the run starts: later edits of the
    // template, the custom fields or the prompts do not reach it.
    struct RunInputs
    {
        QString filePath;
        QList<CustomFilenameTemplateToken> customFields;
        FieldPromptOverrides overrides;
        // Resolved by the owner on its thread when the run starts.
        ModelChoice model;
    };

    // One run: its item, its run id and the generation it was started in.
    struct Run
    {
        QUuid itemID;
        QUuid runID;
        quint64 generation = 0;
    };

    // Called on the queue's thread, on a turn of its event loop after the service call returned,
    // with the result of every run (current, superseded or cancelled alike) while the queue lives.
    // The handler must end the run with finish(), or its slot is never freed.
    using ResultHandler = std::function<void(const Run &, const RenameSuggestionResult &)>;

    ProcessingQueue(std::shared_ptr<const RenameSuggestionProviding> service, ResultHandler onResult,
                    QObject *parent = nullptr);
    // Runs not yet started never start. Service calls already running are cancelled and get a short
    // while to end; one that does not is left to finish on its own thread, its result dropped.
    ~ProcessingQueue() override;

    // Waiting items.
    // Appends the item, also when it waits already (the same file added twice in one call).
    void append(const QUuid &itemID);
    bool isPending(const QUuid &itemID) const { return m_pendingCounts.contains(itemID); }
    bool hasPending() const { return !m_pendingIDs.isEmpty(); }
    // The front item, taken out of the queue; nothing when none waits.
    std::optional<QUuid> takeNext();
    bool hasFreeSlot() const { return m_activeCount < maxConcurrentRuns; }

    // The tier of an item's next run, replacing an earlier one; taken out by takeTierForNextRun.
    void setTierForNextRun(const QUuid &itemID, LocalModelIntelligence tier);
    std::optional<LocalModelIntelligence> takeTierForNextRun(const QUuid &itemID);

    // Items to queue again as soon as the result of their current run has been applied.
    void reprocessAfterRun(const QUuid &itemID) { m_reprocessAfterRunIDs.insert(itemID); }
    bool takeReprocessAfterRun(const QUuid &itemID) { return m_reprocessAfterRunIDs.remove(itemID); }

    // Runs.
    // Raises the active count, gives the item a new run id and calls the service off this thread.
    Run start(const QUuid &itemID, RunInputs inputs);
    // Whether a result may be applied: its run was not cancelled and is still its item's current
    // run. A cancelled run id leaves the cancelled set here.
    bool acceptsResult(const Run &run);
    // Ends a run: releases its entries while it is the item's current run, and lowers the active
    // count (never below 0) for runs of the current generation only.
    void finish(const Run &run);
    // Runs started and not finished in the current generation.
    int activeCount() const { return m_activeCount; }
    // Runs whose task entry is still held (cancelled runs included until their item is removed).
    int taskCount() const { return static_cast<int>(m_tasks.size()); }

    // Stopping work.
    // Drops an item's waiting work: its place in the queue, its tier and its reprocess flag.
    void dropWaitingWork(const QUuid &itemID);
    // Stops the run of an item that leaves the list: its result will be dropped, its task entry goes.
    void cancelAndForgetRun(const QUuid &itemID);
    // Drops all waiting work; gives the ids that were waiting (each once).
    QSet<QUuid> takeAllWaiting();
    // Marks every running run cancelled (task entries stay); gives their item ids.
    QList<QUuid> cancelAllRuns();
    // Starts afresh: every run cancelled, everything emptied, the count 0 and a new generation, so
    // late results of older runs no longer lower the new count.
    void reset();

private:
    // The one place the extraction is called; runs on a pool thread. Never throws, and always gives
    // a suggestion or a failure message.
    static RenameSuggestionResult callService(const std::shared_ptr<const RenameSuggestionProviding> &service,
                                              const RunInputs &inputs,
                                              std::shared_ptr<const std::atomic_bool> cancelled);
    void deliver(const Run &run, const RenameSuggestionResult &result);

    std::shared_ptr<const RenameSuggestionProviding> m_service;
    ResultHandler m_onResult;

    QList<QUuid> m_pendingIDs;
    QHash<QUuid, int> m_pendingCounts;
    QHash<QUuid, LocalModelIntelligence> m_tiers;
    // A task is represented by its cancellation flag: it skips a call that has not begun yet, and
    // the service watches it to stop a call under way (the document's reader is killed, a model's
    // request aborted); the result is dropped either way.
    QHash<QUuid, std::shared_ptr<std::atomic_bool>> m_tasks;
    QHash<QUuid, QUuid> m_runIDs;
    QSet<QUuid> m_canceledRunIDs;
    QSet<QUuid> m_reprocessAfterRunIDs;
    int m_activeCount = 0;
    quint64 m_generation = 0;

    // The service calls, which a call that does not heed its cancellation may outlast the queue.
    UnjoinedThreads m_threads;
};
