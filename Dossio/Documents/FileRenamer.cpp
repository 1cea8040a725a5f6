/*
 * Renames a file so that an entry already at the destination makes the call fail instead of being
 * replaced. The kernel's atomic no-replace rename is tried first; only an error that can mean the
 * flag is unsupported leads to the link-then-unlink fallback, and other errors go straight back to
 * the caller. Both routes turn errno into a FileError through one shared mapping.
 */
#include "Documents/FileRenamer.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileError moveFailure(const QString &sourcePath, const QString &destinationPath, int error)
{
    FileErrorCode code = FileErrorCode::notRenamed;
    if (error == EEXIST || error == ENOTEMPTY)
        code = FileErrorCode::nameTaken;
    else if (error == ENOENT)
        code = FileErrorCode::noSuchFile;
    return FileError{code, sourcePath, destinationPath, error, QString()};
}

bool flagRefusedByFileSystem(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

} // namespace

bool pathIsOccupied(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

std::optional<FileError> moveFileWithoutReplacing(const QString &sourcePath, const QString &destinationPath)
{
    const QByteArray source = QFile::encodeName(sourcePath);
    const QByteArray destination = QFile::encodeName(destinationPath);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE) == 0)
        return std::nullopt;
    // Copied at once, because a later library call may overwrite errno.
    const int error = errno;
    if (!flagRefusedByFileSystem(error))
        return moveFailure(sourcePath, destinationPath, error);
    return moveFileByLinking(sourcePath, destinationPath);
}

std::optional<FileError> moveFileByLinking(const QString &sourcePath, const QString &destinationPath)
{
    const QByteArray source = QFile::encodeName(sourcePath);
    const QByteArray destination = QFile::encodeName(destinationPath);
    int error = 0;
    if (::link(source.constData(), destination.constData()) != 0) {
        error = errno;
        return moveFailure(sourcePath, destinationPath, error);
    }
    if (::unlink(source.constData()) != 0) {
        // Saved before the clean-up unlink, which can set errno itself; the caller gets the reason
        // the old name could not be removed.
        error = errno;
        // Leave the file where it was rather than under two names.
        ::unlink(destination.constData());
        return moveFailure(sourcePath, destinationPath, error);
    }
    return std::nullopt;
}
