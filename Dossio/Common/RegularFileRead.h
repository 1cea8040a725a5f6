#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Reading files that come from the user, which may be anything: a named pipe (opening it would
// wait for a writer forever), a device, a folder, or a file that another program is still
// writing. Safe on any thread.
namespace RegularFileRead {

enum class Status {
    ok,
    cannotOpen,
    notRegularFile,
    tooLarge,
    // Its size or modification time moved while it was read: a download or copy in progress.
    changedWhileRead,
};

struct Snapshot
{
    Status status = Status::cannotOpen;
    // errno of a failed open or read.
    int systemError = 0;
    QByteArray bytes;

    bool ok() const { return status == Status::ok; }
};

// What identifies one state of a file: device, inode, size and modification time.
struct Identity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNanoseconds = 0;

    bool operator==(const Identity &) const = default;
};

// The whole file, when it is a regular file of at most maximumBytes that did not change while it
// was read. Opened without blocking and checked with fstat before anything is read.
Snapshot readWhole(const QString &path, qint64 maximumBytes);

// The regular file's identity now (following links); cannotOpen / notRegularFile as above.
// Comparing it before and after a parser read the file by its path tells whether it changed.
std::optional<Identity> identityOf(const QString &path, Status *failure = nullptr,
                                   int *systemError = nullptr);

} // namespace RegularFileRead
