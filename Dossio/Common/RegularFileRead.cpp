#include "Common/RegularFileRead.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFileRead {
namespace {

Identity identityOfStat(const struct stat &info)
{
    return Identity{quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
                    qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

int openWithoutBlocking(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

} // namespace

Snapshot readWhole(const QString &path, qint64 maximumBytes)
{
    Snapshot snapshot;
    const int fd = openWithoutBlocking(path);
    if (fd < 0) {
        snapshot.systemError = errno;
        return snapshot;
    }
    struct stat before = {};
    if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
        ::close(fd);
        snapshot.status = Status::notRegularFile;
        return snapshot;
    }
    if (before.st_size > maximumBytes) {
        ::close(fd);
        snapshot.status = Status::tooLarge;
        return snapshot;
    }
    QByteArray bytes(qsizetype(before.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            snapshot.systemError = errno;
            ::close(fd);
            return snapshot;
        }
        if (count == 0)
            break;
        done += count;
    }
    // One more byte than the size said means it grew while being read.
    char extra = 0;
    ssize_t more = 0;
    do {
        more = ::read(fd, &extra, 1);
    } while (more < 0 && errno == EINTR);
    struct stat after = {};
    const bool statted = ::fstat(fd, &after) == 0;
    ::close(fd);
    if (done != bytes.size() || more > 0 || !statted || identityOfStat(after) != identityOfStat(before)) {
        snapshot.status = Status::changedWhileRead;
        return snapshot;
    }
    snapshot.status = Status::ok;
    snapshot.bytes = std::move(bytes);
    return snapshot;
}

std::optional<Identity> identityOf(const QString &path, Status *failure, int *systemError)
{
    const int fd = openWithoutBlocking(path);
    if (fd < 0) {
        if (failure)
            *failure = Status::cannotOpen;
        if (systemError)
            *systemError = errno;
        return std::nullopt;
    }
    struct stat info = {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular) {
        if (failure)
            *failure = Status::notRegularFile;
        return std::nullopt;
    }
    return identityOfStat(info);
}

} // namespace RegularFileRead
