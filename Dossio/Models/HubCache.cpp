/*
 * Maps repositories, revisions and ETags to paths in a local cache folder, and stores and finds
 * files there. File contents live once under blobs, snapshot folders link to them, and refs
 * translate a revision name into a snapshot folder's name. Lookups go from revision to commit to
 * snapshot path, while storing builds the same chain from the other end: blob, then link, then
 * ref. Text that becomes part of a path is first checked, hashed or flattened, and the object
 * holds nothing but the root, so all other state is on disk.
 */
#include "HubCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <utility>

std::optional<HubRepository> HubRepository::parse(const QString &repositoryID)
{
    qsizetype start = 0;
    while (start < repositoryID.size() && repositoryID.at(start) == QLatin1Char('/'))
        ++start;
    // For "/a/b/c" the search starts at 1 and finds the slash at 2, giving "a" and "b/c". An id of
    // slashes alone finds none, and "a/" is turned down below for its empty name.
    const qsizetype slash = repositoryID.indexOf(QLatin1Char('/'), start);
    if (slash < 0)
        return std::nullopt;
    HubRepository repository{repositoryID.mid(start, slash - start), repositoryID.mid(slash + 1)};
    if (repository.owner.isEmpty() || repository.name.isEmpty())
        return std::nullopt;
    return repository;
}

// "a/b/c" becomes "models--a--b--c". No "/" is left, so a repository takes exactly one folder
// level under the root.
QString HubRepository::folderName() const
{
    QString id = owner + QLatin1Char('/') + name;
    return QStringLiteral("models--") + id.replace(QLatin1Char('/'), QLatin1String("--"));
}

bool isHubCommitHash(const QString &text)
{
    // \A and \z match only the very ends of the text; "$" would also accept a trailing newline.
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9a-fA-F]{40}\\z"));
    return pattern.match(text).hasMatch();
}

bool isSafeRepositoryPath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')) ||
        path.contains(QChar(u'\0')))
        return false;
    // Splitting keeps empty parts, so "a//b" and "a/" both produce an empty segment and are
    // rejected.
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString &segment : segments)
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    return true;
}

QString hubBlobName(const QString &etag)
{
    static const QRegularExpression safe(QStringLiteral("\\A[A-Za-z0-9._-]{1,128}\\z"));
    // An ETag still in its quotes, or one containing "/", fails the pattern and is hashed, so the
    // result is a single file name in every case.
    if (etag != QLatin1String(".") && etag != QLatin1String("..") && safe.match(etag).hasMatch())
        return etag;
    return QString::fromLatin1(QCryptographicHash::hash(etag.toUtf8(), QCryptographicHash::Sha256).toHex());
}

namespace {

// Whether `path` names `folder` itself or something inside it, after resolving "." and "..".
bool staysInside(const QString &folder, const QString &path)
{
    const QString cleanFolder = QDir::cleanPath(folder);
    const QString cleanPath = QDir::cleanPath(path);
    // The added "/" keeps a sibling with a longer name out: "/m/ab" is not inside "/m/a".
    return cleanPath == cleanFolder || cleanPath.startsWith(cleanFolder + QLatin1Char('/'));
}

// `what` completes the sentence "Could not ...", so callers pass a verb phrase that reads on into
// the quoted path.
ModelRuntimeFailure fileFailure(const QString &what, const QString &path)
{
    return ModelRuntimeFailure::make(ModelRuntimeFailure::Source::fileSystem,
                                     QStringLiteral("Could not %1 \"%2\".").arg(what, path));
}

} // namespace

HubCache::HubCache(QString root)
    : m_root(std::move(root))
{}

QString HubCache::repositoryFolder(const HubRepository &repository) const
{
    return m_root + QLatin1Char('/') + repository.folderName();
}

QString HubCache::metadataFolder(const HubRepository &repository) const
{
    return m_root + QStringLiteral("/.metadata/") + repository.folderName();
}

QString HubCache::locksFolder(const HubRepository &repository) const
{
    return m_root + QStringLiteral("/.locks/") + repository.folderName();
}

// Lies in the same folder as the finished blob and uses the same name plus a suffix, so one ETag
// leads to the same partial file each time.
QString HubCache::incompleteBlobPath(const HubRepository &repository, const QString &etag) const
{
    return repositoryFolder(repository) + QStringLiteral("/blobs/") + hubBlobName(etag) +
           QStringLiteral(".incomplete");
}

std::optional<QString> HubCache::refCommit(const HubRepository &repository, const QString &revision) const
{
    // The revision may contain "/" and then names a file in a subfolder of refs, so it is checked
    // before it enters the path.
    if (!isSafeRepositoryPath(revision))
        return std::nullopt;
    QFile file(repositoryFolder(repository) + QStringLiteral("/refs/") + revision);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString commit = QString::fromUtf8(file.read(4096)).trimmed();
    // A ref names a snapshot folder, so anything that is not a plain folder name is ignored.
    if (!isSafeRepositoryPath(commit) || commit.contains(QLatin1Char('/')))
        return std::nullopt;
    return commit;
}

