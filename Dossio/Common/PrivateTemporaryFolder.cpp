#include "Common/PrivateTemporaryFolder.h"

#include <QDir>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

PrivateTemporaryFolderResult failure(const QString &description)
{
    return PrivateTemporaryFolderResult{std::nullopt, description};
}

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Checks the entry through a descriptor opened without following links, so the entry that is
// inspected is the one that exists, not whatever a link points to.
std::optional<QString> checkPrivateDirectory(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR)
            return QStringLiteral("The temporary folder %1 is not a directory of its own.")
                .arg(QString::fromLocal8Bit(path));
        return QStringLiteral("Could not open the temporary folder %1: %2")
            .arg(QString::fromLocal8Bit(path), systemErrorText(error));
    }
    struct stat info = {};
    const int statResult = ::fstat(fd, &info);
    const int statError = errno;
    ::close(fd);
    if (statResult != 0)
        return QStringLiteral("Could not inspect the temporary folder %1: %2")
            .arg(QString::fromLocal8Bit(path), systemErrorText(statError));
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("The temporary folder %1 is not a directory.")
            .arg(QString::fromLocal8Bit(path));
    if (info.st_uid != ::geteuid())
        return QStringLiteral("The temporary folder %1 belongs to another user.")
            .arg(QString::fromLocal8Bit(path));
    if ((info.st_mode & 07777) != 0700)
        return QStringLiteral("The temporary folder %1 is open to other users.")
            .arg(QString::fromLocal8Bit(path));
    return std::nullopt;
}

} // namespace

PrivateTemporaryFolderResult privateTemporaryFolder()
{
    const QString path = QDir::cleanPath(QDir::tempPath()) +
                         QStringLiteral("/dossio-%1").arg(static_cast<qulonglong>(::geteuid()));
    const QByteArray nativePath = QFile::encodeName(path);
    if (::mkdir(nativePath.constData(), 0700) != 0) {
        const int error = errno;
        if (error != EEXIST)
            return failure(QStringLiteral("Could not create the temporary folder %1: %2")
                               .arg(path, systemErrorText(error)));
    } else {
        // mkdir applies the umask; a new folder of our own may be set to the exact mode safely.
        ::chmod(nativePath.constData(), 0700);
    }
    if (const auto problem = checkPrivateDirectory(nativePath))
        return failure(*problem);
    return PrivateTemporaryFolderResult{path, QString()};
}

PrivateTemporaryFolderResult privateTemporarySubfolder(const QString &relativePath)
{
    const QStringList pieces = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        if (piece == QLatin1String("..") || piece == QLatin1String("."))
            return failure(QStringLiteral("The temporary folder name %1 is not allowed.").arg(relativePath));
    }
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
                return failure(
                    QStringLiteral("Could not create the folder %1: %2").arg(path, systemErrorText(error)));
        }
        struct stat info = {};
        if (::lstat(nativePath.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return failure(QStringLiteral("The temporary folder %1 is not a directory.").arg(path));
    }
    return PrivateTemporaryFolderResult{path, QString()};
}
