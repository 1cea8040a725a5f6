#pragma once

#include "LocalModelCatalogEntry.h"
#include "MLXLocalModelRuntimeError.h"

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The local model runtime: stateless operations on the model folder, the explicit snapshot
// download and (in its own header) container loading. Local files are absolute paths.
namespace MLXLocalModelRuntime {

// One report of a long operation, in units of bytes (a file without a size counts as 1).
struct ModelProgress
{
    qint64 totalUnitCount = 0;
    qint64 completedUnitCount = 0;
    // Usually completed over total; a runtime whose work has sub-tasks of its own may report more.
    double fractionCompleted = 0;
    // Of a download: the bytes that arrived over the network in this run so far. Files already on
    // disk and the kept part of a resumed file count towards completedUnitCount only; a file
    // fetched again from its start (the hub refused or ignored its range) counts whole here.
    qint64 receivedByteCount = 0;

    bool operator==(const ModelProgress &) const = default;

    static ModelProgress of(qint64 completed, qint64 total);
};

// Called from any thread; a handler that touches the user interface moves to the main thread itself.
using ModelProgressHandler = std::function<void(const ModelProgress &)>;

// The folder operations below do synchronous file-system work, are safe on any thread and never fail:
// unreadable or missing folders count as absent or empty.

// "<application data>/Dossio/Models/huggingface", else the same under the cache folder, else under
// the private per-user temporary folder (never the shared one); each only when that folder exists or
// can be made. "" when none can. The models folder itself is not created here.
QString modelsRootDirectory();

// The first complete snapshot folder of the entry (snapshots listed in name order), or none.
std::optional<QString> completeSnapshotURL(const LocalModelCatalogEntry &entry);
bool isFullyDownloaded(const LocalModelCatalogEntry &entry);
// Whether some snapshot folder holds model files (complete or not).
bool hasPartialSnapshot(const LocalModelCatalogEntry &entry);
// Bytes allocated on disk by the entry's repository folder (blobs, partial files, snapshots, refs).
qint64 downloadedByteCount(const LocalModelCatalogEntry &entry);
// Removes the entry's repository folder and its metadata folder; failures are ignored.
void deleteModelFiles(const LocalModelCatalogEntry &entry);

// The shard file names of a weight index ("weight_map" values that are strings); empty on any failure.
QSet<QString> weightMapFiles(const QString &indexFilePath);
bool isCompleteSnapshot(const QString &folder);
bool isPartialSnapshot(const QString &folder);
// Allocated bytes of everything below the folder, hidden entries skipped, links not followed.
qint64 allocatedDirectorySize(const QString &folder);

// The file patterns and revision of the explicit download.
QStringList explicitDownloadPatterns();

// The threads of the explicit downloads started with it, owned by what starts downloads. Ending it,
// or the application's quit (aboutToQuit) before that, cancels the downloads still running and
// waits for each to end (at most 5 s), so no download thread outlives the objects it uses.
// Thread-safe.
class DownloadThreads final
{
public:
    DownloadThreads();
    ~DownloadThreads();
    DownloadThreads(const DownloadThreads &) = delete;
    DownloadThreads &operator=(const DownloadThreads &) = delete;

private:
    friend QFuture<std::optional<ModelRuntimeFailure>>
    downloadModelFiles(DownloadThreads &threads, const LocalModelCatalogEntry &entry,
                       ModelProgressHandler progressHandler);
    class Running;
    // Shared with each thread's ending, which may come after this object ended.
    std::shared_ptr<Running> m_running;
    QMetaObject::Connection m_quit;
};

// Downloads the entry's snapshot at "main" ("*.safetensors", "*.json", "*.jinja") from the hub at
// configurationValue("DOSSIO_HUB_ENDPOINT") into the model folder, resuming what is on disk. Runs on
// a worker thread of its own, one of `threads`; the handler is called on that thread. The future's
// value is empty when the snapshot is complete afterwards, else the failure (incompleteDownload when
// the files were fetched but the snapshot is still not complete; Source::fileSystem, before any
// request, when there is no folder for the models at all). Only one download of a repository
// runs at a time across processes; a second one fails at once (Source::busy).
QFuture<std::optional<ModelRuntimeFailure>> downloadModelFiles(DownloadThreads &threads,
                                                               const LocalModelCatalogEntry &entry,
                                                               ModelProgressHandler progressHandler);

} // namespace MLXLocalModelRuntime
