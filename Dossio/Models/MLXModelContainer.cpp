/*
 * Turns a downloaded snapshot into a container that answers prompts through a leased inference
 * server. loadContainer() makes sure a complete snapshot exists, picks its folder, checks
 * tokenizer and chat template, and only then asks the pool for a lease. The container keeps pool,
 * lease and stop strings together, and respond() sends each prompt through them. warmContainer()
 * runs the same loading on a thread pool and reports only whether it failed.
 */
#include "Models/MLXModelContainer.h"

#include "Common/ConfigurationValue.h"
#include "Models/HubCache.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThreadPool>
#include <QtConcurrentRun>

#include <algorithm>

struct MLXModelContainerFactory
{
    static MLXModelContainer make(std::shared_ptr<InferenceServerPool> pool,
                                  std::shared_ptr<InferenceServerLease> lease, QStringList stopStrings)
    {
        return {std::move(pool), std::move(lease), std::move(stopStrings)};
    }
};

MLXModelContainer::MLXModelContainer(std::shared_ptr<InferenceServerPool> pool,
                                     std::shared_ptr<InferenceServerLease> lease, QStringList stopStrings)
    : m_pool(std::move(pool))
    , m_lease(std::move(lease))
    , m_stopStrings(std::move(stopStrings))
{}

ChatCompletionResult MLXModelContainer::respond(const QString &instructions, const QString &prompt,
                                                const std::optional<QString> &imagePath,
                                                std::shared_ptr<const std::atomic_bool> cancelled) const
{
    // The stop strings were fixed when the container was loaded, so each request carries the same
    // ones; the image and the cancellation flag belong to this call alone.
    return m_pool->complete(*m_lease, {instructions, prompt, imagePath, m_stopStrings}, std::move(cancelled));
}

namespace MLXLocalModelRuntime {

namespace {

ModelRuntimeFailure tokenizerFailure(const QString &description)
{
    return ModelRuntimeFailure::make(ModelRuntimeFailure::Source::tokenizer, description);
}

// Returns none for a file that cannot be opened, is not valid JSON or has something other than an
// object at the top. *error is written only on failure and only when the caller passed a pointer.
std::optional<QJsonObject> readJSONObject(const QString &path, QString *error = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        // Valid JSON such as [1, 2] sets no parse error but is still refused, hence the second
        // text.
        if (error) {
            *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                  : QStringLiteral("not a JSON object");
        }
        return std::nullopt;
    }
    return document.object();
}

bool holdsTemplate(const QJsonValue &value)
{
    // A template is either one string or a list. A string of blanks trims to nothing and does not
    // count, nor does an empty list or a missing key.
    return (value.isString() && !value.toString().trimmed().isEmpty()) ||
           (value.isArray() && !value.toArray().isEmpty());
}

bool hasChatTemplate(const QString &folder)
{
    // The folder listing comes first because it spares reading the JSON files. A .jinja file
    // counts by its name; its content is not looked at.
    if (!QDir(folder).entryList({QStringLiteral("*.jinja")}, QDir::Files).isEmpty())
        return true;
    for (const char *name : {"tokenizer_config.json", "chat_template.json"}) {
        // No error text is requested: a missing or unreadable file only means that the next one is
        // tried.
        const std::optional<QJsonObject> object =
            readJSONObject(QDir(folder).filePath(QString::fromLatin1(name)));
        if (object && holdsTemplate(object->value(QStringLiteral("chat_template"))))
            return true;
    }
    return false;
}

// Bytes of the snapshot's files (links followed to their blobs): the unit of loading progress.
qint64 snapshotByteCount(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += std::max<qint64>(it.fileInfo().size(), 0);
    }
    // At least 1, so that progress can reach its end. With a total of 0, ModelProgress::of() would
    // report a fraction of 0.0 even when loading is done; with 1 it reports 1.0.
    return std::max<qint64>(total, 1);
}

QStringList sortedStopStrings(const QSet<QString> &tokens)
{
    // A QSet has no dependable order, so sorting makes the same tokens always give the same list.
    QStringList list(tokens.cbegin(), tokens.cend());
    list.sort();
    return list;
}

} // namespace

std::optional<QString> localSnapshotFolder(const LocalModelCatalogEntry &entry)
{
    // "main" may name a newer commit whose download has not finished while an older snapshot is
    // complete; only a complete folder is ever handed to a server.
    if (const std::optional<HubRepository> repository = HubRepository::parse(entry.repositoryID)) {
        const auto resolved =
            HubCache(modelsRootDirectory()).resolveSnapshotLocally(*repository, QStringLiteral("main"));
        // get_if() gives null when the lookup returned an error. That case and an incomplete
        // folder both fall through to the first complete snapshot in name order.
        if (const QString *folder = std::get_if<QString>(&resolved); folder && isCompleteSnapshot(*folder))
            return QDir(*folder).absolutePath();
    }
    return completeSnapshotURL(entry);
}

