#pragma once

#include "LocalModelCatalogEntry.h"
#include "MLXLocalModelRuntime.h"
#include "MLXLocalModelRuntimeError.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class InferenceServerPool;
class Settings;

// Everything the windows show about local models: the chosen provider and model, which catalog
// entries are completely or partly on disk and their sizes, and per model the progress, status line
// and busy flag of downloads and warm-ups, plus the last failure. Main thread only; each property
// has a change signal, emitted after every assignment (also of an unchanged value).
//
// Downloads and warm-ups run off the main thread through two injectable runners. A task's ending
// comes back to the store on the main thread on a later turn of its event loop (thenOnOwner); its
// progress reports come through a queued call of their own that holds only the newest report of a
// task. Reports or endings of a task that is no longer the current one for its model are dropped,
// and so is whatever arrives after the store is gone. Nothing here blocks or cancels a task while
// the store lives; the real runners end with it, cancelling their downloads and waiting for their
// tasks.
//
// What the status line says: a download starts with "Preparing download..." (or "Resuming
// download..." when model files are already on disk) and keeps it until its first new byte
// arrives, then shows the byte counts; a warm-up says "Loading model..." until the server answers.
// A download keeps its model busy for at least minimumDownloadDuration, so starting one shows that
// it is trying even when it fails at once.
class LocalModelStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalModelStore)

