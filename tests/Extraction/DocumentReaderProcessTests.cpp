/*
 * Runs the document reader program as a child process and checks its answers for one file of each
 * kind, then checks that it ends by itself with status 0. ReaderProcess gives the child one end of
 * a socket pair as standard input; read() sends one framed request and takes the framed answer off
 * the same socket before the next can be sent. closeChannel() must come before waitForEnd(), since
 * the closed channel is what tells the reader to stop. The destructor kills a child whose wait
 * status was not collected.
 */
#include "EventLoopWait.h"
#include "ExtractionFixtures.h"
#include "HeicFixture.h"
#include "HostileDocumentFixtures.h"
#include "TestEnvironment.h"

#include "Common/MessageFraming.h"
#include "Extraction/DocumentReaderProtocol.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using namespace ExtractionFixtures;
using F = DocumentReadFailure;

using DossioTest::testFile;

// The reader program driven by hand, as the pool drives it, except that it keeps this process's
// environment and standard error: a sanitized build's leak report at the reader's end shows in the
// test's output and fails the reader's exit status.
class ReaderProcess
{
public:
    // A failure here throws nothing and leaves m_pid or m_socket at -1, so a test has to ask
    // started() before it calls read().
    ReaderProcess()
    {
        int sockets[2];
        // Close-on-exec keeps both original descriptors out of the child. If it inherited a copy
        // of sockets[0], closing this side would not give it an end of file.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The duplicate at 0 does not carry the close-on-exec flag, so this one descriptor
        // survives the exec.
        posix_spawn_file_actions_adddup2(&actions, sockets[1], 0);
        const QByteArray program = QFile::encodeName(QStringLiteral(DOSSIO_DOCUMENT_READER_PATH));
        char *arguments[] = {const_cast<char *>(program.constData()), nullptr};
        // posix_spawn returns its error number and may leave the pid unspecified when it fails,
        // hence the reset.
        if (::posix_spawn(&m_pid, program.constData(), &actions, nullptr, arguments, environ) != 0)
            m_pid = -1;
        // The parent also gives up its copy of the child's end. While it held one, a reader that
        // died would cause no end of file here, and receive() would sit out its whole deadline.
        posix_spawn_file_actions_destroy(&actions);
        ::close(sockets[1]);
        m_socket = sockets[0];
    }