std::optional<ModelRuntimeFailure> checkTokenizer(const QString &snapshotFolder, const QString &displayTitle)
{
    QString error;
    // Only checks that the file is readable and holds a JSON object; whether its content suits the
    // model is not examined here.
    if (!readJSONObject(QDir(snapshotFolder).filePath(QStringLiteral("tokenizer.json")), &error)) {
        return tokenizerFailure(
            QStringLiteral("The tokenizer of %1 could not be read: %2").arg(displayTitle, error));
    }
    if (!hasChatTemplate(snapshotFolder))
        return tokenizerFailure(QStringLiteral("%1 has no chat template.").arg(displayTitle));
    return std::nullopt;
}

QStringList inferenceServerCommand()
{
    const QString command =
        configurationValue(QStringLiteral("DOSSIO_MLX_SERVER_COMMAND")).value_or(QString());
    // splitCommand() honours double quotes: python -m "my server" gives three parts, the last
    // being my server. An unset, empty or blank setting gives no parts and selects the default
    // command.
    const QStringList parts = QProcess::splitCommand(command);
    return parts.isEmpty() ? QStringList{QStringLiteral("mlx_vlm.server")} : parts;
}

// Blocks the calling thread until the server is acquired or a step fails. The result holds either
// a container or a failure; the first step that fails ends the call.
ContainerLoadResult loadContainer(const std::shared_ptr<InferenceServerPool> &pool,
                                  const LocalModelCatalogEntry &entry, bool allowDownload,
                                  const ModelProgressHandler &progressHandler,
                                  std::shared_ptr<const std::atomic_bool> cancelled)
{
    const QString title = entry.catalogDisplayTitle();
    if (allowDownload) {
        if (!HubRepository::parse(entry.repositoryID))
            return {std::nullopt, MLXLocalModelRuntimeError::invalidRepositoryID(entry.repositoryID)};
        // No caller allows downloads; this branch is the explicit download followed by local loading.
        // The call waits for the download, so its thread ends within the call.
        DownloadThreads threads;
        // result() waits for the download to end. The value it returns is itself optional, and an
        // empty one means success.
        if (const std::optional<ModelRuntimeFailure> failure =
                downloadModelFiles(threads, entry, progressHandler).result())
            return {std::nullopt, failure};
    } else if (!isFullyDownloaded(entry)) {
        return {std::nullopt, MLXLocalModelRuntimeError::modelNotDownloaded(title)};
    }

    const std::optional<QString> folder = localSnapshotFolder(entry);
    // Asked again although completeness was checked above, because the files can be deleted
    // between the two looks at the disk.
    if (!folder)
        return {std::nullopt, MLXLocalModelRuntimeError::modelNotDownloaded(title)};
    // Checked before the pool is involved, so a model without a usable tokenizer or template never
    // gets as far as requesting a server.
    if (const std::optional<ModelRuntimeFailure> failure = checkTokenizer(*folder, title))
        return {std::nullopt, failure};

    const qint64 total = snapshotByteCount(*folder);
    const InferenceServerAcquireResult acquired = pool->acquire(
        inferenceServerCommand(), *folder,
        [progressHandler, total](qint64 completed, qint64 of) {
            // The pool counts in units of its own, so its reports are mapped to bytes in a single
            // jump. With 4000 bytes, 1 of 3 becomes 0 of 4000 and 3 of 3 becomes 4000 of 4000. The
            // handler is tested first because calling an empty std::function throws.
            if (progressHandler)
                progressHandler(ModelProgress::of(completed >= of ? total : 0, total));
        },
        std::move(cancelled));
    // Without a lease there is nothing to build a container on, so the pool's own failure is
    // passed on unchanged.
    if (!acquired.lease)
        return {std::nullopt, acquired.failure};
    return {MLXModelContainerFactory::make(pool, acquired.lease, sortedStopStrings(entry.extraEOSTokens)),
            std::nullopt};
}

QFuture<std::optional<ModelRuntimeFailure>> warmContainer(QThreadPool &threads,
                                                          std::shared_ptr<InferenceServerPool> pool,
                                                          const LocalModelCatalogEntry &entry,
                                                          ModelProgressHandler progressHandler)
{
    // The task can outlive this call, so it owns its copies of the pool pointer, the entry and the
    // handler.
    return QtConcurrent::run(
        &threads,
        [pool = std::move(pool), entry, progressHandler = std::move(progressHandler)] {
            // Downloads are not allowed here, so a model that is not on disk ends as
            // modelNotDownloaded. The container is a temporary and is dropped with its hold on the
            // lease as soon as the failure has been taken from the result.
            return loadContainer(pool, entry, false, progressHandler).failure;
        });
}

} // namespace MLXLocalModelRuntime
