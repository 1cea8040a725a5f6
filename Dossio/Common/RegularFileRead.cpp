/*
 * Reads regular files through one open descriptor and reports when the content cannot be relied on
 * to be one state. An Identity (device, inode, size, modification and change times) is taken at
 * opening and compared again after the bytes are read. Whole reads and digests give bytes or a
 * hash only when both agree. The functions taking a path build on CheckedFile or on a plain stat.
 */
#include "Common/RegularFileRead.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <utility>

namespace RegularFileRead {
namespace {

// Shared by the digests of files and of bytes in memory, so the two can be compared.
constexpr QCryptographicHash::Algorithm digestAlgorithm = QCryptographicHash::Blake2b_256;
// What the digest of a file reads at a time.
constexpr qsizetype digestBlockBytes = 1024 * 1024;

Identity identityOfStat(const struct stat &info)
{
    // Whole nanoseconds compare exactly: 1 s and 5 ns become 1000000005.
    const auto nanoseconds = [](const timespec &time) {
        return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    return Identity{quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
                    nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

std::optional<Identity> identityOfDescriptor(int descriptor)
{
    struct stat info = {};
    if (::fstat(descriptor, &info) != 0)
        return std::nullopt;
    return identityOfStat(info);
}

// The bytes read, which stop short at the end of the file; -1 with errno on an error.
qsizetype readFully(int descriptor, char *data, qsizetype size, qint64 offset)
{
    // pread may return fewer bytes than asked, so the loop goes on until size is reached or a read
    // gives 0. It leaves the descriptor's own position alone, so reads at different offsets do not
    // disturb each other.
    qsizetype done = 0;
    while (done < size) {
        const ssize_t count = ::pread(descriptor, data + done, size_t(size - done), off_t(offset + done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return -1;
        if (count == 0)
            break;
        done += count;
    }
    return done;
}

} // namespace

// A new permission or link count moves the change time but not the modification time, and leaves
// the bytes as they were. Equal identities give false here, so unchanged() tests for equality
// separately.
bool onlyChangeTimeMoved(const Identity &before, const Identity &after)
{
    return after != before && after.device == before.device && after.inode == before.inode &&
           after.size == before.size && after.modifiedNanoseconds == before.modifiedNanoseconds;
}

Stillness waitUntilStill(const QString &path, std::chrono::milliseconds stillFor,
                         const QDeadlineTimer &deadline, const std::atomic_bool *cancelled)
{
    using Clock = std::chrono::steady_clock;
    // Cheap next to a reading, and short next to the time a file must hold still.
    constexpr std::chrono::milliseconds lookInterval{25};
    std::optional<Identity> seen = identityOfPath(path);
    Clock::time_point seenSince = Clock::now();
    for (;;) {
        // Cancelling comes first, then stillness, then the deadline: a file that has held still
        // long enough counts as still even if the deadline has passed meanwhile.
        if (cancelled && cancelled->load())
            return Stillness::canceled;
        if (Clock::now() - seenSince >= stillFor)
            return Stillness::still;
        if (deadline.hasExpired())
            return Stillness::keptChanging;
        std::this_thread::sleep_for(lookInterval);
        const std::optional<Identity> now = identityOfPath(path);
        // A file that appears or vanishes differs from before too, and restarts the wait. With
        // stillFor at 100 ms, a change noticed after 60 ms puts the earliest "still" at 160 ms. A
        // path that stays missing throughout also ends as still.
        if (now != seen) {
            seen = now;
            seenSince = Clock::now();
        }
    }
}

std::optional<Identity> identityOfPath(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return identityOfStat(info);
}

std::optional<quint64> linkCountOfPath(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return quint64(info.st_nlink);
}

CheckedFile CheckedFile::open(const QString &path)
{
    CheckedFile file;
    // O_NONBLOCK keeps the opening of a named pipe without a writer from waiting forever; the type
    // check on the descriptor then turns it away. O_NOCTTY keeps a terminal from becoming the
    // controlling one.
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        file.m_systemError = errno;
        return file;
    }
    struct stat info = {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        file.m_status = Status::notRegularFile;
        return file;
    }
    file.m_descriptor = descriptor;
    file.m_status = Status::ok;
    file.m_identity = identityOfStat(info);
    return file;
}

CheckedFile::CheckedFile(CheckedFile &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_status(other.m_status)
    , m_systemError(other.m_systemError)
    , m_identity(other.m_identity)
{}

CheckedFile &CheckedFile::operator=(CheckedFile &&other) noexcept
{
    // Without this test, assigning an object to itself would close the descriptor and keep its
    // number.
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_status = other.m_status;
        m_systemError = other.m_systemError;
        m_identity = other.m_identity;
    }
    return *this;
}

CheckedFile::~CheckedFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

// Asks the descriptor, not the path: another file put in its place under the same name goes
// unnoticed here, since this object still reads the old one.
bool CheckedFile::unchanged() const
{
    if (!ok())
        return false;
    const std::optional<Identity> now = identityOfDescriptor(m_descriptor);
    return now && (*now == m_identity || onlyChangeTimeMoved(m_identity, *now));
}

std::optional<Identity> CheckedFile::currentIdentity() const
{
    if (!ok())
        return std::nullopt;
    return identityOfDescriptor(m_descriptor);
}

QByteArray CheckedFile::readAt(qint64 offset, qsizetype count) const
{
    if (!ok() || count <= 0)
        return {};
    QByteArray bytes(count, Qt::Uninitialized);
    const qsizetype done = readFully(m_descriptor, bytes.data(), count, offset);
    // Fewer bytes than count mean the end of the file was reached; a read error gives an empty
    // array, as does an offset at or past the end.
    bytes.truncate(std::max<qsizetype>(done, 0));
    return bytes;
}

Snapshot CheckedFile::readWhole(qint64 maximumBytes) const
{
    Snapshot snapshot;
    snapshot.status = m_status;
    snapshot.systemError = m_systemError;
    if (!ok())
        return snapshot;
    // Tested before the buffer is allocated, so the limit bounds memory as well.
    if (m_identity.size > maximumBytes) {
        snapshot.status = Status::tooLarge;
        return snapshot;
    }
    QByteArray bytes(qsizetype(m_identity.size), Qt::Uninitialized);
    const qsizetype done = readFully(m_descriptor, bytes.data(), bytes.size(), 0);
    if (done < 0) {
        snapshot.status = Status::cannotOpen;
        snapshot.systemError = errno;
        return snapshot;
    }
    // One more byte than the size said means it grew while being read.
    char extra = 0;
    const qsizetype more = readFully(m_descriptor, &extra, 1, bytes.size());
    // A short count means the file shrank, and unchanged() catches a rewrite that kept the size.
    // An error in the extra read, -1, is also reported as a change.
    if (done != bytes.size() || more != 0 || !unchanged()) {
        snapshot.status = Status::changedWhileRead;
        return snapshot;
    }
    snapshot.bytes = std::move(bytes);
    return snapshot;
}

QByteArray CheckedFile::contentDigest(std::stop_token stop) const
{
    if (!ok())
        return {};
    QCryptographicHash hash(digestAlgorithm);
    QByteArray block(qsizetype(std::min<qint64>(digestBlockBytes, m_identity.size + 1)), Qt::Uninitialized);
    // One byte beyond the size shows growth: for 10 bytes the loop asks for 11 and ends at offset
    // 10, while a file that grew ends at 11 and fails the comparison below.
    const qint64 limit = m_identity.size + 1;
    qint64 offset = 0;
    while (offset < limit) {
        // Looked at between blocks, so stopping waits for one block at most.
        if (stop.stop_requested())
            return {};
        const auto wanted = qsizetype(std::min<qint64>(block.size(), limit - offset));
        const qsizetype count = readFully(m_descriptor, block.data(), wanted, offset);
        if (count < 0)
            return {};
        hash.addData(QByteArrayView(block.constData(), count));
        offset += count;
        if (count < wanted)
            break;
    }
    // Empty always means no digest, since even an empty file hashes to 32 bytes.
    if (offset != m_identity.size || !unchanged())
        return {};
    return hash.result();
}

QByteArray contentDigest(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, digestAlgorithm);
}

Snapshot readWhole(const QString &path, qint64 maximumBytes)
{
    return CheckedFile::open(path).readWhole(maximumBytes);
}

std::optional<Fingerprint> fingerprintOfPath(const QString &path)
{
    const CheckedFile file = CheckedFile::open(path);
    if (file.ok())
        return Fingerprint{file.identity(), file.contentDigest()};
    // A file that exists but could not be opened for reading, or is not regular, still gets its
    // identity, with an empty digest.
    if (const std::optional<Identity> identity = identityOfPath(path))
        return Fingerprint{*identity, {}};
    return std::nullopt;
}

std::optional<Identity> stateHoldingTheBytesOf(const QString &path, const Fingerprint &read,
                                               std::stop_token stop)
{
    // A failed contentDigest() is empty as well, so without this test two failures would pass for
    // equal bytes.
    if (read.digest.isEmpty())
        return std::nullopt;
    const CheckedFile file = CheckedFile::open(path);
    // Comparing sizes first spares hashing a file that cannot match.
    if (!file.ok() || file.identity().size != read.identity.size ||
        file.contentDigest(std::move(stop)) != read.digest)
        return std::nullopt;
    return file.identity();
}

} // namespace RegularFileRead
