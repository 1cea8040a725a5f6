/*
 * Keeps the list of on-device models in step with the disk, the stored settings and the tasks that
 * download or load them. A task takes one path: downloadModel or warmModel marks the id busy,
 * registerTask gives it a serial, launchTask starts the runner, and endTaskWhenShownLongEnough
 * leads to endTask, which clears the busy mark. Reports travel from the worker threads through
 * ProgressRelay and are applied only while their serial is current. What is installed, partial or
 * how large is not tracked along the way but read again from disk by refreshInstalledModels, so
 * that method runs before a final status line is chosen.
 */
#include "LocalModelStore.h"

#include "Common/Logging.h"
#include "Common/Settings.h"
#include "Common/ThenOnOwner.h"
#include "MLXModelContainer.h"

#include <QLocale>
#include <QMutex>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

using MLXLocalModelRuntime::ModelProgress;

namespace {

// Shared on purpose: finishDownload shows this text and refreshInstalledModels compares against it
// to find lines that no longer hold.
const QString downloadedText = QStringLiteral("Downloaded");

} // namespace

// Hands progress reports from any thread to the main thread. Only the newest report of a task
// waits at a time, so a fast transfer cannot flood the main thread, and nothing is posted once the
// store is gone.
class LocalModelStore::ProgressRelay final : public std::enable_shared_from_this<ProgressRelay>
{
public:
    using Apply = std::function<void(LocalModelStore *, const ModelProgress &)>;

    explicit ProgressRelay(LocalModelStore *store)
        : m_store(store)
    {}

    void detach()
    {
        // Taking the lock waits for a post that is just queuing its call, so the store cannot
        // disappear halfway through it.
        QMutexLocker locker(&m_mutex);
        m_store = nullptr;
    }

    void post(quint64 task, const ModelProgress &progress, Apply apply)
    {
        QMutexLocker locker(&m_mutex);
        if (!m_store)
            return;
        // An entry in m_pending means a call is already queued and will pick up the newest value.
        // If reports of 10, 20 and 30 bytes arrive before the main thread gets its turn, one call
        // runs and applies 30. The later `apply` arguments are dropped, so all posts of one task
        // must pass an equivalent function.
        const bool waiting = m_pending.contains(task);
        m_pending.insert(task, progress);
        if (waiting)
            return;
        // Posting under the lock keeps the store alive until the call is queued; Qt drops queued
        // calls of an object that is destroyed later.
        QMetaObject::invokeMethod(
            m_store,
            [self = shared_from_this(), task, apply = std::move(apply)] {
                // The report is copied out under the lock and applied after its release. The apply
                // step emits signals and reads the disk; holding the mutex meanwhile would block
                // the worker threads, and a post from a slot on this thread would deadlock.
                std::optional<ModelProgress> latest;
                LocalModelStore *store = nullptr;
                {
                    QMutexLocker locker(&self->m_mutex);
                    // Taking the entry out, not just reading it, is what lets the next post queue
                    // a new call.
                    if (self->m_pending.contains(task))
                        latest = self->m_pending.take(task);
                    store = self->m_store;
                }
                if (store && latest)
                    apply(store, *latest);
            },
            Qt::QueuedConnection);
    }

private:
    // Guards both fields below, which worker threads and the main thread use.
    QMutex m_mutex;
    // Null once detach has run; from then on post does nothing.
    LocalModelStore *m_store;
    QHash<quint64, ModelProgress> m_pending;
};

LocalModelStore::LocalModelStore(Settings &settings, std::shared_ptr<InferenceServerPool> inferenceServers,
                                 QObject *parent)
    : LocalModelStore(settings, defaultDownloader(), defaultContainerLoader(std::move(inferenceServers)), {},
                      parent)
{}

