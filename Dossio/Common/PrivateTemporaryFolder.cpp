/*
 * Makes or reuses a per-user folder and answers with its path or a FileError. The root goes
 * through the same check whether mkdir has just made it or found it there. Subfolders are made one
 * level at a time, and only after the root has passed.
 */
#include "Common/PrivateTemporaryFolder.h"

#include <QDir>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

PrivateTemporaryFolderResult failure(FileErrorCode code, const QString &path, int systemError = 0)
{
    return PrivateTemporaryFolderResult{std::nullopt,
                                        FileError{code, path, QString(), systemError, QString()}};
}

// Checks the entry through a descriptor opened without following links, so the entry that is
// inspected is the one that exists, not whatever a link points to.
std::optional<PrivateTemporaryFolderResult> checkPrivateDirectory(const QString &path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    // With O_NOFOLLOW and O_DIRECTORY a link or plain file fails to open, as ELOOP or ENOTDIR,
    // which is why those two get their own reason below.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR)
            return failure(FileErrorCode::temporaryFolderNotOwnDirectory, path);
        return failure(FileErrorCode::temporaryFolderNotOpened, path, error);
    }
    struct stat info = {};
    const int statResult = ::fstat(fd, &info);
    // Saved before close, which may overwrite errno.
    const int statError = errno;
    ::close(fd);
    if (statResult != 0)
        return failure(FileErrorCode::temporaryFolderNotInspected, path, statError);
    if (!S_ISDIR(info.st_mode))
        return failure(FileErrorCode::temporaryFolderNotDirectory, path);
    if (info.st_uid != ::geteuid())
        return failure(FileErrorCode::temporaryFolderOfAnotherUser, path);
    // The mask takes in the set-id and sticky bits, so 01700 is refused just as 0755 is.
    if ((info.st_mode & 07777) != 0700)
        return failure(FileErrorCode::temporaryFolderOpenToOthers, path);
    return std::nullopt;
}

} // namespace

PrivateTemporaryFolderResult privateTemporaryFolder()
{
    const QString path = QDir::cleanPath(QDir::tempPath()) +
                         QStringLiteral("/dossio-%1").arg(static_cast<qulonglong>(::geteuid()));
    const QByteArray nativePath = QFile::encodeName(path);
    // Trying to create first leaves no gap between a test for existence and the creation; EEXIST
    // is no failure, as the check below judges what is there.
    if (::mkdir(nativePath.constData(), 0700) != 0) {
        const int error = errno;
        if (error != EEXIST)
            return failure(FileErrorCode::temporaryFolderNotCreated, path, error);
    } else {
        // mkdir applies the umask; a new folder of our own may be set to the exact mode safely.
        ::chmod(nativePath.constData(), 0700);
    }
    if (auto problem = checkPrivateDirectory(path))
        return *problem;
    return PrivateTemporaryFolderResult{path, std::nullopt};
}

PrivateTemporaryFolderResult privateTemporarySubfolder(const QString &relativePath)
{
    // Empty pieces are dropped: "/a//b/" gives a and b below the root, and an empty path gives the
    // root itself.
    const QStringList pieces = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // All pieces are looked at before anything is created, so a refused name leaves no folders
    // behind.
    for (const QString &piece : pieces)
        if (piece == QLatin1String("..") || piece == QLatin1String("."))
            return failure(FileErrorCode::temporaryFolderNameNotAllowed, relativePath);
    PrivateTemporaryFolderResult root = privateTemporaryFolder();
    if (!root.ok())
        return root;
    QString path = *root.path;
    for (const QString &piece : pieces) {
        path += QLatin1Char('/') + piece;
        const QByteArray nativePath = QFile::encodeName(path);
        if (::mkdir(nativePath.constData(), 0700) != 0) {
            const int error = errno;
            if (error != EEXIST)
                return failure(FileErrorCode::folderNotCreated, path, error);
        }
        // lstat does not follow links, so a link to a directory is refused as well.
        struct stat info = {};
        if (::lstat(nativePath.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return failure(FileErrorCode::temporaryFolderNotDirectory, path);
    }
    return PrivateTemporaryFolderResult{path, std::nullopt};
}
