#include "Documents/ProcessingQueue.h"

#include "Common/ThenOnOwner.h"

#include <algorithm>
#include <chrono>

namespace {

// What an item shows when its run ends without a suggestion and without saying why (the service
// threw, gave an empty failure, or no thread could be started for it).
const QString unreadableDocumentMessage = QStringLiteral("This document could not be read.");

// The file at `path` as a provider that does not tell would have read it: in `before`, its state
// when the call began, with the digest of its bytes while it is still in that state (taken only
// now, so that a provider that tells costs no second reading of the file).
RegularFileRead::Fingerprint fingerprintAsBefore(const QString &path, const RegularFileRead::Identity &before)
{
    const std::optional<RegularFileRead::Fingerprint> now = RegularFileRead::fingerprintOfPath(path);
    return {before, now && now->identity == before ? now->digest : QByteArray()};
}

} // namespace

ProcessingQueue::ProcessingQueue(std::shared_ptr<const RenameSuggestionProviding> service,
                                 ResultHandler onResult, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_onResult(std::move(onResult))
{}

ProcessingQueue::~ProcessingQueue()
{
    for (const auto &flag : std::as_const(m_tasks))
        flag->store(true);
    // A call that does not end by then goes on on its own thread; its result finds no queue.
    m_threads.waitForDone(std::chrono::seconds(2));
}

void ProcessingQueue::append(const QUuid &itemID)
{
    m_pendingIDs.append(itemID);
    ++m_pendingCounts[itemID];
}

std::optional<QUuid> ProcessingQueue::takeNext()
{
    if (m_pendingIDs.isEmpty())
        return std::nullopt;
    const QUuid id = m_pendingIDs.takeFirst();
    if (--m_pendingCounts[id] <= 0)
        m_pendingCounts.remove(id);
    return id;
}

void ProcessingQueue::setTierForNextRun(const QUuid &itemID, LocalModelIntelligence tier)
{
    m_tiers.insert(itemID, tier);
}

std::optional<LocalModelIntelligence> ProcessingQueue::takeTierForNextRun(const QUuid &itemID)
{
    const auto found = m_tiers.constFind(itemID);
    if (found == m_tiers.constEnd())
        return std::nullopt;
    const LocalModelIntelligence tier = *found;
    m_tiers.erase(found);
    return tier;
}

RenameSuggestionResult
ProcessingQueue::callService(const std::shared_ptr<const RenameSuggestionProviding> &service,
                             const RunInputs &inputs, std::shared_ptr<const std::atomic_bool> cancelled)
{
    RenameSuggestionResult suggestion;
    if (!cancelled->load() && service) {
        // For a provider that does not tell which file it read: the state the path had before the
        // call (a stat, which costs nothing beside the reading).
        const std::optional<RegularFileRead::Identity> stateBeforeCall =
            RegularFileRead::identityOfPath(inputs.filePath);
        try {
            suggestion = service->suggestName(RenameSuggestionRequest{
                inputs.filePath, inputs.customFields, inputs.overrides, inputs.model, std::move(cancelled)});
            if (suggestion.suggestion && !suggestion.readFile && stateBeforeCall)
                suggestion.readFile = fingerprintAsBefore(inputs.filePath, *stateBeforeCall);
        } catch (...) {
            // The interface promises no exceptions; should one escape anyway, the run must still
            // end on the queue's thread or its slot would never be freed. The item then fails with
            // the message below.
        }
    }
    if (!suggestion.suggestion && suggestion.failureMessage.isEmpty())
        suggestion.failureMessage = unreadableDocumentMessage;
    return suggestion;
}

ProcessingQueue::Run ProcessingQueue::start(const QUuid &itemID, RunInputs inputs)
{
    ++m_activeCount;
    const Run run{itemID, QUuid::createUuid(), m_generation};
    m_runIDs.insert(itemID, run.runID);
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    m_tasks.insert(itemID, cancelled);

    thenOnOwner(m_threads.run([service = m_service, inputs = std::move(inputs), cancelled] {
        return callService(service, inputs, cancelled);
    }),
                this, [this, run](const QFuture<RenameSuggestionResult> &done) {
                    // Every run ends here, also one whose thread never started.
                    deliver(run, done.resultCount() > 0
                                     ? done.result()
                                     : RenameSuggestionResult::failed(unreadableDocumentMessage));
                });
    return run;
}

void ProcessingQueue::deliver(const Run &run, const RenameSuggestionResult &result)
{
    if (m_onResult)
        m_onResult(run, result);
    else
        finish(run);
}

bool ProcessingQueue::acceptsResult(const Run &run)
{
    if (m_canceledRunIDs.remove(run.runID))
        return false;
    const auto current = m_runIDs.constFind(run.itemID);
    return current != m_runIDs.constEnd() && *current == run.runID;
}

void ProcessingQueue::finish(const Run &run)
{
    if (const auto current = m_runIDs.constFind(run.itemID);
        current != m_runIDs.constEnd() && *current == run.runID) {
        m_tasks.remove(run.itemID);
        m_runIDs.remove(run.itemID);
    }
    if (run.generation == m_generation)
        m_activeCount = std::max(0, m_activeCount - 1);
}

void ProcessingQueue::dropWaitingWork(const QUuid &itemID)
{
    if (m_pendingCounts.remove(itemID))
        m_pendingIDs.removeAll(itemID);
    m_tiers.remove(itemID);
    m_reprocessAfterRunIDs.remove(itemID);
}

void ProcessingQueue::cancelAndForgetRun(const QUuid &itemID)
{
    if (const auto run = m_runIDs.constFind(itemID); run != m_runIDs.constEnd())
        m_canceledRunIDs.insert(*run);
    if (const auto task = m_tasks.take(itemID))
        task->store(true);
}

QSet<QUuid> ProcessingQueue::takeAllWaiting()
{
    const QSet<QUuid> waiting(m_pendingIDs.cbegin(), m_pendingIDs.cend());
    m_pendingIDs.clear();
    m_pendingCounts.clear();
    m_tiers.clear();
    m_reprocessAfterRunIDs.clear();
    return waiting;
}

QList<QUuid> ProcessingQueue::cancelAllRuns()
{
    QList<QUuid> itemIDs;
    itemIDs.reserve(m_tasks.size());
    for (auto task = m_tasks.cbegin(); task != m_tasks.cend(); ++task) {
        if (const auto run = m_runIDs.constFind(task.key()); run != m_runIDs.constEnd())
            m_canceledRunIDs.insert(*run);
        task.value()->store(true);
        itemIDs.append(task.key());
    }
    return itemIDs;
}

void ProcessingQueue::reset()
{
    for (const auto &flag : std::as_const(m_tasks))
        flag->store(true);
    m_activeCount = 0;
    ++m_generation;
    m_pendingIDs.clear();
    m_pendingCounts.clear();
    m_tiers.clear();
    m_tasks.clear();
    m_runIDs.clear();
    m_canceledRunIDs.clear();
    m_reprocessAfterRunIDs.clear();
}