// The initialisers depend on the order of declaration in the class: m_isSystemModelAvailable must
// come before m_activeProvider, whose initialiser calls it. The parameter of nearly the same name
// has been moved from by then, so only the member may be called.
LocalModelStore::LocalModelStore(Settings &settings, ModelTaskRunner downloader,
                                 ModelTaskRunner containerLoader,
                                 std::function<bool()> isSystemModelAvailable, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_downloader(std::move(downloader))
    , m_containerLoader(std::move(containerLoader))
    , m_isSystemModelAvailable(systemModelAvailabilityOrPlatformRule(std::move(isSystemModelAvailable)))
    , m_activeProvider(initialProvider(settings, m_isSystemModelAvailable()))
    , m_activeModelID(initialActiveModelID(settings))
    , m_catalog(LocalModelCatalogEntry::catalog())
    , m_relay(std::make_shared<ProgressRelay>(this))
{
    refreshInstalledModels();
    connect(&m_settings, &Settings::changed, this, &LocalModelStore::followStoredChoice);
}

LocalModelStore::~LocalModelStore()
{
    // Must happen here in the body, because the runners are members and are destroyed after it.
    // Reports that still arrive while they wind down then find no store to post to.
    m_relay->detach();
}

LocalModelStore::ModelTaskRunner LocalModelStore::defaultDownloader()
{
    // std::function copies its target, so the threads sit behind a shared pointer: every copy of
    // the runner uses the same set, and the last copy releases it.
    return
        [threads = std::make_shared<MLXLocalModelRuntime::DownloadThreads>()](
            const LocalModelCatalogEntry &entry, MLXLocalModelRuntime::ModelProgressHandler progressHandler) {
            return MLXLocalModelRuntime::downloadModelFiles(*threads, entry, std::move(progressHandler));
        };
}

LocalModelStore::ModelTaskRunner
LocalModelStore::defaultContainerLoader(std::shared_ptr<InferenceServerPool> inferenceServers)
{
    // Shared for the same reason as the download threads. Destroying a QThreadPool waits for its
    // running work, which is how the last copy of the runner comes to wait.
    auto threads = std::make_shared<QThreadPool>();
    threads->setMaxThreadCount(2);
    // The warm-up loads the container from local files and drops it.
    return
        [threads, inferenceServers = std::move(inferenceServers)](
            const LocalModelCatalogEntry &entry, MLXLocalModelRuntime::ModelProgressHandler progressHandler) {
            return MLXLocalModelRuntime::warmContainer(*threads, inferenceServers, entry,
                                                       std::move(progressHandler));
        };
}

LocalModelProviderKind LocalModelStore::initialProvider(const Settings &settings, bool systemModelAvailable)
{
    // Only a stored mlxLocal is taken as it stands. Any other value, a stored foundationModels
    // included, goes by availability, so a stored foundationModels yields mlxLocal where the
    // system model cannot be used.
    if (settings.value(Settings::localModelProvider) == rawValue(LocalModelProviderKind::mlxLocal))
        return LocalModelProviderKind::mlxLocal;
    return systemModelAvailable ? LocalModelProviderKind::foundationModels : LocalModelProviderKind::mlxLocal;
}

QString LocalModelStore::initialActiveModelID(const Settings &settings)
{
    // Asks for the value really stored, so the catalog's default entry steps in when the key holds
    // nothing. The id is not checked against the catalog here.
    return settings.storedValue(Settings::activeMLXLocalModelID)
        .value_or(LocalModelCatalogEntry::defaultCatalogEntry().id);
}

// A choice that could not be written still holds for this run; the settings announce the failure.
void LocalModelStore::setActiveProvider(LocalModelProviderKind provider)
{
    // Assigned before the save, because the save is announced back to followStoredChoice, which
    // must find the new value in place to recognise the store's own write.
    m_activeProvider = provider;
    // A value the settings hold already is not written again (the launch takes the stored choice).
    if (m_settings.storedValue(Settings::localModelProvider) != rawValue(provider))
        m_settings.save(Settings::localModelProvider, rawValue(provider));
    emit activeProviderChanged();
}

void LocalModelStore::setActiveModelID(const QString &modelID)
{
    m_activeModelID = modelID;
    if (m_settings.storedValue(Settings::activeMLXLocalModelID) != modelID)
        m_settings.save(Settings::activeMLXLocalModelID, modelID);
    emit activeModelIDChanged();
}

void LocalModelStore::followStoredChoice(const QString &key)
{
    // The store's own writes arrive here too, with the value it holds already.
    if (key == Settings::localModelProvider.name) {
        // The second test below covers a provider set although the availability rule would refuse
        // it. With foundationModels set and no system model, initialProvider answers mlxLocal,
        // which differs from the active provider; since the settings hold exactly the active
        // value, the choice stands instead of being reversed by its own write.
        const LocalModelProviderKind stored = initialProvider(m_settings, m_isSystemModelAvailable());
        if (stored == m_activeProvider ||
            m_settings.value(Settings::localModelProvider) == rawValue(m_activeProvider))
            return;
        m_activeProvider = stored;
        emit activeProviderChanged();
    } else if (key == Settings::activeMLXLocalModelID.name) {
        // When the key has been emptied this yields the default entry's id, so the active model
        // returns to the default.
        const QString stored = initialActiveModelID(m_settings);
        if (stored == m_activeModelID)
            return;
        m_activeModelID = stored;
        emit activeModelIDChanged();
    }
}

void LocalModelStore::refreshInstalledModels()
{
    // Built in a local set and assigned whole, so ids whose files have gone drop out as well.
    QSet<QString> installed;
    for (const LocalModelCatalogEntry &entry : m_catalog)
        if (MLXLocalModelRuntime::completeSnapshotURL(entry))
            installed.insert(entry.id);
    m_installedModelIDs = installed;
    emit installedModelIDsChanged();

    // A complete snapshot outranks leftovers of a partial one, so an id is in at most one of the
    // two sets. That is why the installed set is built first.
    QSet<QString> partial;
    for (const LocalModelCatalogEntry &entry : m_catalog)
        if (MLXLocalModelRuntime::hasPartialSnapshot(entry) && !installed.contains(entry.id))
            partial.insert(entry.id);
    m_partialModelIDs = partial;
    emit partialModelIDsChanged();

    // Partial downloads count here too. Entries with no bytes are left out, which makes sizeLabel
    // fall back to the catalog's estimate.
    QHash<QString, qint64> sizes;
    for (const LocalModelCatalogEntry &entry : m_catalog) {
        const qint64 bytes = MLXLocalModelRuntime::downloadedByteCount(entry);
        if (bytes > 0)
            sizes.insert(entry.id, bytes);
    }
    m_installedModelSizes = sizes;
    emit installedModelSizesChanged();

    // Removes "Downloaded" from models whose files are gone. Busy models are skipped because their
    // line belongs to the running task, and other texts, such as that of a failed download, stay.
    for (const LocalModelCatalogEntry &entry : m_catalog)
        if (!m_busyModelIDs.contains(entry.id) && !m_installedModelIDs.contains(entry.id) &&
            m_activityMessages.value(entry.id) == downloadedText)
            setActivityMessage(entry.id, std::nullopt);
}

QString LocalModelStore::sizeLabel(const LocalModelCatalogEntry &entry) const
{
    // Bytes on disk win over the estimate. An estimate of 12.4 reads "12 GB" and one of 4.3 reads
    // "4.3 GB".
    const qint64 bytes = m_installedModelSizes.value(entry.id, 0);
    if (bytes > 0)
        return formattedByteCount(bytes);
    const double gigabytes = entry.estimatedDownloadSizeGB;
    return gigabytes >= 10 ? QString::asprintf("%.0f GB", gigabytes)
                           : QString::asprintf("%.1f GB", gigabytes);
}

void LocalModelStore::selectModel(const LocalModelCatalogEntry &entry)
{
    qCInfo(modelsLogger, "Selected MLX Local model id=%s repo=%s", qUtf8Printable(entry.id),
           qUtf8Printable(entry.repositoryID));
    // The provider goes first, so slots of activeModelIDChanged already see mlxLocal.
    setActiveProvider(LocalModelProviderKind::mlxLocal);
    setActiveModelID(entry.id);
}

void LocalModelStore::selectIntelligence(LocalModelIntelligence tier)
{
    // The small tier is served by the system model; without it the request becomes medium, and the
    // provider and model id below follow from the changed tier.
    if (tier == LocalModelIntelligence::small && !m_isSystemModelAvailable())
        tier = LocalModelIntelligence::medium;
    qCInfo(modelsLogger, "Selected intelligence=%s", qUtf8Printable(title(tier)));
    setActiveProvider(tier == LocalModelIntelligence::small ? LocalModelProviderKind::foundationModels
                                                            : LocalModelProviderKind::mlxLocal);
    // A tier without a model id leaves the active id untouched, so the earlier local choice is
    // kept.
    if (const std::optional<QString> id = modelID(tier))
        setActiveModelID(*id);
}

void LocalModelStore::deleteModel(const LocalModelCatalogEntry &entry)
{
    // Files are not removed while a download or warm-up of the same model may be using them.
    if (m_busyModelIDs.contains(entry.id))
        return;
    setDownloadError(entry.id, std::nullopt);
    setLastError(std::nullopt);
    qCInfo(modelsLogger, "Deleting model id=%s", qUtf8Printable(entry.id));
    MLXLocalModelRuntime::deleteModelFiles(entry);
    setActivityMessage(entry.id, std::nullopt);
    // Reads the result from disk instead of assuming it: files that could not be deleted still
    // show up as installed or partial.
    refreshInstalledModels();
}

quint64 LocalModelStore::registerTask(const LocalModelCatalogEntry &entry, TaskKind kind)
{
    Task task;
    // Incremented before use, so serials start at 1 and the default 0 of an unregistered Task
    // matches no running one.
    task.serial = ++m_nextTask;
    task.kind = kind;
    // endTaskWhenShownLongEnough measures the minimum download duration from this moment.
    task.started.start();
    m_downloadTasks.insert(entry.id, task);
    return task.serial;
}

void LocalModelStore::launchTask(const LocalModelCatalogEntry &entry, quint64 task)
{
    // Relies on registerTask having run for this id; without an entry, value() would return a
    // default Task, whose kind is download.
    const TaskKind kind = m_downloadTasks.value(entry.id).kind;
    const ModelTaskRunner &runner = kind == TaskKind::download ? m_downloader : m_containerLoader;
    // Weak, so a handler that a runner keeps after the store is gone does not keep the relay
    // alive.
    const std::weak_ptr<ProgressRelay> relay = m_relay;
    MLXLocalModelRuntime::ModelProgressHandler handler = [relay, task, entry,
                                                          kind](const ModelProgress &progress) {
        const std::shared_ptr<ProgressRelay> target = relay.lock();
        if (!target)
            return;
        target->post(task, progress,
                     [task, entry, kind](LocalModelStore *store, const ModelProgress &latest) {
                         // Checked on delivery, since the task may have ended, or a new one begun,
                         // while the report was queued. The store comes in as an argument because
                         // the relay hands it over only while it is still attached.
                         if (!store->isCurrentTask(entry.id, task))
                             return;
                         if (kind == TaskKind::download) {
                             const auto [completed, total] = progressCounts(latest);
                             store->updateDownloadProgress(entry, completed, total, latest.receivedByteCount);
                         } else {
                             store->applyWarmUpProgress(entry, latest);
                         }
                     });
    };
    // An empty runner becomes a future that has already failed, so the task ends by the usual
    // route and its model does not stay busy.
    QFuture<std::optional<ModelRuntimeFailure>> future =
        runner
            ? runner(entry, std::move(handler))
            : QtFuture::makeReadyFuture(std::optional<ModelRuntimeFailure>(ModelRuntimeFailure::make(
                  ModelRuntimeFailure::Source::inferenceServer, QStringLiteral("No model runner is set."))));
    // A future that ends without a result (its runner dropped the task) ends the task as cancelled.
    thenOnOwner(future, this, [this, entry, task](const QFuture<std::optional<ModelRuntimeFailure>> &done) {
        endTaskWhenShownLongEnough(
            entry, task,
            done.resultCount() > 0 ? done.result()
                                   : std::optional<ModelRuntimeFailure>(ModelRuntimeFailure::cancelled()));
    });
}

void LocalModelStore::endTaskWhenShownLongEnough(const LocalModelCatalogEntry &entry, quint64 task,
                                                 std::optional<ModelRuntimeFailure> failure)
{
    if (!isCurrentTask(entry.id, task))
        return;
    // The entry exists, as isCurrentTask has just found it. The reference is last used before
    // anything below can change the hash.
    const Task &current = m_downloadTasks[entry.id];
    if (current.kind == TaskKind::download) {
        // With the default of one second, a download that fails after 200 ms waits another 800 ms
        // with its model still busy; one that took three seconds gives a negative rest and ends at
        // once.
        const qint64 remaining = m_minimumDownloadDuration.count() - current.started.elapsed();
        if (remaining > 0) {
            // Passing the store as context object makes Qt drop the timer call if the store is
            // destroyed first.
            QTimer::singleShot(std::chrono::milliseconds(remaining), Qt::PreciseTimer, this,
                               [this, entry, task, failure] {
                                   // finishDownload and failDownload are public and may have ended
                                   // the task during the wait, and a newer task may have taken its
                                   // place.
                                   if (!isCurrentTask(entry.id, task))
                                       return;
                                   if (failure)
                                       failDownload(entry, *failure);
                                   else
                                       finishDownload(entry);
                               });
            return;
        }
        if (failure)
            failDownload(entry, *failure);
        else
            finishDownload(entry);
        return;
    }
    // Warm-ups have no minimum duration. A failed one is logged and its status line removed, but
    // lastError and downloadErrors are left alone.
    if (!failure) {
        refreshInstalledModels();
        qCInfo(modelsLogger, "Model warm complete id=%s", qUtf8Printable(entry.id));
        setActivityMessage(entry.id, QStringLiteral("Ready"));
    } else {
        qCCritical(modelsLogger, "Model warm failed id=%s: %s", qUtf8Printable(entry.id),
                   qUtf8Printable(failure->localizedDescription()));
        setActivityMessage(entry.id, std::nullopt);
    }
    endTask(entry.id);
}

bool LocalModelStore::isWarmingUp(const QString &id) const
{
    const auto it = m_downloadTasks.constFind(id);
    return it != m_downloadTasks.cend() && it->kind == TaskKind::warmUp && m_busyModelIDs.contains(id);
}

bool LocalModelStore::isCurrentTask(const QString &id, quint64 task) const
{
    // Comparing serials, not just ids, tells two runs of one model apart: when download 3 has
    // ended and download 4 of the same id runs, a late report of 3 is dropped.
    const auto it = m_downloadTasks.constFind(id);
    return it != m_downloadTasks.cend() && it->serial == task;
}

void LocalModelStore::endTask(const QString &id)
{
    // The task goes before the busy signal, so a slot that asks isWarmingUp gets false. The status
    // line is not touched here: callers set it, and any error text, before calling, so slots of
    // busyModelIDsChanged find the final state.
    m_downloadTasks.remove(id);
    m_busyModelIDs.remove(id);
    emit busyModelIDsChanged();
    m_downloadProgress.remove(id);
    emit downloadProgressChanged();
}

void LocalModelStore::downloadModel(const LocalModelCatalogEntry &entry)
{
    if (m_busyModelIDs.contains(entry.id))
        return;
    qCInfo(modelsLogger, "Starting model download id=%s repo=%s", qUtf8Printable(entry.id),
           qUtf8Printable(entry.repositoryID));
    setDownloadError(entry.id, std::nullopt);
    setLastError(std::nullopt);
    m_busyModelIDs.insert(entry.id);
    emit busyModelIDsChanged();
    const quint64 task = registerTask(entry, TaskKind::download);
    // A reference into the hash, valid only until the hash changes; it is finished with before
    // updateDownloadProgress emits signals whose slots might start or end tasks.
    Task &started = m_downloadTasks[entry.id];
    // The baseline against which updateDownloadProgress decides whether anything new has arrived.
    started.bytesAtStart = std::max<qint64>(MLXLocalModelRuntime::downloadedByteCount(entry), 0);
    started.firstLine = started.bytesAtStart > 0 || m_partialModelIDs.contains(entry.id)
                            ? QStringLiteral("Resuming download...")
                            : QStringLiteral("Preparing download...");
    // Shows the first line and a starting fraction before the runner reports. It needs firstLine
    // and bytesAtStart to be set already.
    updateDownloadProgress(entry, std::nullopt, std::nullopt);
    launchTask(entry, task);
}

void LocalModelStore::updateDownloadProgress(const LocalModelCatalogEntry &entry,
                                             std::optional<qint64> reportedBytes,
                                             std::optional<qint64> totalBytes, qint64 receivedBytes)
{
    // The disk is measured on each call, so progress can move even when a report carries no usable
    // counts.
    const qint64 measured = MLXLocalModelRuntime::downloadedByteCount(entry);
    qint64 total = 0;
    qint64 bytes = 0;
    bool estimate = false;
    // A missing total, or one below 2, counts as unknown. The catalog's estimate replaces it, in
    // decimal gigabytes (4.5 becomes 4,500,000,000 bytes), and the reported bytes are ignored in
    // favour of the measured ones.
    if (!totalBytes || *totalBytes < 2) {
        total = qint64(entry.estimatedDownloadSizeGB * 1000000000.0);
        bytes = std::max<qint64>(measured, 0);
        estimate = true;
    } else {
        total = *totalBytes;
        // The larger count wins, so whichever of the report and the disk lags behind does not pull
        // the display back.
        bytes = reportedBytes ? std::max(*reportedBytes, measured) : std::max<qint64>(measured, 0);
    }
    // A count of zero leaves the size already known in place.
    if (bytes > 0) {
        m_installedModelSizes.insert(entry.id, bytes);
        emit installedModelSizesChanged();
    }
    double fraction = 0;
    if (total >= 2) {
        // Held at 0.999 because the estimate can be too low: 5 GB received against an estimated
        // 4.5 GB would give 1.11. The bar thus does not look complete while the task is still
        // running.
        fraction = double(bytes) / double(total);
        fraction = fraction > 0 ? std::min(fraction, 0.999) : 0.0;
    }
    m_downloadProgress.insert(entry.id, fraction);
    emit downloadProgressChanged();
    // Until its first new byte a running download keeps its first line: the counts before it
    // (nothing of an estimate, or only what was on disk) would read as a transfer that stalls.
    const auto task = m_downloadTasks.find(entry.id);
    if (task != m_downloadTasks.end() && task->kind == TaskKind::download && !task->sawNewBytes) {
        // With 1000 bytes on disk at the start, a report of 1000 bytes and none received keeps the
        // first line; 1200 bytes, or any received byte, switches to the counts. The switch is
        // permanent for the task, even if the count later falls below the baseline.
        if (bytes <= task->bytesAtStart && receivedBytes <= 0) {
            setActivityMessage(entry.id, task->firstLine);
            return;
        }
        task->sawNewBytes = true;
    }
    setActivityMessage(entry.id, downloadStatusText(bytes, total, estimate));
}

void LocalModelStore::finishDownload(const LocalModelCatalogEntry &entry)
{
    // Replaces the size that progress reports had stored with the one measured on disk.
    refreshInstalledModels();
    qCInfo(modelsLogger, "Finished model download id=%s installed=%s", qUtf8Printable(entry.id),
           m_installedModelIDs.contains(entry.id) ? "true" : "false");
    setActivityMessage(entry.id, downloadedText);
    endTask(entry.id);
}

void LocalModelStore::failDownload(const LocalModelCatalogEntry &entry, const ModelRuntimeFailure &failure)
{
    // Must come first: m_partialModelIDs, brought up to date here, decides below between the
    // resume text and the failure text.
    refreshInstalledModels();
    const QString description = failure.localizedDescription();
    qCCritical(modelsLogger, "Model download failed id=%s: %s", qUtf8Printable(entry.id),
               qUtf8Printable(description));
    // The per-model text is set before setLastError because it emits nothing itself; slots of
    // lastErrorChanged then read both new values.
    setDownloadError(entry.id, description);
    setLastError(description);
    setActivityMessage(entry.id, m_partialModelIDs.contains(entry.id)
                                     ? QStringLiteral("Incomplete. Resume to continue.")
                                     : QStringLiteral("Failed: ") + description);
    endTask(entry.id);
}

void LocalModelStore::warmModel(const LocalModelCatalogEntry &entry)
{
    if (m_busyModelIDs.contains(entry.id))
        return;
    qCInfo(modelsLogger, "Warming MLX Local model id=%s localOnly=true", qUtf8Printable(entry.id));
    setDownloadError(entry.id, std::nullopt);
    setLastError(std::nullopt);
    // Registered before busyModelIDsChanged is emitted, so that isWarmingUp already answers true
    // to its slots.
    const quint64 task = registerTask(entry, TaskKind::warmUp);
    m_busyModelIDs.insert(entry.id);
    emit busyModelIDsChanged();
    m_downloadProgress.insert(entry.id, 0);
    emit downloadProgressChanged();
    setActivityMessage(entry.id, QStringLiteral("Loading model..."));
    launchTask(entry, task);
}

void LocalModelStore::applyWarmUpProgress(const LocalModelCatalogEntry &entry, const ModelProgress &progress)
{
    const auto [completed, total] = progressCounts(progress);
    const double fraction = total > 0 ? double(completed) / double(total) : 0.0;
    // Unlike a download, a warm-up may show a full 1.0. The clamp matters for totals below 2,
    // where progressCounts does not limit the completed count: 3 of 1 would otherwise give 3.0.
    m_downloadProgress.insert(entry.id, std::clamp(fraction, 0.0, 1.0));
    emit downloadProgressChanged();
    // The status line stays "Loading model...": the runtime's reports count the snapshot's bytes
    // (none when the server is asked for, all when it answers), and "Downloading Zero KB of 4.3
    // GB" would claim a transfer while the server loads, which takes minutes.
    m_installedModelSizes.insert(entry.id, MLXLocalModelRuntime::downloadedByteCount(entry));
    emit installedModelSizesChanged();
}

void LocalModelStore::warmActiveModelAtLaunch()
{
    // Both keys hold the choice afterwards; a launch that finds it stored writes nothing.
    setActiveProvider(initialProvider(m_settings, m_isSystemModelAvailable()));
    setActiveModelID(initialActiveModelID(m_settings));
    // The installed test below then goes by the disk as it is now.
    refreshInstalledModels();
    if (m_activeProvider == LocalModelProviderKind::foundationModels) {
        qCInfo(modelsLogger, "Skipping launch model warm because active provider is %s",
               qUtf8Printable(rawValue(LocalModelProviderKind::foundationModels)));
        return;
    }
    // A stored id that is not in the catalog warms the default entry instead, while
    // m_activeModelID keeps the stored id.
    const LocalModelCatalogEntry entry = LocalModelCatalogEntry::catalogEntryWithID(m_activeModelID)
                                             .value_or(LocalModelCatalogEntry::defaultCatalogEntry());
    if (m_installedModelIDs.contains(entry.id))
        warmModel(entry);
    else
        qCInfo(modelsLogger, "Skipping launch model warm because selected model is not downloaded id=%s",
               qUtf8Printable(entry.id));
}

QString LocalModelStore::downloadStatusText(qint64 bytes, qint64 total, bool isEstimate)
{
    const QString bytesText = formattedByteCount(std::max<qint64>(bytes, 0));
    // A total below 2 is unknown, as in updateDownloadProgress, so no "of ..." part is shown.
    if (total < 2)
        return bytes <= 0 ? QStringLiteral("Connecting...") : QStringLiteral("Downloading ") + bytesText;
    // 1,200,000 bytes of an estimated 4,500,000,000 read "Downloading 1.2 MB of about 4.5 GB" in a
    // locale with a decimal point.
    return QStringLiteral("Downloading ") + bytesText + QStringLiteral(" of ") +
           (isEstimate ? QStringLiteral("about ") : QString()) + formattedByteCount(total);
}

std::pair<qint64, qint64> LocalModelStore::progressCounts(const ModelProgress &progress)
{
    const qint64 total = std::max<qint64>(progress.totalUnitCount, 0);
    qint64 completed = std::max<qint64>(progress.completedUnitCount, 0);
    // Too small a total to scale the fraction by; callers treat it as unknown.
    if (total < 2)
        return {completed, total};
    // NaN and infinity are skipped, and the fraction is clamped before the conversion, because
    // turning an out-of-range double into an integer is undefined in C++. With 200 of 1000 units
    // and a fraction of 0.5, the completed count rises to 500.
    if (std::isfinite(progress.fractionCompleted)) {
        const double product = std::clamp(progress.fractionCompleted, 0.0, 1.0) * double(total);
        completed = std::max(completed, qint64(std::floor(product)));
    }
    // The completed count cannot pass the total: 1200 of 1000 is returned as 1000 of 1000.
    return {std::min(completed, total), total};
}

QString LocalModelStore::formattedByteCount(qint64 bytes)
{
    bytes = std::max<qint64>(bytes, 0);
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return QStringLiteral("%1 bytes").arg(bytes);
    static const struct
    {
        double scale;
        const char *unit;
        int decimals;
    } units[] = {{1e3, "KB", 0}, {1e6, "MB", 1}, {1e9, "GB", 2}, {1e12, "TB", 2}, {1e15, "PB", 2}};
    const QLocale locale;
    for (qsizetype i = 0; i < qsizetype(std::size(units)); ++i) {
        const double value = double(bytes) / units[i].scale;
        const bool last = i + 1 == qsizetype(std::size(units));
        // A value that rounds up to 1000 moves on to the next unit.
        const double rounded =
            std::round(value * std::pow(10.0, units[i].decimals)) / std::pow(10.0, units[i].decimals);
        // 999,600 bytes are 999.6 KB, which would print as "1000 KB"; the step to the next unit
        // gives "1 MB". The last unit has nowhere to go and takes values of any size.
        if (!last && rounded >= 1000)
            continue;
        QString number = locale.toString(value, 'f', units[i].decimals);
        // Zeros are stripped only after a decimal point: "4.50" becomes "4.5" and "4.00" becomes
        // "4". Without this test, "120" in KB would shrink to "12".
        if (units[i].decimals > 0) {
            // Taken from the same locale that formatted the number, since the separator may be a
            // comma.
            const QString point = locale.decimalPoint();
            while (number.endsWith(QLatin1Char('0')))
                number.chop(1);
            if (number.endsWith(point))
                number.chop(point.size());
        }
        return number + QLatin1Char(' ') + QLatin1String(units[i].unit);
    }
    // Not reached, because the last unit returns inside the loop.
    return {};
}

void LocalModelStore::setActivityMessage(const QString &id, const std::optional<QString> &message)
{
    // No message removes the entry, so the hash holds only ids that have a line to show.
    if (message)
        m_activityMessages.insert(id, *message);
    else
        m_activityMessages.remove(id);
    emit activityMessagesChanged();
}

void LocalModelStore::setLastError(const std::optional<QString> &error)
{
    m_lastError = error;
    emit lastErrorChanged();
}

void LocalModelStore::setDownloadError(const QString &id, const std::optional<QString> &error)
{
    // Announced with lastErrorChanged, which always follows.
    if (error)
        m_downloadErrors.insert(id, *error);
    else
        m_downloadErrors.remove(id);
}
