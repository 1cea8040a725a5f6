#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QString>

#include <atomic>
#include <chrono>
#include <optional>
#include <stop_token>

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

// Whether `after` is `before` with its change time alone moved: the same file, size and modification
// time. A rename, a new hard link, another mode or owner leave a file so, and so does a rewrite at the
// same size whose modification time was put back: only the bytes can tell those apart.
bool onlyChangeTimeMoved(const Identity &before, const Identity &after);

// How a reading waits for a file that changed while it was read (a download, a copy or sync tool
// still writing it, a loop setting its mode) before it reads it again.
struct Settling
{
    // It holds still once its state has not moved for this long,
    std::chrono::milliseconds stillFor{1000};
    // and it is waited for at most this long from the first change seen.
    std::chrono::milliseconds atMost{15000};

    bool operator==(const Settling &) const = default;
};

enum class Stillness {
    // The path kept one state for the time asked, or cannot be examined (opening it tells why).
    still,
    keptChanging,
    canceled,
};

// Waits until the file at `path` has kept one state for `stillFor`, looking at it every few tens of
// milliseconds; keptChanging when `deadline` passes first, canceled once `cancelled` (may be null)
// is set. Never opens the file. It blocks: call it off the window's thread.
Stillness waitUntilStill(const QString &path, std::chrono::milliseconds stillFor,
                         const QDeadlineTimer &deadline, const std::atomic_bool *cancelled = nullptr);

// A digest of a file's bytes (BLAKE2b-256), and what tells whether the bytes at a path are still
// the ones that were read once the identity says the file was touched: a new mode, owner or hard
// link moves the change time, and a sync tool that writes the same bytes to a new file and moves
// it over the old one gives a new inode, while the bytes stay what they were.
QByteArray contentDigest(QByteArrayView bytes);

// One file as a reading saw it: its state, and the digest of the bytes that were read (empty when
// none was taken).
struct Fingerprint
{
    Identity identity;
    QByteArray digest;

    bool operator==(const Fingerprint &) const = default;
};

// The identity of the file a path names now, following symbolic links as opening it would; nothing
// when it cannot be examined (gone, no permission). Never opens the file, so a named pipe is safe.
std::optional<Identity> identityOfPath(const QString &path);
// How many names (hard links) the file a path names has now; nothing when it cannot be examined.
std::optional<quint64> linkCountOfPath(const QString &path);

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
    // The file's state now, read through this descriptor whatever its path names meanwhile;
    // nothing unless ok() or when it cannot be examined.
    std::optional<Identity> currentIdentity() const;

    // Up to `count` bytes from `offset`; fewer at the end of the file or on a read error.
    QByteArray readAt(qint64 offset, qsizetype count) const;
    // The whole file, when it is at most maximumBytes and did not change while it was read.
    Snapshot readWhole(qint64 maximumBytes) const;
    // The digest of the whole file, read through this descriptor a block at a time; empty when it
    // could not be read to its end, changed while it was read, or `stop` was asked for. It reads no
    // more than the size the file had when it was opened and one byte: a byte past that size means
    // it grew, and a file that keeps growing would otherwise be read without end.
    QByteArray contentDigest(std::stop_token stop = {}) const;

private:
    CheckedFile() = default;

    int m_descriptor = -1;
    Status m_status = Status::cannotOpen;
    int m_systemError = 0;
    Identity m_identity;
};

// CheckedFile::open(path).readWhole(maximumBytes), with the open's failure when it fails.
Snapshot readWhole(const QString &path, qint64 maximumBytes);

// The fingerprint of the file at `path` now, its bytes read through a checked descriptor; without
// a digest when it is no regular file or could not be read whole; nothing when it cannot be
// examined. Reads the whole file: call it off the window's thread.
std::optional<Fingerprint> fingerprintOfPath(const QString &path);

// The state in which the file at `path` was found to hold the bytes of `read`; nothing when it holds
// others, cannot be read, or changed while it was read. Reads it through a checked descriptor (so a
// named pipe there is never waited on) and not at all when its size differs; a file that grows
// meanwhile is read no further than one byte past that size. It may wait on a slow disk: call it off
// the window's thread. Nothing, too, once `stop` is asked for (looked at between blocks).
std::optional<Identity> stateHoldingTheBytesOf(const QString &path, const Fingerprint &read,
                                               std::stop_token stop = {});

} // namespace RegularFileRead
