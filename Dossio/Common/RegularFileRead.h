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

// What identifies one state of a file: device, inode, size, modification time and change time.
// The change time (st_ctim) is what tells a file rewritten in place with bytes of the same size:
// every write sets it, and unlike the modification time no program can set it back (copy and sync
// tools that keep times restore the modification time). It also moves when the file is renamed,
// linked, unlinked or given other permissions.
struct Identity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNanoseconds = 0;
    qint64 changedNanoseconds = 0;

    bool operator==(const Identity &) const = default;
};

// The identity of the file a path names now, following symbolic links as opening it would; nothing
// when it cannot be examined (gone, no permission). Never opens the file, so a named pipe is safe.
std::optional<Identity> identityOfPath(const QString &path);

// A regular file opened without blocking and checked with fstat before anything is read. Whatever
// reads it afterwards goes through this descriptor, so it reads the file that was checked even when
// its path names another file meanwhile (a named pipe swapped in would block a reader that opened
// the path again). Move-only; the descriptor closes with the object. One thread at a time.
class CheckedFile final
{
public:
    // status(): ok, cannotOpen (systemError set) or notRegularFile.
    static CheckedFile open(const QString &path);

    CheckedFile(CheckedFile &&other) noexcept;
    CheckedFile &operator=(CheckedFile &&other) noexcept;
    CheckedFile(const CheckedFile &) = delete;
    CheckedFile &operator=(const CheckedFile &) = delete;
    ~CheckedFile();

    Status status() const { return m_status; }
    int systemError() const { return m_systemError; }
    bool ok() const { return m_status == Status::ok; }
    // -1 unless ok(); stays owned by this object.
    int descriptor() const { return m_descriptor; }
    // The file's state when it was opened.
    const Identity &identity() const { return m_identity; }
    // Whether no writer has touched the file since: the same size and modification time. Not the
    // change time, which a rename or an unlink of the file moves too (its path may name another
    // file meanwhile), leaving what this descriptor reads as it was.
    bool unchanged() const;

    // Up to `count` bytes from `offset`; fewer at the end of the file or on a read error.
    QByteArray readAt(qint64 offset, qsizetype count) const;
    // The whole file, when it is at most maximumBytes and did not change while it was read.
    Snapshot readWhole(qint64 maximumBytes) const;

private:
    CheckedFile() = default;

    int m_descriptor = -1;
    Status m_status = Status::cannotOpen;
    int m_systemError = 0;
    Identity m_identity;
};

// CheckedFile::open(path).readWhole(maximumBytes), with the open's failure when it fails.
Snapshot readWhole(const QString &path, qint64 maximumBytes);

} // namespace RegularFileRead
