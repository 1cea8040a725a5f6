/*
 * Turns one stat(2) of a path into either nothing, for a regular file, or a finished sentence that
 * names the file and says why it is left out. A failed stat is dealt with first, as `info`
 * describes a file only after a successful one.
 */
#include "RegularFileCheck.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

std::optional<QString> reasonNotARegularFile(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    const QString name = QFileInfo(path).fileName();
    const auto leftOut = [&name](const QString &why) {
        return QStringLiteral("\u201c%1\u201d couldn\u2019t be added because %2.").arg(name, why);
    };
    struct stat info = {};
    if (::stat(encoded.constData(), &info) != 0) {
        // Kept at once, because the lstat below may overwrite errno.
        const int error = errno;
        struct stat link = {};
        // ENOENT comes both for a missing name and for a link whose target is gone; lstat looks at
        // the link itself and so tells them apart.
        if (error == ENOENT && ::lstat(encoded.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            return leftOut(QStringLiteral("it is a link to an item that doesn\u2019t exist"));
        if (error == ENOENT)
            return leftOut(QStringLiteral("there is no such file"));
        return QStringLiteral("\u201c%1\u201d couldn\u2019t be added: %2")
            .arg(name, QString::fromLocal8Bit(std::strerror(error)));
    }
    if (S_ISREG(info.st_mode))
        return std::nullopt;
    if (S_ISDIR(info.st_mode))
        return leftOut(QStringLiteral("it is a folder"));
    if (S_ISFIFO(info.st_mode))
        return leftOut(QStringLiteral("it is a named pipe, not a regular file"));
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return leftOut(QStringLiteral("it is a device, not a regular file"));
    if (S_ISSOCK(info.st_mode))
        return leftOut(QStringLiteral("it is a socket, not a regular file"));
    return leftOut(QStringLiteral("it is not a regular file"));
}
