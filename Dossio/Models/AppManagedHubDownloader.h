#pragma once

#include "HubCache.h"
#include "HubClient.h"
#include "MLXLocalModelRuntime.h"
#include "RemoteFileMetadata.h"

#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QObject;

// Overall byte progress of one snapshot download, shared by its file transfers. Used on the
// download's thread only: the loop advances `completedBefore` between files, a transfer reads it
// and adds what it stored to `receivedBefore` when it ends.
struct SnapshotProgress
{
    qint64 total = 1;
    qint64 completedBefore = 0;
    // Bytes stored by the transfers of this run that have ended.
    qint64 receivedBefore = 0;
    MLXLocalModelRuntime::ModelProgressHandler handler;

    // Sets the completed count (capped at the total) and calls the handler; `receivedNow` is what
    // the transfer under way has stored so far.
    void report(qint64 completed, qint64 receivedNow = 0) const;
};

struct FileProgressContext
{
    std::shared_ptr<SnapshotProgress> overall;
    // The file's listed size, at least 1.
    qint64 fileFloor = 1;
};

template<class T> using HubResult = std::variant<T, ModelRuntimeFailure>;

// The model downloader: the hub client, the hub cache rooted at the model folder, and whether it
// may touch the network. Operations are asynchronous on the client's network thread; `context`
// (an object on that thread) owns their work, and each completion runs exactly once, later, on
// that thread, unless `context` is destroyed first.
class AppManagedHubDownloader final
{
public:
    AppManagedHubDownloader(HubClient upstream, HubCache cache, bool localFilesOnly);

    const HubClient &upstream() const { return m_upstream; }
    const HubCache &cache() const { return m_cache; }
    bool localFilesOnly() const { return m_localFilesOnly; }

    // Setting the flag stops a run at the next file boundary and aborts a transfer in flight
    // (within a tenth of a second); the run then fails with Source::cancelled.
    void setCancellationFlag(std::shared_ptr<const std::atomic_bool> cancelled)
    {
        m_cancelled = std::move(cancelled);
    }

    // The runtime's downloader request. With localFilesOnly the snapshot folder comes from the cache
    // alone (no request) and the completion runs before this returns; otherwise the network loop
    // of downloadRepository runs and the completion runs later, also for a repository id that does
    // not parse (no request is made then). No revision means "main".
    void download(const QString &repositoryID, const std::optional<QString> &revision,
                  const QStringList &patterns, MLXLocalModelRuntime::ModelProgressHandler progressHandler,
                  QObject *context, std::function<void(HubResult<QString>)> completion) const;

    // Lists the repository at the revision, keeps the files matching the patterns ("*.ext" matches
    // a path ending in ".ext", any other pattern only an equal path; no pattern keeps everything),
    // and brings them one by one into the cache in path order, skipping files already in the
    // snapshot and resuming partial files. Gives snapshots/<last commit>. Only one run per
    // repository at a time, across processes too (a lock file in .locks); a second fails at once.
    void downloadRepository(const HubRepository &repository, const QString &revision,
                            const QStringList &patterns,
                            MLXLocalModelRuntime::ModelProgressHandler progressHandler, QObject *context,
                            std::function<void(HubResult<QString>)> completion) const;

    // HEAD on the resolve URL, following redirects; the hub's linked headers count from any reply
    // of the chain (the last one that carries them), ETag and Content-Length from the final reply.
    void fetchFileMetadata(const QUrl &resolveURL, qint64 fallbackSize, QObject *context,
                           std::function<void(HubResult<RemoteFileMetadata>)> completion) const;

    // GET into blobs/<etag>.incomplete, resuming from its size with a Range request; a refused or
    // misplaced range restarts once from zero. The finished file must have the announced size and,
    // for a SHA-256 ETag, that content hash; otherwise it is deleted and the download fails.
    // Gives the partial file's path, which then holds the whole file.
    void downloadFile(const QUrl &resolveURL, const HubRepository &repository, const QString &path,
                      const RemoteFileMetadata &metadata, FileProgressContext progress, QObject *context,
                      std::function<void(HubResult<QString>)> completion) const;

    // Whether a repository path is selected by the patterns.
    static bool matchesPatterns(const QString &path, const QStringList &patterns);

    // The whole path of the download lock of a repository.
    QString downloadLockPath(const HubRepository &repository) const;

private:
    HubClient m_upstream;
    HubCache m_cache;
    bool m_localFilesOnly = false;
    std::shared_ptr<const std::atomic_bool> m_cancelled;
};
