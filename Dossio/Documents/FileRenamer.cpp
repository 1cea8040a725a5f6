#include "FileRenamer.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString describeMoveFailure(const QString &sourcePath, const QString &destinationPath, int error)
{
    const QString sourceName = QFileInfo(sourcePath).fileName();
    const QString destinationName = QFileInfo(destinationPath).fileName();
    switch (error) {
    case EEXIST:
    case ENOTEMPTY:
        return QStringLiteral("\u201c%1\u201d couldn\u2019t be renamed because an item with the name "
                              "\u201c%2\u201d already exists.")
            .arg(sourceName, destinationName);
    case ENOENT:
        return QStringLiteral("\u201c%1\u201d couldn\u2019t be renamed because there is no such file.")
            .arg(sourceName);
    default:
        return QStringLiteral("\u201c%1\u201d couldn\u2019t be renamed to \u201c%2\u201d: %3")
            .arg(sourceName, destinationName, QString::fromLocal8Bit(std::strerror(error)));
    }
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

std::optional<QString> moveFileWithoutReplacing(const QString &sourcePath, const QString &destinationPath)
{
    const QByteArray source = QFile::encodeName(sourcePath);
    const QByteArray destination = QFile::encodeName(destinationPath);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE) == 0)
        return std::nullopt;
    const int error = errno;
    if (!flagRefusedByFileSystem(error))
        return describeMoveFailure(sourcePath, destinationPath, error);
    return moveFileByLinking(sourcePath, destinationPath);
}

std::optional<QString> moveFileByLinking(const QString &sourcePath, const QString &destinationPath)
{
    const QByteArray source = QFile::encodeName(sourcePath);
    const QByteArray destination = QFile::encodeName(destinationPath);
    int error = 0;
    if (::link(source.constData(), destination.constData()) != 0) {
        error = errno;
        return describeMoveFailure(sourcePath, destinationPath, error);
    }
    if (::unlink(source.constData()) != 0) {
        error = errno;
        // Leave the file where it was rather than under two names.
        ::unlink(destination.constData());
        return describeMoveFailure(sourcePath, destinationPath, error);
    }
    return std::nullopt;
}
