#include "Common/RegularFileRead.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <stop_token>

namespace {

// A look at "rchar" of /proc/thread-self/io: what this thread has read through read calls before
// the look, and what the look itself read.
struct ReadCount
{
    qint64 before = 0;
    qint64 look = 0;
};

std::optional<ReadCount> readCountOfThisThread()
{
    const int descriptor = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    char text[1024] = {};
    const ssize_t count = ::read(descriptor, text, sizeof text - 1);
    ::close(descriptor);
    if (count <= 0)
        return std::nullopt;
    const QList<QByteArray> lines = QByteArray(text, count).split('\n');
    for (const QByteArray &line : lines)
        if (line.startsWith("rchar:"))
            return ReadCount{line.mid(6).trimmed().toLongLong(), count};
    return std::nullopt;
}

// What this thread read between two looks: an exact count of what the code between them read.
qint64 readBetween(const ReadCount &first, const ReadCount &second)
{
    return second.before - first.before - first.look;
}

class RegularFileReadTest : public ::testing::Test
{
protected:
    QString makeFile(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("receipt.pdf"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }

    QTemporaryDir m_dir;
    // A few blocks of the digest's reading and a piece of one.
    const QByteArray m_bytes = QByteArray(3 * 1024 * 1024 + 17, 'x');
};

// A file that another program keeps writing to grows while its digest is taken; reading on until
// the reads come back short would read whatever it grows to, and never end while it grows. The
// digest reads the size the file had when it was opened and one byte, which tells it grew.
TEST_F(RegularFileReadTest, TheDigestOfAFileThatGrowsWhileItIsReadStopsOneBytePastTheSizeItHad)
{
    const QString path = makeFile(m_bytes);
    const RegularFileRead::CheckedFile file = RegularFileRead::CheckedFile::open(path);
    ASSERT_TRUE(file.ok());
    // Sparse: it costs nothing until it is read, and reading it would take minutes.
    const qint64 grown = qint64(64) * 1024 * 1024 * 1024;
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), grown), 0);

    const std::optional<ReadCount> before = readCountOfThisThread();
    ASSERT_TRUE(before.has_value()) << "this thread's read count is not available";
    EXPECT_TRUE(file.contentDigest().isEmpty()) << "it changed while it was read";
    const std::optional<ReadCount> after = readCountOfThisThread();
    ASSERT_TRUE(after.has_value());
    EXPECT_LE(readBetween(*before, *after), m_bytes.size() + 1);
}

TEST_F(RegularFileReadTest, TheDigestOfAFileThatStaysAsItWasIsTheDigestOfItsBytes)
{
    const QString path = makeFile(m_bytes);
    const RegularFileRead::CheckedFile file = RegularFileRead::CheckedFile::open(path);
    ASSERT_TRUE(file.ok());
    const std::optional<ReadCount> before = readCountOfThisThread();
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(file.contentDigest(), RegularFileRead::contentDigest(m_bytes));
    const std::optional<ReadCount> after = readCountOfThisThread();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(readBetween(*before, *after), m_bytes.size());

    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(file.contentDigest(stop.get_token()).isEmpty()) << "asked to stop, it gives none";

    const RegularFileRead::Fingerprint read{file.identity(), RegularFileRead::contentDigest(m_bytes)};
    EXPECT_EQ(RegularFileRead::stateHoldingTheBytesOf(path, read), file.identity());
    EXPECT_EQ(RegularFileRead::stateHoldingTheBytesOf(path, read, stop.get_token()), std::nullopt);
}

} // namespace