std::optional<QString> HubCache::cachedFile(const HubRepository &repository, const QString &revision,
                                            const QString &path) const
{
    if (!isSafeRepositoryPath(path))
        return std::nullopt;
    std::optional<QString> commit =
        isHubCommitHash(revision) ? std::optional<QString>(revision) : refCommit(repository, revision);
    if (!commit)
        return std::nullopt;
    const QString candidate =
        repositoryFolder(repository) + QStringLiteral("/snapshots/") + *commit + QLatin1Char('/') + path;
    // This follows links, so a snapshot link whose blob is gone counts as not cached.
    if (!QFileInfo::exists(candidate))
        return std::nullopt;
    return candidate;
}

std::optional<ModelRuntimeFailure> HubCache::storeFile(const QString &file, const HubRepository &repository,
                                                       const QString &commit, const QString &path,
                                                       const QString &etag,
                                                       const std::optional<QString> &refName) const
{
    const QString repoFolder = repositoryFolder(repository);
    // The commit must be a single segment because it names one folder directly under snapshots;
    // the path and ref name may be nested.
    const bool commitUsable = isSafeRepositoryPath(commit) && !commit.contains(QLatin1Char('/'));
    if (!commitUsable || !isSafeRepositoryPath(path) || (refName && !isSafeRepositoryPath(*refName)))
        return ModelRuntimeFailure::make(
            ModelRuntimeFailure::Source::hubClient,
            QStringLiteral("Refused to store \"%1\" at an unsafe location.").arg(path));
    const QString blobPath = repoFolder + QStringLiteral("/blobs/") + hubBlobName(etag);
    const QString snapshotPath =
        repoFolder + QStringLiteral("/snapshots/") + commit + QLatin1Char('/') + path;
    if (!staysInside(repoFolder, blobPath) || !staysInside(repoFolder, snapshotPath))
        return ModelRuntimeFailure::make(
            ModelRuntimeFailure::Source::hubClient,
            QStringLiteral("Refused to store \"%1\" at an unsafe location.").arg(path));

    const QString locks = locksFolder(repository);
    if (!QDir().mkpath(locks))
        return fileFailure(QStringLiteral("create the folder"), locks);
    // The lock is named after the blob, so stores of the same ETag in one repository wait for each
    // other. It is released on every return, when `lock` is destroyed.
    QLockFile lock(locks + QLatin1Char('/') + hubBlobName(etag) + QStringLiteral(".lock"));
    // With zero, a lock is not treated as stale because of its age, so a slow store keeps it.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(30000))
        return ModelRuntimeFailure::make(ModelRuntimeFailure::Source::hubClient,
                                         QStringLiteral("The model folder is locked by another download."));

    if (!QDir().mkpath(QFileInfo(blobPath).path()))
        return fileFailure(QStringLiteral("create the folder"), QFileInfo(blobPath).path());
    if (QFileInfo(blobPath).isFile()) {
        // The same content is already stored under another commit.
        if (QFileInfo(file).absoluteFilePath() != QFileInfo(blobPath).absoluteFilePath())
            QFile::remove(file);
    } else if (!QFile::rename(file, blobPath)) {
        return fileFailure(QStringLiteral("move the downloaded file to"), blobPath);
    }

    const QString snapshotFolder = QFileInfo(snapshotPath).path();
    if (!QDir().mkpath(snapshotFolder))
        return fileFailure(QStringLiteral("create the folder"), snapshotFolder);
    // For "config.json" this gives "../../blobs/<name>", and each folder level in the path adds
    // one more "..". Being relative, the link still works after the whole cache folder is moved.
    const QString relativeBlob = QDir(snapshotFolder).relativeFilePath(blobPath);
    QFileInfo existing(snapshotPath);
    // exists() is false for a link whose target is gone, yet such a link would still make
    // QFile::link fail, hence the second test. Removing it deletes the link and not the blob.
    if (existing.exists() || existing.isSymLink())
        QFile::remove(snapshotPath);
    if (!QFile::link(relativeBlob, snapshotPath))
        return fileFailure(QStringLiteral("link"), snapshotPath);

    // The ref comes last, so it names this commit only once the blob and link are in place. If a
    // step after the move fails, the blob stays, and a repeated call takes the branch for an
    // existing blob and goes on to the link.
    if (refName) {
        const QString refPath = repoFolder + QStringLiteral("/refs/") + *refName;
        if (!QDir().mkpath(QFileInfo(refPath).path()))
            return fileFailure(QStringLiteral("create the folder"), QFileInfo(refPath).path());
        QSaveFile ref(refPath);
        if (!ref.open(QIODevice::WriteOnly) || ref.write(commit.toUtf8()) < 0 || !ref.commit())
            return fileFailure(QStringLiteral("write"), refPath);
    }
    return std::nullopt;
}

std::variant<QString, ModelRuntimeFailure> HubCache::resolveSnapshotLocally(const HubRepository &repository,
                                                                            const QString &revision) const
{
    std::optional<QString> commit;
    if (isHubCommitHash(revision))
        commit = revision;
    else
        commit = refCommit(repository, revision);
    // Without a ref, the revision itself may be a snapshot folder's name. This is not tried when a
    // ref was read but its folder is missing; that case ends in the failure below.
    if (!commit && isSafeRepositoryPath(revision) && !revision.contains(QLatin1Char('/')))
        commit = revision;
    if (commit) {
        const QString folder = repositoryFolder(repository) + QStringLiteral("/snapshots/") + *commit;
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return ModelRuntimeFailure::make(ModelRuntimeFailure::Source::hubClient,
                                     QStringLiteral("No local snapshot of %1/%2 at revision %3.")
                                         .arg(repository.owner, repository.name, revision));
}