public:
    // Starts one download or warm-up of an entry; the handler may be called on any thread, and the
    // future (finished on any thread) holds nothing on success, else the failure.
    using ModelTaskRunner = std::function<QFuture<std::optional<ModelRuntimeFailure>>(
        const LocalModelCatalogEntry &, MLXLocalModelRuntime::ModelProgressHandler)>;

    // The choice is read from and written to `settings`, which must outlive the store. The real
    // runners: defaultDownloader() and defaultContainerLoader(inferenceServers). Whether the system
    // model can be used is asked of `isSystemModelAvailable` at each use (empty: the platform rule,
    // as the application has it).
    LocalModelStore(Settings &settings, std::shared_ptr<InferenceServerPool> inferenceServers,
                    QObject *parent = nullptr);
    LocalModelStore(Settings &settings, ModelTaskRunner downloader, ModelTaskRunner containerLoader,
                    std::function<bool()> isSystemModelAvailable = {}, QObject *parent = nullptr);
    ~LocalModelStore() override;

    // MLXLocalModelRuntime::downloadModelFiles on threads of the runner's own: when its last copy
    // ends (with the store that holds it), downloads still running are cancelled and waited for.
    static ModelTaskRunner defaultDownloader();
    // Container loading from local files on the pool, the container dropped at once, on two
    // threads of the runner's own; its last copy ending waits for the warm-ups still running.
    static ModelTaskRunner defaultContainerLoader(std::shared_ptr<InferenceServerPool> inferenceServers);

    // The stored choice, read afresh on every call; the system model is the default provider where
    // it is available.
    static LocalModelProviderKind initialProvider(const Settings &settings, bool systemModelAvailable);
    static QString initialActiveModelID(const Settings &settings);

    LocalModelProviderKind activeProvider() const { return m_activeProvider; }
    // Every assignment stores the raw value under "localModelProvider", unless it holds it already.
    void setActiveProvider(LocalModelProviderKind provider);
    const QString &activeModelID() const { return m_activeModelID; }
    // Every assignment stores the id under "activeMLXLocalModelID", unless it holds it already.
    void setActiveModelID(const QString &modelID);
    // Both follow a change of their key that another part of the program stores (onboarding
    // choosing the system model, say), read as at launch.

    const QSet<QString> &installedModelIDs() const { return m_installedModelIDs; }
    const QSet<QString> &partialModelIDs() const { return m_partialModelIDs; }
    const QHash<QString, qint64> &installedModelSizes() const { return m_installedModelSizes; }
    const QHash<QString, double> &downloadProgress() const { return m_downloadProgress; }
    const QHash<QString, QString> &activityMessages() const { return m_activityMessages; }
    const QSet<QString> &busyModelIDs() const { return m_busyModelIDs; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    // The text of each model's last download failure, so a view shows an error under the model it
    // belongs to; an id's entry goes when a download, warm-up or deletion of that id starts.
    // Changes with lastErrorChanged.
    const QHash<QString, QString> &downloadErrors() const { return m_downloadErrors; }
    // Whether the id's busy task is a warm-up (no byte progress to show). Changes with
    // busyModelIDsChanged.
    bool isWarmingUp(const QString &id) const;
    const QList<LocalModelCatalogEntry> &catalog() const { return m_catalog; }
    // Ids with a running download or warm-up task.
    QList<QString> downloadTaskIDs() const { return m_downloadTasks.keys(); }

    void refreshInstalledModels();
    QString sizeLabel(const LocalModelCatalogEntry &entry) const;
    void selectModel(const LocalModelCatalogEntry &entry);
    void selectIntelligence(LocalModelIntelligence tier);
    void deleteModel(const LocalModelCatalogEntry &entry);

    // One second unless set; tests that finish downloads by hand set zero.
    std::chrono::milliseconds minimumDownloadDuration() const { return m_minimumDownloadDuration; }
    void setMinimumDownloadDuration(std::chrono::milliseconds duration)
    {
        m_minimumDownloadDuration = duration;
    }

    void downloadModel(const LocalModelCatalogEntry &entry);
    // `receivedBytes`: what the report says arrived over the network in this run (see
    // ModelProgress::receivedByteCount).
    void updateDownloadProgress(const LocalModelCatalogEntry &entry, std::optional<qint64> reportedBytes,
                                std::optional<qint64> totalBytes, qint64 receivedBytes = 0);
    void finishDownload(const LocalModelCatalogEntry &entry);
    void failDownload(const LocalModelCatalogEntry &entry, const ModelRuntimeFailure &failure);
    void warmModel(const LocalModelCatalogEntry &entry);
    // Once per launch: takes the stored choice again (so only a key that does not hold it is
    // written), refreshes what is installed, and warms the chosen local model when it is installed.
    void warmActiveModelAtLaunch();

    // "Connecting...", "Downloading 5 bytes", "Downloading 1.2 MB of 4 GB", "Downloading ... of about ...".
    static QString downloadStatusText(qint64 bytes, qint64 total, bool isEstimate);
    // (completed, total) of a progress report, its fraction raising the completed count.
    static std::pair<qint64, qint64> progressCounts(const MLXLocalModelRuntime::ModelProgress &progress);
    // Decimal units in the style of file sizes: "Zero KB", "1 byte", "532 bytes", "12 KB", "4.2 MB", "1.23
    // GB".
    static QString formattedByteCount(qint64 bytes);

signals:
    void activeProviderChanged();
    void activeModelIDChanged();
    void installedModelIDsChanged();
    void partialModelIDsChanged();
    void installedModelSizesChanged();
    void downloadProgressChanged();
    void activityMessagesChanged();
    void busyModelIDsChanged();
    void lastErrorChanged();

private:
    class ProgressRelay;

    void followStoredChoice(const QString &key);
    enum class TaskKind { download, warmUp };

    // One running task of an id.
    struct Task
    {
        quint64 serial = 0;
        TaskKind kind = TaskKind::download;
        // A download's first status line, shown until a report says bytes arrived, or counts more
        // bytes than `bytesAtStart`, the bytes on disk when it started. (After the hub refused a
        // range the count starts again below what was on disk, and only the first is news.)
        QString firstLine;
        qint64 bytesAtStart = 0;
        bool sawNewBytes = false;
        QElapsedTimer started;
    };

    quint64 registerTask(const LocalModelCatalogEntry &entry, TaskKind kind);
    void launchTask(const LocalModelCatalogEntry &entry, quint64 task);
    void endTaskWhenShownLongEnough(const LocalModelCatalogEntry &entry, quint64 task,
                                    std::optional<ModelRuntimeFailure> failure);
    bool isCurrentTask(const QString &id, quint64 task) const;
    void applyWarmUpProgress(const LocalModelCatalogEntry &entry,
                             const MLXLocalModelRuntime::ModelProgress &progress);
    void endTask(const QString &id);
    void setActivityMessage(const QString &id, const std::optional<QString> &message);
    void setLastError(const std::optional<QString> &error);
    void setDownloadError(const QString &id, const std::optional<QString> &error);

    Settings &m_settings;
    ModelTaskRunner m_downloader;
    ModelTaskRunner m_containerLoader;
    const std::function<bool()> m_isSystemModelAvailable;

    LocalModelProviderKind m_activeProvider;
    QString m_activeModelID;
    QSet<QString> m_installedModelIDs;
    QSet<QString> m_partialModelIDs;
    QHash<QString, qint64> m_installedModelSizes;
    QHash<QString, double> m_downloadProgress;
    QHash<QString, QString> m_activityMessages;
    QSet<QString> m_busyModelIDs;
    std::optional<QString> m_lastError;
    QHash<QString, QString> m_downloadErrors;
    const QList<LocalModelCatalogEntry> m_catalog;
    // The current task per id; a task's reports and ending count only while it is current.
    QHash<QString, Task> m_downloadTasks;
    std::chrono::milliseconds m_minimumDownloadDuration = std::chrono::seconds(1);
    quint64 m_nextTask = 0;
    std::shared_ptr<ProgressRelay> m_relay;
};