    // The signal is sent only while m_status is empty: once the child has been reaped, its pid may
    // belong to another process. The waitpid after the kill leaves no zombie behind.
    ~ReaderProcess()
    {
        closeChannel();
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // Both are checked because a failed spawn still leaves a valid socket, and a failed socketpair
    // leaves both at -1.
    bool started() const { return m_pid > 0 && m_socket >= 0; }

    // One request and its answer; nullopt when the reader does not answer within the deadline or
    // answers nonsense.
    std::optional<DocumentReadResult> read(const QString &path, const QDeadlineTimer &deadline)
    {
        DocumentReaderProtocol::Request request;
        request.filePath = path;
        const QByteArray frame = MessageFraming::framed(DocumentReaderProtocol::encodeRequest(request));
        // MSG_NOSIGNAL turns writing to a dead reader into an error return; SIGPIPE would end the
        // whole test program.
        if (::send(m_socket, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL) != frame.size())
            return std::nullopt;
        QByteArray prefix;
        // Prefix and payload share one deadline, so a slow prefix leaves less time for the
        // payload.
        if (!receive(prefix, MessageFraming::prefixSize, deadline))
            return std::nullopt;
        QByteArray payload;
        if (!receive(payload, MessageFraming::announcedLength(prefix.constData()), deadline))
            return std::nullopt;
        return DocumentReaderProtocol::decodeResult(payload);
    }

    // May be called twice, by the test and then by the destructor: the -1 keeps the second call
    // from closing a descriptor number that has been reused since.
    void closeChannel()
    {
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
    }

    // The reader's wait status once it has ended, nullopt while it runs past the deadline.
    std::optional<int> waitForEnd(int timeoutMs)
    {
        // A child can be reaped only once, so its status is kept in m_status, and a later call
        // still finds it there. WNOHANG lets the timeout apply, which a blocking waitpid would
        // ignore.
        DossioTest::waitUntil(
            [this] {
                int status = 0;
                if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
                    m_status = status;
                return m_status.has_value();
            },
            timeoutMs);
        return m_status;
    }

private:
    // Fills `bytes` with exactly `size` bytes or returns false. A stream may deliver them in
    // pieces: of 10 bytes, 4 may come first and 6 on the next round, with `done` going 0, 4, 10.
    bool receive(QByteArray &bytes, quint32 size, const QDeadlineTimer &deadline)
    {
        // Checked before the resize, so that a nonsensical announced length does not become a huge
        // allocation.
        if (size > DocumentReaderProtocol::maximumFrameSize)
            return false;
        bytes.resize(qsizetype(size));
        qsizetype done = 0;
        while (done < bytes.size()) {
            pollfd descriptor{m_socket, POLLIN, 0};
            // The remaining time is taken anew on each round, so neither pieces nor interrupted
            // polls extend the deadline. Once it has passed, poll gets 0 and returns at once.
            const int ready = ::poll(&descriptor, 1, int(deadline.remainingTime()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            const ssize_t count = ::recv(m_socket, bytes.data() + done, size_t(bytes.size() - done), 0);
            // Zero means that the reader closed its end before the answer was complete.
            if (count <= 0)
                return false;
            done += count;
        }
        return true;
    }

    pid_t m_pid = -1;
    int m_socket = -1;
    std::optional<int> m_status;
};

// Every kind of document the reader parses, read by one reader that then ends as the application
// lets it end: by closing its channel. A sanitized build checks the reader for leaks at that end.
TEST(DocumentReaderProcess, ReadsEachKindOfDocumentAndEndsCleanlyWhenItsChannelCloses)
{
    const QImage page =
        renderedPage({QStringLiteral("Hafenblick Buchhandlung"), QStringLiteral("Total 18.40")});
    struct Case
    {
        const char *name;
        QString path;
        bool written;
        // The acceptable failures; empty: the document must be read.
        QList<F> failures;
    };
    const QString textPdf = testFile(QStringLiteral("process-text.pdf"));
    const QString scanPdf = testFile(QStringLiteral("process-scan.pdf"));
    const QString png = testFile(QStringLiteral("process-page.png"));
    const QString jpeg = testFile(QStringLiteral("process-turned.jpg"));
    const QString tiff = testFile(QStringLiteral("process-pages.tiff"));
    const QString heic = testFile(QStringLiteral("process-photo.heic"));
    const QString locked = testFile(QStringLiteral("process-locked.pdf"));
    const QString cut = testFile(QStringLiteral("process-cut.jpg"));
    const QString text = testFile(QStringLiteral("process-notes.pdf"));
    // Building this table writes the files, and `written` keeps each outcome for the loop to
    // assert. The missing file has nothing to write, so it says true.
    const Case cases[] = {
        {"PDF with a text layer",
         textPdf,
         writeTextPdf(textPdf, {{QStringLiteral("Hafenblick Buchhandlung")}}),
         {}},
        {"PDF without text", scanPdf, writeImageOnlyPdf(scanPdf, page), {}},
        {"PNG", png, page.save(png, "PNG"), {}},
        {"JPEG turned by its orientation", jpeg, writeJpegWithOrientation(jpeg, page, 6), {}},
        {"two-frame TIFF", tiff, writeMultiFrameTiff(tiff, {page, page}), {}},
        {"HEIC", heic, DossioTest::writeSidewaysHeic(heic, page), {}},
        {"password",
         locked,
         HostileDocumentFixtures::writePasswordProtectedPdf(locked),
         {F::passwordProtected, F::unsupportedEncryption}},
        {"cut-off JPEG", cut, HostileDocumentFixtures::writeTruncatedJpeg(cut, page, 300), {F::damaged}},
        {"text named .pdf", text, writeFile(text, "Nothing but words.\n"), {F::notPDF}},
        {"missing file", testFile(QStringLiteral("process-absent.pdf")), true, {F::cannotOpen}},
    };

    // One process serves all cases, so a document that fails must leave the reader able to answer
    // the next.
    ReaderProcess reader;
    ASSERT_TRUE(reader.started());
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ASSERT_TRUE(testCase.written);
        const std::optional<DocumentReadResult> result = reader.read(testCase.path, QDeadlineTimer(120'000));
        ASSERT_TRUE(result.has_value());
        if (testCase.failures.isEmpty()) {
            ASSERT_TRUE(result->ok()) << qPrintable(documentReadFailureMessage(result->failure));
            // The file it read, as a rename later compares it: its state and the digest of its bytes.
            EXPECT_EQ(result->reading->readFile, RegularFileRead::fingerprintOfPath(testCase.path));
            // Two empty optionals compare equal, so the check above would pass with no fingerprint
            // on either side. This one rules that out and guards the dereference below.
            ASSERT_NE(result->reading->readFile, std::nullopt);
            EXPECT_FALSE(result->reading->readFile->digest.isEmpty());
        } else
            EXPECT_TRUE(!result->ok() && testCase.failures.contains(result->failure))
                << qPrintable(documentReadFailureMessage(result->failure));
    }

    reader.closeChannel();
    const std::optional<int> status = reader.waitForEnd(60'000);
    ASSERT_TRUE(status.has_value()) << "the reader did not end after its channel closed";
    // WEXITSTATUS has a meaning only for a child that exited, so an end by signal is ruled out
    // first.
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0) << "(in a sanitized build, its leak report is printed above)";
}

} // namespace
