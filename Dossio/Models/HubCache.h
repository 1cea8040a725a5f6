#pragma once

#include "MLXLocalModelRuntimeError.h"

#include <QString>

#include <optional>
#include <variant>

// A model repository on the hub: owner and name.
struct HubRepository
{
    QString owner;
    QString name;

    bool operator==(const HubRepository &) const = default;

    // Splits at the first "/" after any leading ones; owner and name must be non-empty ("a/b/c" gives
    // owner "a" and name "b/c"). Anything else is not a repository id.
    static std::optional<HubRepository> parse(const QString &repositoryID);

    // "models--owner--name", every "/" of the id replaced by "--".
    QString folderName() const;
};

// Whether a text is a commit: exactly 40 hexadecimal digits.
bool isHubCommitHash(const QString &text);

// A relative repository path that may become a local path: not empty, not absolute, no backslash
// or NUL, and no empty, "." or ".." segment.
bool isSafeRepositoryPath(const QString &path);

// The blob file name for an ETag: the ETag itself when it is 1 to 128 of [A-Za-z0-9._-] and not
// "." or "..", else the hexadecimal SHA-256 of its UTF-8 bytes. Always the same for the same ETag.
QString hubBlobName(const QString &etag);

// The hub cache folder layout the hub's own tools use, rooted at the model folder:
//   <root>/models--owner--name/{blobs/<etag>, blobs/<etag>.incomplete, snapshots/<commit>/<path>,
//   refs/<revision>}, <root>/.metadata/models--owner--name, <root>/.locks/models--owner--name.
// Snapshot files are relative symbolic links to their blobs. Plain value, safe on any thread; all
// work is synchronous file-system work.
class HubCache final
{
public:
    explicit HubCache(QString root);

    const QString &root() const { return m_root; }

    QString repositoryFolder(const HubRepository &repository) const;
    QString metadataFolder(const HubRepository &repository) const;
    QString locksFolder(const HubRepository &repository) const;
    QString incompleteBlobPath(const HubRepository &repository, const QString &etag) const;

    // The commit stored for a revision in refs/, trimmed; none when the file cannot be read or
    // holds no commit-like text (a ref is read only when its name is a safe relative path).
    std::optional<QString> refCommit(const HubRepository &repository, const QString &revision) const;

    // snapshots/<commit>/<path> when a file or folder exists there; a commit revision is its own
    // commit, any other revision goes through refs/.
    std::optional<QString> cachedFile(const HubRepository &repository, const QString &revision,
                                      const QString &path) const;

    // Stores a finished file: moves it into blobs/ under its ETag's blob name (or drops it when
    // that blob already exists), links snapshots/<commit>/<path> to the blob and, with a ref name,
    // writes the commit to refs/<ref name> atomically. Runs under the repository's file lock in
    // .locks. Commit, path and ref name must pass the checks above; the destination must stay inside
    // the repository folder.
    std::optional<ModelRuntimeFailure> storeFile(const QString &file, const HubRepository &repository,
                                                 const QString &commit, const QString &path,
                                                 const QString &etag,
                                                 const std::optional<QString> &refName) const;

    // The snapshot folder of a revision from local files only: a commit revision's own folder, else
    // the folder of the commit in refs/<revision>, else snapshots/<revision>; it must exist.
    std::variant<QString, ModelRuntimeFailure> resolveSnapshotLocally(const HubRepository &repository,
                                                                      const QString &revision) const;

private:
    QString m_root;
};
