/*
 * Finds, judges, measures and deletes the model files kept on disk for a catalog entry. A query
 * turns the entry's repository id into a repository folder under the models root, lists the
 * folders below its "snapshots" folder and tests each by the file names it holds. Nothing is
 * remembered between calls: each one looks at the disk again, so an answer can change while a
 * download runs. The full and partial checks share the same folder list and differ only in the
 * test applied to it.
 */
#include "MLXLocalModelRuntime.h"

#include "Common/PrivateTemporaryFolder.h"
#include "HubCache.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cmath>
#include <sys/stat.h>

namespace MLXLocalModelRuntime {

ModelProgress ModelProgress::of(qint64 completed, qint64 total)
{
    // The fields are filled in declaration order, total before completed, and receivedByteCount
    // stays 0. of(25, 100) gives a fraction of 0.25; a total of 0 gives 0.0 instead of a division
    // by zero.
    return {total, completed, total > 0 ? double(completed) / double(total) : 0.0};
}

QString modelsRootDirectory()
{
    const QString suffix = QStringLiteral("/Dossio/Models/huggingface");
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // mkpath() also succeeds when the folder already exists, so this tests whether the base folder
    // is usable. Only the base is made, not the part in the suffix.
    if (!data.isEmpty() && QDir().mkpath(data))
        return data + suffix;
    const QStringList caches = QStandardPaths::standardLocations(QStandardPaths::GenericCacheLocation);
    if (!caches.isEmpty() && !caches.first().isEmpty() && QDir().mkpath(caches.first()))
        return caches.first() + suffix;
    // The shared temporary folder is open to every user, so only the private one will do.
    const PrivateTemporaryFolderResult temporary = privateTemporaryFolder();
    // An empty string means no root at all; repositoryFolder() and deleteModelFiles() test for it
    // before they build a path.
    return temporary.ok() ? *temporary.path + suffix : QString();
}

namespace {

// Gives a path only, which need not exist yet; none when the id does not parse or there is no
// models root.
std::optional<QString> repositoryFolder(const LocalModelCatalogEntry &entry)
{
    const std::optional<HubRepository> repository = HubRepository::parse(entry.repositoryID);
    if (!repository)
        return std::nullopt;
    const QString root = modelsRootDirectory();
    if (root.isEmpty())
        return std::nullopt;
    return HubCache(root).repositoryFolder(*repository);
}

// Every entry of a folder, hidden ones included, in name order; empty when it cannot be listed.
QStringList listFolder(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

bool exists(const QString &folder, const QString &name)
{
    // QFileInfo::exists() follows links, so a snapshot link whose target is gone counts as a
    // missing file.
    return QFileInfo::exists(folder + QLatin1Char('/') + name);
}

bool holdsSafetensors(const QString &folder)
{
    const QStringList names = listFolder(folder);
    return std::any_of(names.cbegin(), names.cend(), [](const QString &name) {
        // suffix() is the text after the last dot: "model-00001-of-00002.safetensors" matches,
        // "model.safetensors.part" does not.
        return QFileInfo(name).suffix() == QLatin1String("safetensors");
    });
}

QStringList snapshotFolders(const LocalModelCatalogEntry &entry)
{
    const std::optional<QString> folder = repositoryFolder(entry);
    if (!folder)
        return {};
    const QString snapshots = *folder + QStringLiteral("/snapshots");
    QStringList result;
    for (const QString &name : listFolder(snapshots))
        result.append(snapshots + QLatin1Char('/') + name);
    return result;
}

} // namespace

QSet<QString> weightMapFiles(const QString &indexFilePath)
{
    QFile file(indexFilePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return {};
    const QJsonValue map = document.object().value(QLatin1String("weight_map"));
    if (!map.isObject())
        return {};
    QSet<QString> names;
    const QJsonObject object = map.toObject();
    // The keys are tensor names and many tensors share one file, so the set folds them: three
    // tensors stored in two shards give two names.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (it.value().isString())
            names.insert(it.value().toString());
    return names;
}

bool isCompleteSnapshot(const QString &folder)
{
    if (!exists(folder, QStringLiteral("config.json")) || !exists(folder, QStringLiteral("tokenizer.json")))
        return false;
    if (exists(folder, QStringLiteral("model.safetensors")))
        return true;
    // With an index present, its answer is final. If it names two shards and one is on disk, the
    // result is false; falling through to holdsSafetensors() would accept the folder because of
    // that single shard.
    if (exists(folder, QStringLiteral("model.safetensors.index.json"))) {
        const QSet<QString> shards = weightMapFiles(folder + QStringLiteral("/model.safetensors.index.json"));
        return std::all_of(shards.cbegin(), shards.cend(),
                           [&](const QString &shard) { return exists(folder, shard); });
    }
    return holdsSafetensors(folder);
}

bool isPartialSnapshot(const QString &folder)
{
    // One of these is enough, but a tokenizer alone is not. A complete snapshot passes too, since
    // it must hold config.json.
    return exists(folder, QStringLiteral("config.json")) ||
           exists(folder, QStringLiteral("model.safetensors.index.json")) || holdsSafetensors(folder);
}

qint64 allocatedDirectorySize(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // lstat() needs the name in the file system's own encoding. A file removed since it was
        // listed makes lstat() fail and simply adds nothing.
        const QByteArray path = QFile::encodeName(it.next());
        struct stat status;
        // lstat: a snapshot link must not count its blob a second time.
        if (::lstat(path.constData(), &status) == 0)
            total += qint64(status.st_blocks) * 512;
    }
    return total;
}

std::optional<QString> completeSnapshotURL(const LocalModelCatalogEntry &entry)
{
    // Stops at the first match, so later folders are not examined once a complete one is found.
    for (const QString &folder : snapshotFolders(entry))
        if (isCompleteSnapshot(folder))
            return folder;
    return std::nullopt;
}

bool isFullyDownloaded(const LocalModelCatalogEntry &entry)
{
    return completeSnapshotURL(entry).has_value();
}

bool hasPartialSnapshot(const LocalModelCatalogEntry &entry)
{
    const QStringList folders = snapshotFolders(entry);
    return std::any_of(folders.cbegin(), folders.cend(),
                       [](const QString &folder) { return isPartialSnapshot(folder); });
}

qint64 downloadedByteCount(const LocalModelCatalogEntry &entry)
{
    const std::optional<QString> folder = repositoryFolder(entry);
    return folder ? allocatedDirectorySize(*folder) : 0;
}

void deleteModelFiles(const LocalModelCatalogEntry &entry)
{
    const std::optional<HubRepository> repository = HubRepository::parse(entry.repositoryID);
    const QString root = modelsRootDirectory();
    // Both checks come before any path is built, because removeRecursively() deletes whatever
    // folder the path names.
    if (!repository || root.isEmpty())
        return;
    const HubCache cache(root);
    QDir(cache.repositoryFolder(*repository)).removeRecursively();
    QDir(cache.metadataFolder(*repository)).removeRecursively();
}

QStringList explicitDownloadPatterns()
{
    // These cover what isCompleteSnapshot() looks for (weights, index, config and tokenizer) as
    // well as the template files that loading accepts. A file type newly required there must be
    // added here too, or downloads would end as incomplete.
    return {QStringLiteral("*.safetensors"), QStringLiteral("*.json"), QStringLiteral("*.jinja")};
}

} // namespace MLXLocalModelRuntime
