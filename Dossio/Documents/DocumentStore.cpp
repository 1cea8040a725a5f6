/*
 * Holds the list of documents and takes each one through reading, naming and renaming. addFiles
 * appends items and queues their ids; startQueuedProcessing turns waiting ids into runs while a
 * slot is free, and applyProcessingResult puts each result on its row, frees the slot and starts
 * the next run. Rows are edited as copies and handed to replaceItem, which keeps the counter
 * behind isProcessing right and emits the change signals; code that inserts or removes rows must
 * bring m_positions and that counter up to date itself. Commands open a ChangeBatch, and batches
 * nest, so several row changes end in one itemsChanged.
 */
#include "Documents/DocumentStore.h"

#include "Documents/CSVExport.h"
#include "Documents/DocumentStoreChangeBatch.h"
#include "Documents/DocumentStoreEvents.h"
#include "Documents/Naming/DocumentNaming.h"
#include "Documents/Naming/FilenameComposition.h"
#include "Documents/Naming/RenameFieldValues.h"
#include "Documents/PathAdmission.h"

#include "Common/ThenOnOwner.h"

#include <QFileInfo>

#include <algorithm>

namespace {

const QString canceledMessage = QStringLiteral("Canceled");
const QString renameFailureTitle = QStringLiteral("Couldn\u2019t Rename the File");

// Names the files a rename found changed since they were read, one a line; a name that more than one
// of them has comes with its folder.
DocumentStoreError readAgainNotice(const QStringList &paths)
{
    // Counted over the whole list first, because the first of two equal names must get its folder
    // too: /a/x.pdf and /b/x.pdf count x.pdf twice, so both lines name a folder.
    QHash<QString, int> nameCounts;
    for (const QString &path : paths)
        ++nameCounts[QFileInfo(path).fileName()];
    QStringList lines;
    for (const QString &path : paths) {
        const QFileInfo file(path);
        // The two-argument arg() fills both places in one pass, so a file name that itself
        // contains %2 stays as it is.
        const QString named =
            nameCounts.value(file.fileName()) > 1
                ? QStringLiteral("\u201c%1\u201d in \u201c%2\u201d").arg(file.fileName(), file.path())
                : QStringLiteral("\u201c%1\u201d").arg(file.fileName());
        lines.append(named +
                     QStringLiteral(" couldn\u2019t be renamed because it changed since it was read. It is "
                                    "being read again."));
    }
    const QString title = paths.size() == 1
                              ? renameFailureTitle
                              : QStringLiteral("Couldn\u2019t Rename %1 Files").arg(paths.size());
    return {title, lines.join(QLatin1Char('\n'))};
}

bool isQueuedOrProcessing(const PDFRenameItem &item)
{
    return item.state.is(PDFRenameItem::ProcessingState::Kind::queued) ||
           item.state.is(PDFRenameItem::ProcessingState::Kind::processing);
}

} // namespace

