#pragma once

#include "Models/ChatCompletion.h"
#include "Models/InferenceServerPool.h"
#include "Models/LocalModelCatalogEntry.h"
#include "Models/MLXLocalModelRuntime.h"
#include "Models/MLXLocalModelRuntimeError.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

class QThreadPool;

// A loaded local model: a running inference server of a pool on one complete snapshot folder, held
// for as long as this value (or a copy) lives; it keeps the pool with it. Thread-safe; respond
// blocks its thread until the answer.
class MLXModelContainer final
{
public:
    const QString &snapshotPath() const { return m_lease->snapshotPath(); }
    // The catalog entry's extra end-of-sequence tokens, sent as stop strings, in sorted order.
    const QStringList &stopStrings() const { return m_stopStrings; }

    // One answer to the instructions (the system message) and the prompt, with the image file
    // attached when one is given. Greedy sampling, at most 2,048 answer tokens, and the request time
    // limit of the server pool (10 minutes by default). Setting `cancelled` (may be null) aborts the
    // request at once (Source::cancelled).
    ChatCompletionResult respond(const QString &instructions, const QString &prompt,
                                 const std::optional<QString> &imagePath,
                                 std::shared_ptr<const std::atomic_bool> cancelled = {}) const;

private:
    friend struct MLXModelContainerFactory;
    MLXModelContainer(std::shared_ptr<InferenceServerPool> pool, std::shared_ptr<InferenceServerLease> lease,
                      QStringList stopStrings);

    std::shared_ptr<InferenceServerPool> m_pool;
    std::shared_ptr<InferenceServerLease> m_lease;
    QStringList m_stopStrings;
};

struct ContainerLoadResult
{
    std::optional<MLXModelContainer> container;
    std::optional<ModelRuntimeFailure> failure;
};

namespace MLXLocalModelRuntime {

// Loads the entry's model on a server of the pool. With allowDownload false (what every caller
// passes) only local files are used and no request of any kind is made: a model that is not
// completely on disk fails with modelNotDownloaded before anything is read or started. The snapshot
// is the folder "main" refers to when that one is complete, else the first complete one. Before a
// server starts, the snapshot's "tokenizer.json" must parse and a chat template must exist (a
// ".jinja" file, or "chat_template" in "tokenizer_config.json" or "chat_template.json"). The
// progress handler hears (0 of the snapshot's bytes) when the server is asked for and (all of them)
// when it is ready.
//
// Blocks until the server answers its health check or fails: call it off the main thread. Setting
// `cancelled` (may be null) ends the wait for the server at once (Source::cancelled).
ContainerLoadResult loadContainer(const std::shared_ptr<InferenceServerPool> &pool,
                                  const LocalModelCatalogEntry &entry, bool allowDownload,
                                  const ModelProgressHandler &progressHandler,
                                  std::shared_ptr<const std::atomic_bool> cancelled = {});

// The store's warm-up: loadContainer from local files on one of `threads`, the container dropped
// at once (its server stays up for the idle delay, so documents processed soon after find the
// model loaded). The future's value is empty on success, else the failure. `threads` must outlive
// the task (ending a QThreadPool waits for its tasks).
QFuture<std::optional<ModelRuntimeFailure>> warmContainer(QThreadPool &threads,
                                                          std::shared_ptr<InferenceServerPool> pool,
                                                          const LocalModelCatalogEntry &entry,
                                                          ModelProgressHandler progressHandler);

// The folder the entry loads from with local files only, or none when no complete one exists.
std::optional<QString> localSnapshotFolder(const LocalModelCatalogEntry &entry);

// The tokenizer checks of container loading, on a snapshot folder; `displayTitle` names the model
// in the messages. Nothing when the tokenizer parses and a chat template exists.
std::optional<ModelRuntimeFailure> checkTokenizer(const QString &snapshotFolder, const QString &displayTitle);

// The server program and its leading arguments: configurationValue("DOSSIO_MLX_SERVER_COMMAND")
// split like a command line (quotes group, no shell runs), "mlx_vlm.server" when unset.
QStringList inferenceServerCommand();

} // namespace MLXLocalModelRuntime