// Members are built in the header's order, not this list's: m_feedback needs m_templates built
// before it, and m_queue needs m_suggestionService. The queue is given the member because the
// parameter of the same purpose has been moved from by then.
DocumentStore::DocumentStore(Settings &settings,
                             std::shared_ptr<const RenameSuggestionProviding> suggestionService,
                             Collaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_suggestionService(std::move(suggestionService))
    , m_fileCommands(std::move(collaborators.fileDialogs))
    , m_templates(settings)
    , m_feedback(m_templates, collaborators.feedbackUploadService
                                  ? std::move(*collaborators.feedbackUploadService)
                                  : FeedbackUploadService::fromConfiguration())
    , m_renamer(std::move(collaborators.moveFile))
    , m_comparison(std::move(collaborators.compareBytes))
    , m_queue(std::make_unique<ProcessingQueue>(
          m_suggestionService, [this](const ProcessingQueue::Run &run, const RenameSuggestionResult &result) {
              applyProcessingResult(run, result);
          }))
{
    // isRenaming only reads m_comparison's state, so its change signal is passed on as the store's
    // own.
    connect(&m_comparison, &RenameByteComparison::isComparingChanged, this,
            &DocumentStore::isRenamingChanged);
}

DocumentStore::~DocumentStore()
{
    // First, so that no result reaches a store that is half gone.
    m_queue.reset();
}

// The id is not checked against the list. One that is not listed is kept, and selectedItem then
// falls back to the first item.
void DocumentStore::setSelectedItemID(const std::optional<QUuid> &id)
{
    if (m_selectedItemID == id)
        return;
    m_selectedItemID = id;
    emit selectedItemIDChanged();
}

// The member is set before the signal, so a slot that reads lastError sees the new failure. There
// is no check for an equal error, so a repeated failure is announced again.
void DocumentStore::setLastError(const std::optional<DocumentStoreError> &error, bool announce)
{
    m_lastError = error;
    if (error && announce)
        emit errorOccurred(*error);
}

// The position holds only until rows are next inserted or removed; code that runs later must keep
// the id and ask again.
std::optional<int> DocumentStore::positionOf(const QUuid &id) const
{
    const auto found = m_positions.constFind(id);
    if (found == m_positions.constEnd())
        return std::nullopt;
    return *found;
}

// Builds both derived members anew from m_items. Needed after a removal, which shifts every later
// row; with ids A, B, A the loop writes A to 2, B to 1, then A to 0.
void DocumentStore::rebuildPositions()
{
    m_positions.clear();
    m_positions.reserve(m_items.size());
    m_queuedOrProcessingCount = 0;
    // Ids are unique, but should one repeat, the first item wins, as every lookup asks for the first.
    for (int i = static_cast<int>(m_items.size()) - 1; i >= 0; --i) {
        m_positions.insert(m_items[i].id, i);
        if (isQueuedOrProcessing(m_items[i]))
            ++m_queuedOrProcessingCount;
    }
}

// The way to change a listed item. An equal item gives no signal at all; otherwise the row is
// announced at once, and itemsChanged is left to the open batch, if there is one.
void DocumentStore::replaceItem(int position, const PDFRenameItem &item)
{
    PDFRenameItem &current = m_items[position];
    if (current == item)
        return;
    // Must run before the assignment, while the old state can still be read. Queued to processing
    // adds 1 - 1 = 0; processing to ready adds 0 - 1 = -1.
    m_queuedOrProcessingCount +=
        (isQueuedOrProcessing(item) ? 1 : 0) - (isQueuedOrProcessing(current) ? 1 : 0);
    current = item;
    m_batchChangedItems = true;
    emit itemChanged(position);
    if (m_batchDepth == 0)
        emit itemsChanged();
}

std::optional<PDFRenameItem> DocumentStore::selectedItem() const
{
    if (m_items.isEmpty())
        return std::nullopt;
    if (m_selectedItemID) {
        if (const auto position = positionOf(*m_selectedItemID))
            return m_items[*position];
    }
    return m_items.first();
}

bool DocumentStore::isProcessing() const
{
    return m_queue->hasPending() || m_queuedOrProcessingCount > 0;
}

// Adding files

void DocumentStore::addFiles(const QStringList &paths)
{
    QList<std::pair<QString, PDFRenameItem::FileKind>> accepted;
    QStringList leftOut;
    for (const QString &path : paths) {
        const PathAdmission admission = admitPath(path);
        if (const auto *reason = std::get_if<LeftOutPath>(&admission))
            leftOut.append(reason->message);
        else
            accepted.append({path, std::get<PDFRenameItem::FileKind>(admission)});
    }
    // Reported before the accepted paths go in, and without stopping them: of three paths with one
    // left out, the error has one line and the other two go on.
    if (!leftOut.isEmpty())
        setLastError(
            DocumentStoreError{QStringLiteral("Couldn\u2019t Add Files"), leftOut.join(QLatin1Char('\n'))});
    if (accepted.isEmpty())
        return;

    // A set of the current paths makes each check one lookup instead of a walk through the list.
    QSet<QString> listedPaths;
    listedPaths.reserve(m_items.size());
    for (const PDFRenameItem &item : std::as_const(m_items))
        listedPaths.insert(item.fileURL);

    QList<PDFRenameItem> newItems;
    newItems.reserve(accepted.size());
    for (const auto &[path, kind] : std::as_const(accepted))
        if (!listedPaths.contains(path))
            newItems.append(PDFRenameItem::makeNew(path, kind));
    if (newItems.isEmpty())
        return;

    const ChangeBatch batch(*this);
    // Both ends are inclusive, as in an item model's row insertion: with 3 items listed and 2 new
    // ones, first is 3 and last is 4.
    const int first = static_cast<int>(m_items.size());
    const int last = first + static_cast<int>(newItems.size()) - 1;
    emit itemsAboutToBeInserted(first, last);
    m_items.reserve(m_items.size() + newItems.size());
    m_positions.reserve(m_items.size() + newItems.size());
    m_items.append(newItems);
    // Appending moves no earlier row, so only the new ones are entered and no rebuild is needed.
    // It is done before itemsInserted, so that a listener can already look the new ids up.
    for (int i = first; i <= last; ++i) {
        m_positions.insert(m_items[i].id, i);
        ++m_queuedOrProcessingCount;
    }
    m_batchChangedItems = true;
    emit itemsInserted(first, last);

    setSelectedItemID(newItems.first().id);

    DocumentStoreEvents::filesAdded(newItems);

    // Queued only once the items are listed, since startQueuedProcessing drops an id that has no
    // position.
    for (const PDFRenameItem &item : std::as_const(newItems))
        m_queue->append(item.id);
    startQueuedProcessing();
}

// Processing queue

void DocumentStore::startQueuedProcessing()
{
    const ChangeBatch batch(*this);
    // Ends when no slot is free or nothing waits. It can be called at any time, and the commands
    // that queue work call it last.
    while (m_queue->hasFreeSlot()) {
        const auto id = m_queue->takeNext();
        if (!id)
            break;
        const auto position = positionOf(*id);
        // An id can outlive its reason to run: its item may have been removed or have left the
        // queued state. It is dropped and the next one is tried for the same slot.
        if (!position || !m_items[*position].state.is(PDFRenameItem::ProcessingState::Kind::queued))
            continue;
        startRun(*position);
    }
}

// Gathers all a run needs at the moment it starts. Custom fields, prompts and the model are read
// here and not when the item was queued, so changes made while it waited still count.
void DocumentStore::startRun(int position)
{
    PDFRenameItem item = m_items[position];
    ProcessingQueue::RunInputs inputs;
    inputs.filePath = item.fileURL;
    // The state must be processing by the time the result arrives, or applyProcessingResult
    // discards it.
    item.state = PDFRenameItem::ProcessingState::processing();
    replaceItem(position, item);
    inputs.customFields = m_templates.customTemplateTokens();
    inputs.overrides = m_templates.builtInFieldPromptOverrides();
    inputs.model = resolveModelChoice(m_templates.settings(), m_queue->takeTierForNextRun(item.id));
    m_queue->start(item.id, std::move(inputs));
}

// Each way out goes through finishProcessingRun, also for a result that is dropped; otherwise the
// run would keep its slot and the waiting items would stall.
void DocumentStore::applyProcessingResult(const ProcessingQueue::Run &run,
                                          const RenameSuggestionResult &result)
{
    const ChangeBatch batch(*this);
    if (!m_queue->acceptsResult(run))
        return finishProcessingRun(run);
    // The item may have been removed during the run, or set to failed by cancelProcessing. A late
    // result must not overwrite that.
    const auto position = positionOf(run.itemID);
    if (!position || !m_items[*position].state.is(PDFRenameItem::ProcessingState::Kind::processing))
        return finishProcessingRun(run);

    // One change of the row.
    replaceItem(*position, itemAfterRun(m_items[*position], result, m_templates.templateParts(), *position));

    // The mark is taken first, whatever the result, so a failed run does not leave it behind for a
    // later one. The item is requeued only after a suggestion, and before the finish, so that the
    // start which follows can already pick it up.
    if (m_queue->takeReprocessAfterRun(run.itemID) && result.suggestion)
        requeueItem(*position);
    finishProcessingRun(run);
}

void DocumentStore::finishProcessingRun(const ProcessingQueue::Run &run)
{
    const ChangeBatch batch(*this);
    // The slot is given back first, because startQueuedProcessing stops at once when none is free.
    m_queue->finish(run);
    startQueuedProcessing();
}

// Puts the item back in the queue but starts nothing: callers follow with startQueuedProcessing,
// directly or through finishProcessingRun. An id already pending is not added twice.
void DocumentStore::requeueItem(int position)
{
    if (position < 0 || position >= m_items.size())
        return;
    const QUuid id = m_items[position].id;
    if (m_queue->isPending(id))
        return;
    const ChangeBatch batch(*this);
    PDFRenameItem item = m_items[position];
    item.state = PDFRenameItem::ProcessingState::queued();
    replaceItem(position, item);
    m_queue->append(id);
}

void DocumentStore::reprocessItemWithModel(const QUuid &id, LocalModelIntelligence tier)
{
    const auto position = positionOf(id);
    if (!position)
        return;
    const PDFRenameItem &item = m_items[*position];
    if (item.state.is(PDFRenameItem::ProcessingState::Kind::processing) ||
        item.state.is(PDFRenameItem::ProcessingState::Kind::renamed))
        return;
    const ChangeBatch batch(*this);
    const PDFRenameItem::FileKind kind = item.fileKind;
    setSelectedItemID(id);
    // Set before the item is requeued and started, since startRun takes the tier. For an item that
    // is already waiting requeueItem changes nothing, yet its coming run still uses this tier.
    m_queue->setTierForNextRun(id, tier);
    requeueItem(*position);
    startQueuedProcessing();
    DocumentStoreEvents::renameWithModelStarted(tier, kind);
}

// Fields and names

void DocumentStore::setEditableBaseName(const QUuid &id, const QString &name)
{
    const auto position = positionOf(id);
    if (!position)
        return;
    PDFRenameItem item = m_items[*position];
    item.editableBaseName = name;
    replaceItem(*position, item);
}

void DocumentStore::applySuggestedBaseName(const QString &name, int position)
{
    if (position < 0 || position >= m_items.size())
        return;
    PDFRenameItem item = m_items[position];
    suggestBaseName(item, name);
    replaceItem(position, item);
}

std::optional<QString> DocumentStore::fieldValue(const QUuid &id, const RenameFieldKey &key) const
{
    const auto position = positionOf(id);
    if (!position || !m_items[*position].extractedFields)
        return std::nullopt;
    // The leading :: is needed: inside the class the plain name finds this method and hides the
    // free function.
    return ::fieldValue(*m_items[*position].extractedFields, key);
}

void DocumentStore::updateField(const QUuid &id, const RenameFieldKey &key, const QString &text)
{
    const auto position = positionOf(id);
    if (!position || !m_items[*position].extractedFields)
        return;
    const ChangeBatch batch(*this);
    replaceItem(*position,
                itemWithEditedField(m_items[*position], key, text, m_templates.templateParts(), *position));
}

// Composes names again from the fields already extracted, without a new run. The position goes
// into composeFilename, which is why removeSelectedItem calls this after the rows shift. Renamed
// items keep their name.
void DocumentStore::regenerateSuggestedNames()
{
    if (m_items.isEmpty())
        return;
    const ChangeBatch batch(*this);
    const int count = static_cast<int>(m_items.size());
    for (int i = 0; i < count; ++i) {
        const PDFRenameItem &item = m_items[i];
        if (!item.extractedFields || item.state.is(PDFRenameItem::ProcessingState::Kind::renamed))
            continue;
        applySuggestedBaseName(composeFilename(*item.extractedFields, m_templates.templateParts(), i), i);
    }
}

void DocumentStore::reprocessItemsNeedingFields()
{
    const ChangeBatch batch(*this);
    const int count = static_cast<int>(m_items.size());
    for (int i = 0; i < count; ++i) {
        const PDFRenameItem &item = m_items[i];
        const bool processing = item.state.is(PDFRenameItem::ProcessingState::Kind::processing);
        const bool ready = item.state.is(PDFRenameItem::ProcessingState::Kind::ready);
        // Queued items need nothing, as startRun will read the current fields anyway. Failed and
        // renamed items are left alone.
        if ((!processing && !ready) || !templateNeedsModelFields(item.extractedFields, item.userEditedFields))
            continue;
        // A run in flight works with the inputs copied at its start, so its result cannot hold a
        // field added since. It is marked to be read once more when it ends.
        if (processing)
            m_queue->reprocessAfterRun(item.id);
        else
            requeueItem(i);
    }
    startQueuedProcessing();
}

// Like reprocessItemsNeedingFields but without asking what the template lacks, so items that
// already have every value are read again too.
void DocumentStore::reprocessItemsForFieldChange()
{
    const ChangeBatch batch(*this);
    const int count = static_cast<int>(m_items.size());
    for (int i = 0; i < count; ++i) {
        const PDFRenameItem &item = m_items[i];
        if (item.state.is(PDFRenameItem::ProcessingState::Kind::processing))
            m_queue->reprocessAfterRun(item.id);
        else if (item.state.is(PDFRenameItem::ProcessingState::Kind::ready))
            requeueItem(i);
    }
    startQueuedProcessing();
}

// Renaming on disk

bool DocumentStore::canRenameAll() const
{
    return std::any_of(m_items.cbegin(), m_items.cend(), &DocumentRenamer::canRename);
}

bool DocumentStore::renameItem(int position)
{
    if (position < 0 || position >= m_items.size())
        return false;
    const QList<PDFRenameItem> item = {m_items[position]};
    DocumentRenamer::Batch batch(item,
                                 DocumentRenamer::compareBytesNow(DocumentRenamer::bytesToCompare(item)));
    batch.settle(item.first());
    // False covers both a failed move and a file that must be read again; in the second case
    // lastError is not set here.
    return renameItem(position, batch) == RenameResult::renamed;
}

DocumentStore::RenameResult DocumentStore::renameItem(int position, DocumentRenamer::Batch &batch)
{
    const ChangeBatch changes(*this);
    const DocumentRenamer::Outcome outcome = m_renamer.rename(m_items[position], batch);
    // outcome.item is not stored on this path: the row goes back to queued instead. The error is
    // left to the caller, so that renameAll can name all such files in one notice.
    if (outcome.changedSinceRead) {
        // Read again, as a rerun does (the user's corrections stay); the next rename uses what it
        // finds.
        requeueItem(position);
        startQueuedProcessing();
        return RenameResult::readAgain;
    }
    replaceItem(position, outcome.item);
    if (outcome.ownChange)
        recordOwnChange(*outcome.ownChange);
    // The item shows its own failure.
    if (outcome.failure)
        setLastError(DocumentStoreError::fromFileError(renameFailureTitle, *outcome.failure), false);
    return outcome.failure ? RenameResult::failed : RenameResult::renamed;
}

// Example: two listed names are hard links to one file. Moving the first changes the file's state,
// so the second, whose identity equals change.before, is given change.after; without that its own
// rename would see a changed file. An identity that matches neither is left, so a real change
// still shows.
void DocumentStore::recordOwnChange(const DocumentRenamer::OwnChange &change)
{
    const int count = static_cast<int>(m_items.size());
    for (int i = 0; i < count; ++i) {
        const PDFRenameItem &listed = m_items[i];
        if (!listed.readFile || listed.readFile->identity != change.before)
            continue;
        PDFRenameItem item = listed;
        item.readFile->identity = change.after;
        replaceItem(i, item);
    }
}

void DocumentStore::renameAll()
{
    clearLastError();
    if (m_comparison.isComparing())
        return;
    // What is ready now (and what a rename reads again); the list may change while bytes are
    // compared.
    QSet<QUuid> asked;
    for (const PDFRenameItem &item : std::as_const(m_items))
        if (DocumentRenamer::isTakenByRenameAll(item))
            asked.insert(item.id);
    // Asked anew whenever the comparison needs the items, so it returns them as they are then. It
    // holds the ids by value because it can outlive this call.
    const auto stillAsked = [this, asked] {
        QList<PDFRenameItem> items;
        for (const PDFRenameItem &item : std::as_const(m_items))
            if (asked.contains(item.id) && DocumentRenamer::isTakenByRenameAll(item))
                items.append(item);
        return items;
    };
    m_comparison.afterComparing(stillAsked, [this, asked](const DocumentRenamer::ComparedStates &compared) {
        const ChangeBatch batch(*this);
        qint64 renamed = 0;
        qint64 failed = 0;
        // Fixed for the loop: renaming changes rows in place and neither adds nor removes any.
        const int count = static_cast<int>(m_items.size());
        QStringList readAgain;
        DocumentRenamer::Batch renames(m_items, compared);
        for (int i = 0; i < count; ++i) {
            // Checked again, as the list may have changed meanwhile. Items added or made ready
            // since the command are not in `asked` and wait for the next one.
            if (!DocumentRenamer::isTakenByRenameAll(m_items[i]) || !asked.contains(m_items[i].id))
                continue;
            renames.settle(m_items[i]);
            const RenameResult result = renameItem(i, renames);
            if (result == RenameResult::renamed)
                ++renamed;
            else
                ++failed;
            if (result == RenameResult::readAgain)
                readAgain.append(m_items[i].fileURL);
        }
        setSelectedItemID(m_items.isEmpty() ? std::nullopt : std::optional<QUuid>(m_items.first().id));
        // Its row shows it being read, which alone would not say that it was not renamed.
        if (!readAgain.isEmpty())
            setLastError(readAgainNotice(readAgain));
        DocumentStoreEvents::renameAllCompleted(renamed, failed, m_items.size());
    });
}

void DocumentStore::renameSingleItem(const QUuid &id)
{
    clearLastError();
    const auto position = positionOf(id);
    if (m_comparison.isComparing() || !position || !DocumentRenamer::canRename(m_items[*position]))
        return;
    const auto stillAsked = [this, id] {
        const auto found = positionOf(id);
        // An empty list tells the comparison that there is nothing left to compare, once the item
        // is gone or can no longer be renamed.
        return found && DocumentRenamer::canRename(m_items[*found]) ? QList<PDFRenameItem>{m_items[*found]}
                                                                    : QList<PDFRenameItem>{};
    };
    m_comparison.afterComparing(stillAsked, [this, id](const DocumentRenamer::ComparedStates &compared) {
        // The list may have changed while the bytes were compared.
        const auto found = positionOf(id);
        if (!found || !DocumentRenamer::canRename(m_items[*found]))
            return;
        const ChangeBatch batch(*this);
        const PDFRenameItem::FileKind kind = m_items[*found].fileKind;
        DocumentRenamer::Batch renames({m_items[*found]}, compared);
        renames.settle(m_items[*found]);
        const RenameResult result = renameItem(*found, renames);
        setSelectedItemID(id);
        if (result == RenameResult::readAgain)
            setLastError(readAgainNotice({m_items[*found].fileURL}));
        DocumentStoreEvents::renameSingleCompleted(result == RenameResult::renamed, kind);
    });
}

// List commands

void DocumentStore::removeSelectedItem()
{
    // A copy, so its id and kind can still be used after the row is gone.
    const auto selected = selectedItem();
    if (!selected)
        return;
    const auto found = positionOf(selected->id);
    if (!found)
        return;
    const int position = *found;
    const QUuid id = selected->id;
    const ChangeBatch batch(*this);

    // Waiting work and a run in flight are both dropped before the row goes, so the queue keeps
    // nothing for this id.
    m_queue->dropWaitingWork(id);
    m_queue->cancelAndForgetRun(id);

    emit itemAboutToBeRemoved(position);
    m_items.removeAt(position);
    rebuildPositions();
    m_batchChangedItems = true;
    emit itemRemoved(position);

    if (m_items.isEmpty())
        setSelectedItemID(std::nullopt);
    else
        setSelectedItemID(m_items[std::min(position, static_cast<int>(m_items.size()) - 1)].id);
    regenerateSuggestedNames();
    DocumentStoreEvents::fileRemoved(m_items.size(), selected->fileKind);
}

void DocumentStore::presentOpenPanel()
{
    m_fileCommands.chooseFilesToOpen(
        this, [this](const QStringList &paths) { addFiles(paths); });
}

void DocumentStore::exportCSV()
{
    // Cleared before the dialog opens, so backing out of it leaves no old error showing.
    clearLastError();
    m_fileCommands.chooseCSVLocation(this, [this](const QString &path) { writeCSV(path); });
}

// Writes the list as it is when the path arrives, not as it was when the command was given. The
// event is sent only after a successful write.
void DocumentStore::writeCSV(const QString &path)
{
    if (const auto error = writeCSVFile(path, m_items, m_templates.customTemplateTokens())) {
        setLastError(DocumentStoreError::fromFileError(QStringLiteral("Couldn\u2019t Export CSV"), *error));
        return;
    }
    DocumentStoreEvents::csvExported(m_items.size(), m_templates.customTemplateTokens().size());
}

void DocumentStore::cancelProcessing()
{
    const ChangeBatch batch(*this);
    const QSet<QUuid> waiting = m_queue->takeAllWaiting();
    // `from` is the state the queue's answer implies. An item that is in another state by now
    // keeps it.
    const auto fail = [this](const QUuid &id, PDFRenameItem::ProcessingState::Kind from) {
        const auto position = positionOf(id);
        if (!position || !m_items[*position].state.is(from))
            return;
        PDFRenameItem item = m_items[*position];
        item.state = PDFRenameItem::ProcessingState::failed(canceledMessage);
        replaceItem(*position, item);
    };
    for (const QUuid &id : waiting)
        fail(id, PDFRenameItem::ProcessingState::Kind::queued);
    for (const QUuid &id : m_queue->cancelAllRuns())
        fail(id, PDFRenameItem::ProcessingState::Kind::processing);
    DocumentStoreEvents::processingCanceled(waiting.size(), m_queue->taskCount());
}

void DocumentStore::clearList()
{
    if (m_items.isEmpty())
        return;
    const ChangeBatch batch(*this);
    const qint64 count = m_items.size();
    // Before the rows go, so that results of runs still in flight are turned away by acceptsResult
    // even if the same files are added again.
    m_queue->reset();

    emit itemsAboutToBeReset();
    m_items.clear();
    rebuildPositions();
    m_batchChangedItems = true;
    emit itemsReset();
    setSelectedItemID(std::nullopt);
    DocumentStoreEvents::listCleared(count);
}

void DocumentStore::addSampleInvoices(const QStringList &resourceNames)
{
    clearLastError();
    if (resourceNames.isEmpty())
        return;
    const DocumentFileCommands::SampleInvoiceCopies copies =
        DocumentFileCommands::copySampleInvoices(resourceNames);
    // Any failure ends the command before addFiles, so a partly copied set is not listed.
    if (copies.failure) {
        setLastError(
            DocumentStoreError{QStringLiteral("Couldn\u2019t Add the Sample Invoices"), *copies.failure});
        return;
    }
    addFiles(copies.paths);
    DocumentStoreEvents::sampleInvoicesAdded(copies.paths.size());
}

// Filename feedback

void DocumentStore::rateFilename(const PDFRenameItem &given, PDFRenameItem::FilenameFeedback feedback,
                                 const QString &rating)
{
    const auto position = positionOf(given.id);
    if (!position)
        return;
    const ChangeBatch batch(*this);
    // `given` supplies only the id. The listed item is edited, so an older copy held by a view
    // cannot undo later changes to the row.
    PDFRenameItem item = m_items[*position];
    item.filenameFeedback = feedback;
    replaceItem(*position, item);
    m_feedback.sendRating(m_items[*position], rating);
}

void DocumentStore::rateFilenameGood(const PDFRenameItem &item)
{
    rateFilename(item, PDFRenameItem::FilenameFeedback::good, QStringLiteral("good"));
}

void DocumentStore::rateFilenameBad(const PDFRenameItem &item)
{
    rateFilename(item, PDFRenameItem::FilenameFeedback::bad, QStringLiteral("bad"));
}

void DocumentStore::submitFilenameFeedbackDetails(const PDFRenameItem &given, const QString &comment,
                                                  bool uploadPDF,
                                                  std::function<void(FeedbackSubmissionResult)> done)
{
    const auto position = positionOf(given.id);
    if (!position) {
        // Queued even though the answer is known, so `done` does not run inside the caller's own
        // call. With the store as context it is dropped if the store is destroyed first.
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(FeedbackSubmissionResult{}); }, Qt::QueuedConnection);
        return;
    }
    {
        // The block closes the batch, and so announces the rating, before the upload is handed
        // over.
        const ChangeBatch batch(*this);
        PDFRenameItem item = m_items[*position];
        item.filenameFeedback = PDFRenameItem::FilenameFeedback::bad;
        replaceItem(*position, item);
    }
    m_feedback.submitDetails(m_items[*position], comment, uploadPDF, this, std::move(done));
}
