/*
 * Runs DocumentReaderPool against real child processes: the built reader program, /bin/false, and
 * shell scripts that answer badly or not at all. A test writes its input files, turns
 * smallLimits() into settings, gets a pool from the fixture and calls read(), whose result holds
 * either a reading or a failure. The worker side is checked through startedProcessIDs() and
 * idleWorkerCount(), with processGone() asking the system whether a pid still exists. The last two
 * tests reach the pool through a RenameSuggestionService and a DocumentStore instead. Pools are
 * shared between test body and fixture, so whatever else holds one must let go before TearDown,
 * which expects the last reference to be its own.
 */
#include "EventLoopWait.h"
#include "ExtractionFixtures.h"
#include "HeicFixture.h"
#include "HostileDocumentFixtures.h"
#include "TestEnvironment.h"

#include "Documents/DocumentStore.h"
#include "Extraction/DocumentReaderPool.h"
#include "Extraction/DocumentReaderProtocol.h"
#include "Extraction/RenameSuggestionService.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace ExtractionFixtures;
using namespace HostileDocumentFixtures;

using DossioTest::testFile;

// Small limits, so that every hostile case ends within seconds: by the budgets of its phases, CPU
// time, which a busy machine does not use up. The wall time is no limit under test: a bound on a
// reader that hangs, raised with the other test times.
DocumentReaderPool::Settings
smallLimits(const QString &executable = QStringLiteral(DOSSIO_DOCUMENT_READER_PATH))
{
    DocumentReaderPool::Settings settings;
    settings.executable = executable;
    settings.limits.wallTime = DossioTest::scaled(std::chrono::minutes(5));
    // scaled() stretches the bound along with the other test times, so a slow machine does not
    // turn a passing read into a timeout. Tests that need another bound overwrite this field after
    // the call.
    settings.limits.cpuSeconds = 10;
    // 1 GiB, which is less than the 1536 MiB that the compression bombs below are written with.
    settings.limits.memoryBytes = quint64(1) * 1024 * 1024 * 1024;
    return settings;
}

// Signal 0 delivers nothing and only checks that the pid exists. A process that has ended but has
// not been waited for still exists in this sense, so true means that it was reaped and not merely
// killed. errno counts only after a failed call, hence the order of the two conditions; a failure
// such as EPERM means that the process is there.
bool processGone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A stand-in reader: a shell script that writes `answer` (printf escapes) to its socket and
// then lingers, or, with an empty answer, spins.
QString fakeReader(const QString &name, const QByteArray &answer)
{
    const QString path = testFile(name);
    // The script writes to descriptor 0, so its standard input is the socket to the pool. The
    // doubled backslashes in the callers' strings leave the octal escapes for the shell's printf
    // to turn into bytes. The answer becomes a quoted printf format, so it must hold no single
    // quote and no stray percent sign. The endless loop keeps the process alive afterwards: it
    // goes away only when it is killed.
    const QByteArray body = answer.isEmpty() ? QByteArray("while :; do :; done\n")
                                             : "printf '" + answer + "' >&0\nwhile :; do :; done\n";
    EXPECT_TRUE(writeFile(path, "#!/bin/sh\n" + body));
    // The kernel needs the execute bit to start the script, and the shell named in its first line
    // needs the read bit to open it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Keeps a reference to each pool a test makes, so that pools outlive the test body and their end
// can be watched in TearDown.
class DocumentReaderPoolTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // No worker outlives its pool.
        for (const auto &pool : m_pools) {
            // The pids and the weak pointer have to be taken before the clear, which drops the
            // fixture's reference and should destroy the pool. An unexpired weak pointer
            // afterwards means that something else still holds it. The pids are checked straight
            // after, without waiting, so the pool's destructor must have reaped its workers by the
            // time it returns.
            const QList<pid_t> started = pool->startedProcessIDs();
            std::weak_ptr<DocumentReaderPool> weak = pool;
            m_pools.clear();
            EXPECT_TRUE(weak.expired());
            for (const pid_t pid : started)
                EXPECT_TRUE(processGone(pid)) << pid;
            // Clearing the vector has invalidated the loop's iterators and the reference `pool`,
            // so the loop must not take another step.
            break;
        }
    }

    // Each call makes a new pool with workers of its own. Tests that loop over cases call it once
    // per case when the settings differ, and the earlier pools stay alive beside the new one until
    // TearDown.
    std::shared_ptr<DocumentReaderPool> pool(const DocumentReaderPool::Settings &settings = smallLimits())
    {
        m_pools.push_back(std::make_shared<DocumentReaderPool>(settings));
        return m_pools.back();
    }

    std::vector<std::shared_ptr<DocumentReaderPool>> m_pools;
};

TEST_F(DocumentReaderPoolTest, ReadsTextLayerRecognitionAndModelPageInAWorkerKeptWarm)
{
    const QString pdf = testFile(QStringLiteral("invoice.pdf"));
    ASSERT_TRUE(writeTextPdf(pdf, {{QStringLiteral("Bergblick Druckerei"), QStringLiteral("Total 12.50")}}));
    const auto readers = pool();
    DocumentReadOptions options;
    // The rendered page for the model is made on request. The second read below turns the option
    // off again, which shows that a warm worker carries nothing over from the request before.
    options.modelPage = true;
    const DocumentReadResult first = readers->read(pdf, options, nullptr);
    ASSERT_TRUE(first.ok()) << qPrintable(documentReadFailureMessage(first.failure));
    EXPECT_TRUE(first.reading->textLayer.contains(QStringLiteral("Bergblick Druckerei")));
    // Asserted and not merely expected, as an empty optional would mean that no recognition took
    // place. Its content is left open here, while the text layer is compared with what was
    // written.
    ASSERT_TRUE(first.reading->observations.has_value());
    EXPECT_FALSE(first.reading->modelPagePNG.isEmpty());
    EXPECT_EQ(QImage::fromData(first.reading->modelPagePNG).size(), QSize(600, 800));

    options.modelPage = false;
    const DocumentReadResult second = readers->read(pdf, options, nullptr);
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(second.reading->modelPagePNG.isEmpty());
    // One worker served both documents and waits for the next.
    EXPECT_EQ(readers->startedProcessIDs().size(), 1);
    EXPECT_EQ(readers->idleWorkerCount(), 1);
}

TEST_F(DocumentReaderPoolTest, HostileFilesFailOrAreReadWithinTheirLimitsAndTheNextDocumentIsRead)
{
    const QString fifo = testFile(QStringLiteral("y.pdf"));
    // Left by an earlier round of a repeated run.
    QFile::remove(fifo);
    // mkfifo fails with EEXIST when the path is taken, hence the removal above. Nothing opens this
    // pipe for writing, so a plain blocking open for reading would hang; the case expects a prompt
    // notRegularFile.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString directory = testFile(QStringLiteral("z.pdf"));
    ASSERT_TRUE(QDir().mkpath(directory));
    const QString cyclic = testFile(QStringLiteral("cyclic.pdf"));
    ASSERT_TRUE(writeCyclicPageTree(cyclic));
    const QString bomb = testFile(QStringLiteral("bomb.pdf"));
    ASSERT_TRUE(writeCompressionBomb(bomb, qint64(1536) * 1024 * 1024));
    // Proves that the fixture is a bomb at all: less than 4 MiB on disk for 1536 MiB of content,
    // so a check of the file size alone would not stop it.
    ASSERT_LT(QFileInfo(bomb).size(), 4 * 1024 * 1024);
    const QString encrypted = testFile(QStringLiteral("locked.pdf"));
    ASSERT_TRUE(writePasswordProtectedPdf(encrypted));
    const QString truncated = testFile(QStringLiteral("cut.jpg"));
    ASSERT_TRUE(writeTruncatedJpeg(truncated, renderedPage({QStringLiteral("Cafe Blume")}), 300));
    const QString photoNamedPDF = testFile(QStringLiteral("photo-named.pdf"));
    // The format is named because QImage would otherwise choose it by the suffix, and .pdf is not
    // an image format.
    ASSERT_TRUE(renderedPage({QStringLiteral("x")}, QSize(64, 64)).save(photoNamedPDF, "JPEG"));
    const QString unreadable = testFile(QStringLiteral("private.pdf"));
    ASSERT_TRUE(writeTextPdf(unreadable, {{QStringLiteral("Secret")}}));
    // Takes the read permission away from the owner too, so that opening the file fails for an
    // ordinary user. Root is not held back by permission bits, which is why the case below lets
    // the file be read when the tests run as root.
    QFile::setPermissions(unreadable, QFile::WriteOwner);
    const QString good = testFile(QStringLiteral("good.pdf"));
    ASSERT_TRUE(writeTextPdf(good, {{QStringLiteral("Nordhang Kaffee")}}));

    using F = DocumentReadFailure;
    struct Case
    {
        const char *name;
        QString path;
        // The acceptable failures; empty: the document must be read.
        QList<F> failures;
        // Allows success beside the listed failures. The bomb needs this, since whether it is read
        // or refused is left open; what counts is that the pool returns and serves the next case.
        bool mayBeRead = false;
    };
    const bool root = ::geteuid() == 0;
    const Case cases[] = {
        {"named pipe", fifo, {F::notRegularFile}},
        {"directory", directory, {F::notRegularFile}},
        {"missing file", testFile(QStringLiteral("absent.pdf")), {F::cannotOpen}},
        // (root reads whatever it likes)
        {"no read permission", unreadable, {F::cannotOpen}, root},
        // At the opening budget, long before the CPU limit.
        {"page tree with a cycle", cyclic, {F::tookTooLong}},
        {"compression bomb", bomb, {F::needsTooMuchMemory, F::tookTooLong}, true},
        {"password", encrypted, {F::passwordProtected, F::unsupportedEncryption}},
        {"JPEG named .pdf, read as the image it is", photoNamedPDF, {}},
        {"truncated JPEG", truncated, {F::damaged}},
        {"good document after them", good, {}},
    };
    // One pool serves the whole table, so the order of the cases matters: the good document comes
    // last and shows that none of the hostile files has spoiled the pool.
    const auto readers = pool();
    for (const Case &testCase : cases) {
        const DocumentReadResult result = readers->read(testCase.path, {}, nullptr);
        // A success passes if no failure is listed or if mayBeRead is set. A failure must be in
        // the list, so a case with an empty list fails on whatever failure comes back, and the
        // message then names the reason.
        if (result.ok()) {
            EXPECT_TRUE(testCase.failures.isEmpty() || testCase.mayBeRead) << testCase.name;
        } else {
            EXPECT_TRUE(testCase.failures.contains(result.failure))
                << testCase.name << ": " << qPrintable(documentReadFailureMessage(result.failure));
        }
    }
}

// Files that would keep a reader busy for minutes fail within seconds: drawings as taking too long,
// each within the budget of its phase (the CPU and wall-time limits are far away here), images
// refused before decoding with the limit they are beyond; the next document is read.
TEST_F(DocumentReaderPoolTest, SlowFilesFailWithinTheBudgetOfTheirPhase)
{
    const QString manyScans = testFile(QStringLiteral("many-scans.jpg"));
    ASSERT_TRUE(writeManyScanJpeg(manyScans, QSize(4000, 3000), 30000));
    const QString manyTiles = testFile(QStringLiteral("many-tiles.heic"));
    // 141 by 141 makes 19881 tiles, which is expected to be refused by count, with a message of
    // its own, before decoding.
    ASSERT_TRUE(DossioTest::writeHeicGrid(manyTiles, 141, 141));
    const QString paths = testFile(QStringLiteral("path-operators.pdf"));
    ASSERT_TRUE(writePathOperatorPdf(paths, slowPathPaintings));
    const QString mesh = testFile(QStringLiteral("mesh-shading.pdf"));
    ASSERT_TRUE(writeMeshShadingPdf(mesh, slowMeshPatches));
    const QString good = testFile(QStringLiteral("after-them.pdf"));
    ASSERT_TRUE(writeTextPdf(good, {{QStringLiteral("Nordhang Kaffee")}}));

    DocumentReaderPool::Settings settings = smallLimits();
    // Both limits are raised far above smallLimits(), the CPU time from 10 to 600 seconds. An
    // overrun of the wall time is also reported as tookTooLong, so with tight limits the message
    // alone would not show that a phase budget had ended the read.
    settings.limits.wallTime = DossioTest::scaled(std::chrono::minutes(10));
    settings.limits.cpuSeconds = 600;
    const auto readers = pool(settings);
    const std::pair<QString, QString> cases[] = {
        {manyScans, QStringLiteral("This JPEG image has too many scans to read.")},
        {manyTiles, QStringLiteral("This HEIC image has too many tiles to read.")},
        {paths, QStringLiteral("This document took too long to read.")},
        {mesh, QStringLiteral("This document took too long to read.")},
    };
    for (const auto &[file, message] : cases) {
        const DocumentReadResult result = readers->read(file, {}, nullptr);
        EXPECT_FALSE(result.ok()) << qPrintable(file);
        // The text is compared, not the failure code, because it tells the user which limit an
        // image is beyond. One pool reads all four files and then the good one, so a worker lost
        // to a slow drawing must not stop the next read.
        EXPECT_EQ(documentReadFailureMessage(result.failure), message) << qPrintable(file);
    }
    const DocumentReadResult next = readers->read(good, {}, nullptr);
    ASSERT_TRUE(next.ok()) << qPrintable(documentReadFailureMessage(next.failure));
    EXPECT_TRUE(next.reading->textLayer.contains(QStringLiteral("Nordhang Kaffee")));
}

TEST_F(DocumentReaderPoolTest, LargeImagesAreDecodedAtTheSizeRecognitionNeeds)
{
    // An 8000 x 6000 photo (48 megapixels) and a 600-dpi A4 scan, both above Qt's default
    // decoding limit at full size.
    struct Case
    {
        const char *name;
        QString file;
        QSize size;
        QSize decoded;
    };
    // The longer side is brought to 4000 pixels and the shorter one follows in proportion. The
    // photo is halved, from 8000 x 6000 to 4000 x 3000. For the scan, 4960 * 4000 / 7016 is about
    // 2827.8, and the expected width is the whole part, 2827.
    const Case cases[] = {
        {"phone photo", testFile(QStringLiteral("photo.jpg")), QSize(8000, 6000), QSize(4000, 3000)},
        {"600-dpi scan", testFile(QStringLiteral("scan.png")), QSize(4960, 7016), QSize(2827, 4000)},
    };
    const auto readers = pool();
    for (const Case &testCase : cases) {
        QImage image(testCase.size, QImage::Format_Grayscale8);
        image.fill(255);
        {
            QPainter painter(&image);
            QFont font(QStringLiteral("DejaVu Sans"));
            // The letters grow with the page so that they survive the reduction: 6000 / 20 gives
            // 300 pixels for the photo, which are still 150 after it is halved.
            font.setPixelSize(testCase.size.height() / 20);
            painter.setFont(font);
            painter.drawText(testCase.size.width() / 10, testCase.size.height() / 5,
                             QStringLiteral("Bergblick"));
        }
        ASSERT_TRUE(image.save(testCase.file)) << testCase.name;
        // Frees the full-size pixels, 48 million bytes for the photo at one byte per pixel, before
        // the file is decoded again. The painter's own scope has ended by now, as a painter must
        // be gone before its image is replaced.
        image = QImage();

        // Decoded in the test process first, because the size can be checked only here: the pool's
        // result shows the recognised text and not the dimensions used.
        const std::optional<PageImage> decoded = VisionVendorExtractor::decodeImage(testCase.file);
        ASSERT_TRUE(decoded.has_value()) << testCase.name;
        EXPECT_EQ(decoded->image.size(), testCase.decoded) << testCase.name;

        const DocumentReadResult result = readers->read(testCase.file, {}, nullptr);
        ASSERT_TRUE(result.ok()) << testCase.name << ": "
                                 << qPrintable(documentReadFailureMessage(result.failure));
        ASSERT_TRUE(result.reading->observations.has_value()) << testCase.name;
        EXPECT_TRUE(VisionVendorExtractor::recognizedText(*result.reading->observations)
                        .contains(QStringLiteral("Bergblick")))
            << testCase.name;
    }
}

TEST_F(DocumentReaderPoolTest, WorkersThatHangCrashOrAnswerNonsenseAreReplaced)
{
    const QString pdf = testFile(QStringLiteral("any.pdf"));
    ASSERT_TRUE(writeTextPdf(pdf, {{QStringLiteral("Text")}}));
    struct Case
    {
        const char *name;
        QString executable;
        DocumentReadFailure failure;
    };
    // Four bytes of 377 octal make a length of 4294967295 in either byte order. In the next two
    // answers the first four bytes, read low byte first, give the exact number of bytes that
    // follow: 5 for 011 and "abcd", 6 for 003, 011 and four zeros. Those frames are therefore
    // complete, and it is their content that must be refused. The last of them names tookTooLong,
    // yet the pool has to report couldNotBeRead: a worker's word is not taken for a timeout.
    const Case cases[] = {
        {"missing executable", testFile(QStringLiteral("no-such-reader")),
         DocumentReadFailure::couldNotBeRead},
        {"ends at once", QStringLiteral("/bin/false"), DocumentReadFailure::couldNotBeRead},
        {"frame too large", fakeReader(QStringLiteral("huge-frame"), "\\377\\377\\377\\377"),
         DocumentReadFailure::couldNotBeRead},
        {"undecodable answer", fakeReader(QStringLiteral("garbage"), "\\005\\000\\000\\000\\011abcd"),
         DocumentReadFailure::couldNotBeRead},
        // (failure code 9: tookTooLong)
        {"failure it may not claim",
         fakeReader(QStringLiteral("claims-timeout"), "\\006\\000\\000\\000\\003\\011\\000\\000\\000\\000"),
         DocumentReadFailure::couldNotBeRead},
        {"never answers", fakeReader(QStringLiteral("spins"), {}), DocumentReadFailure::tookTooLong},
    };
    for (const Case &testCase : cases) {
        DocumentReaderPool::Settings settings = smallLimits(testCase.executable);
        // The wall time is under test for the reader that never answers, which meets it however
        // busy the machine is; the others answer or end at once, within the generous bound.
        if (testCase.failure == DocumentReadFailure::tookTooLong)
            settings.limits.wallTime = std::chrono::milliseconds(1500);
        const auto readers = pool(settings);
        const DocumentReadResult result = readers->read(pdf, {}, nullptr);
        EXPECT_FALSE(result.ok()) << testCase.name;
        EXPECT_EQ(result.failure, testCase.failure)
            << testCase.name << ": " << qPrintable(documentReadFailureMessage(result.failure));
        // A worker that failed must not go back among the idle ones, where the next read would
        // meet it. The pids are checked without waiting, so it has to be killed and reaped before
        // read() returns. For the missing executable the list of pids may be empty, and the loop
        // then checks nothing.
        EXPECT_EQ(readers->idleWorkerCount(), 0) << testCase.name;
        for (const pid_t pid : readers->startedProcessIDs())
            EXPECT_TRUE(processGone(pid)) << testCase.name;
    }
}

// A worker that ends while it waits for a document, however it ends, is reaped at once (no zombie
// is left for the next read to find), in a pool of document readers and of preview readers alike;
// the next read starts another.
TEST_F(DocumentReaderPoolTest, AnIdleWorkerThatEndsIsReapedAtOnceAndReplacedByTheNextRead)
{
    const QString pdf = testFile(QStringLiteral("after-reaping.pdf"));
    ASSERT_TRUE(writeTextPdf(pdf, {{QStringLiteral("Nordhang Kaffee")}}));
    struct Case
    {
        const char *name;
        QString executable;
        bool prepareRecognition;
        // 0: it ends on its own.
        int signal;
    };
    const QString reader = QStringLiteral(DOSSIO_DOCUMENT_READER_PATH);
    const Case cases[] = {
        {"document reader killed", reader, true, SIGKILL},
        {"preview reader killed", reader, false, SIGKILL},
        {"document reader crashed", reader, true, SIGSEGV},
        {"preview reader crashed", reader, false, SIGSEGV},
        {"worker that exits", QStringLiteral("/bin/false"), false, 0},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        DocumentReaderPool::Settings settings = smallLimits(testCase.executable);
        settings.prepareRecognition = testCase.prepareRecognition;
        // Exactly one worker is started ahead, so its pid is known and the count of started
        // processes can be followed from 1 to 2.
        settings.keepWarm = 1;
        const auto readers = pool(settings);
        readers->startWorkers();
        ASSERT_EQ(readers->startedProcessIDs().size(), 1);
        const pid_t idle = readers->startedProcessIDs().constFirst();
        if (testCase.signal != 0) {
            // A crash that leaves no core file behind.
            const rlimit noCore = {0, 0};
            // Has to come before the signal, since SIGSEGV may write a core file as the process
            // dies. The limit is set on the worker from outside, through its pid.
            ASSERT_EQ(::prlimit(idle, RLIMIT_CORE, &noCore, nullptr), 0);
            ASSERT_EQ(::kill(idle, testCase.signal), 0);
        }
        // No read is made while waiting, so the pool must notice the end by itself. Both
        // conditions are awaited together, because the process may be gone a moment before the
        // pool's count shows it, or the other way round.
        EXPECT_TRUE(DossioTest::waitUntil([&] {
            return processGone(idle) && readers->idleWorkerCount() == 0;
        })) << "still there, a zombie until a read takes it";

        const DocumentReadResult next = readers->read(pdf, {}, nullptr);
        // The list keeps the pids of workers that have ended, so 2 means the dead one and its
        // replacement. This holds for /bin/false as well, whose replacement is started but cannot
        // read the document; only the real reader's result is looked at.
        EXPECT_EQ(readers->startedProcessIDs().size(), 2);
        if (testCase.executable == reader) {
            ASSERT_TRUE(next.ok()) << qPrintable(documentReadFailureMessage(next.failure));
            EXPECT_TRUE(next.reading->textLayer.contains(QStringLiteral("Nordhang Kaffee")));
        }
    }
}

// Each start that fails is told, with the program and the system's reason, so that the
// application can say why no document can be read; a cleared handler hears nothing more.
TEST_F(DocumentReaderPoolTest, AWorkerThatCannotBeStartedIsToldWithTheProgramAndTheReason)
{
    const QString pdf = testFile(QStringLiteral("any.pdf"));
    ASSERT_TRUE(writeTextPdf(pdf, {{QStringLiteral("Text")}}));
    const QString notExecutable = testFile(QStringLiteral("not-executable-reader"));
    ASSERT_TRUE(writeFile(notExecutable, "#!/bin/sh\n"));
    // Without a single execute bit the start fails with EACCES, even for root.
    ASSERT_TRUE(QFile::setPermissions(notExecutable, QFile::ReadOwner | QFile::WriteOwner));
    struct Case
    {
        const char *name;
        QString executable;
        int error;
    };
    const Case cases[] = {
        {"missing", testFile(QStringLiteral("no-such-reader")), ENOENT},
        {"not executable", notExecutable, EACCES},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto readers = pool(smallLimits(testCase.executable));
        std::mutex mutex;
        QStringList told;
        readers->setStartFailureHandler([&](const QString &executable, const QString &reason) {
            const std::lock_guard lock(mutex);
            told.append(executable + QStringLiteral(": ") + reason);
        });
        // The reason is expected to be the system's own text for the error, in the local encoding,
        // so the comparison holds in whatever language strerror answers.
        const QString expected = testCase.executable + QStringLiteral(": ") +
                                 QString::fromLocal8Bit(std::strerror(testCase.error));

        EXPECT_EQ(readers->read(pdf, {}, nullptr).failure, DocumentReadFailure::couldNotBeRead);
        readers->startWorkers();
        // Two entries, one from the read and one from startWorkers(): both ways of starting a
        // worker report a failure, and each of them once.
        EXPECT_EQ(told, (QStringList{expected, expected}));

        // The handler refers to `told` and `mutex`, which end with this round of the loop, while
        // the fixture keeps the pool until TearDown. Clearing it is therefore needed for more than
        // the check that follows.
        readers->setStartFailureHandler({});
        EXPECT_EQ(readers->read(pdf, {}, nullptr).failure, DocumentReadFailure::couldNotBeRead);
        EXPECT_EQ(told.size(), 2);
    }
}

TEST_F(DocumentReaderPoolTest, CancellingKillsTheWorkerAtOnce)
{
    const QString pdf = testFile(QStringLiteral("slow.pdf"));
    ASSERT_TRUE(writeTextPdf(pdf, {{QStringLiteral("Text")}}));
    DocumentReaderPool::Settings settings = smallLimits(fakeReader(QStringLiteral("slow-reader"), {}));
    // Far longer than the test should last, so that the read ends by the cancellation and not by a
    // timeout, which would give tookTooLong.
    settings.limits.wallTime = DossioTest::scaled(std::chrono::minutes(5));
    const auto readers = pool(settings);
    std::atomic_bool cancelled = false;
    std::optional<DocumentReadResult> result;
    std::thread reading([&] { result = readers->read(pdf, {}, &cancelled); });
    // Cancelling before a worker exists would test too little, so the loop waits for the first
    // pid. The deadline keeps a pool that starts nothing from blocking the test; the count after
    // the join then reports it.
    const QDeadlineTimer started(DossioTest::resultWait().count());
    while (readers->startedProcessIDs().isEmpty() && !started.hasExpired())
        std::this_thread::yield();
    // Set and joined before the first ASSERT: a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the whole program. The join also makes
    // `result` readable here without a lock.
    cancelled = true;
    reading.join();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->failure, DocumentReadFailure::canceled);
    ASSERT_EQ(readers->startedProcessIDs().size(), 1);
    // Checked with no wait, so a cancelled read must return only after its worker has been reaped.
    EXPECT_TRUE(processGone(readers->startedProcessIDs().constFirst()));
}
TEST_F(DocumentReaderPoolTest, ReadsBeyondTheWorkerBoundWaitForTheOneWorker)
{
    const QString pdf = testFile(QStringLiteral("bounded.pdf"));
    ASSERT_TRUE(writeTextPdf(pdf, {{QStringLiteral("Nordhang Kaffee")}}));
    DocumentReaderPool::Settings settings = smallLimits();
    // The bound limits how many workers exist at one time, and keeping one warm lets the same
    // process go on from read to read. Both are needed for a total of one started process after 4
    // * 2 = 8 reads.
    settings.keepWarm = 1;
    settings.maximumWorkers = 1;
    const auto readers = pool(settings);
    std::atomic_int read = 0;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&] {
            for (int document = 0; document < 2; ++document)
                if (readers->read(pdf, {}, nullptr).ok())
                    ++read;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(read.load(), 8);
    EXPECT_EQ(readers->startedProcessIDs().size(), 1) << "every read waited for the one worker";
}

TEST_F(DocumentReaderPoolTest, WorkersStartedAheadAreTheOnesThatReadAndStayWithinTheBound)
{
    const QString pdf = testFile(QStringLiteral("ahead.pdf"));
    ASSERT_TRUE(writeTextPdf(pdf, {{QStringLiteral("Bergblick Druckerei"), QStringLiteral("Total 12.50")}}));
    struct Case
    {
        const char *name;
        int keepWarm;
        int maximumWorkers;
        int started;
    };
    // A maximum of 0 sets no bound, as two workers are expected with keepWarm at 2. With a maximum
    // of 1 the smaller number wins, and keepWarm at 0 starts none.
    for (const Case &c : {Case{"as many as are kept warm", 2, 0, 2}, Case{"no more than may exist", 2, 1, 1},
                          Case{"none when none are kept", 0, 0, 0}}) {
        DocumentReaderPool::Settings settings = smallLimits();
        settings.keepWarm = c.keepWarm;
        settings.maximumWorkers = c.maximumWorkers;
        const auto readers = pool(settings);
        readers->startWorkers();
        // The second call must add nothing: it fills up to the number kept warm and does not start
        // that many again.
        readers->startWorkers();
        EXPECT_EQ(readers->startedProcessIDs().size(), c.started) << c.name;
        EXPECT_EQ(readers->idleWorkerCount(), c.started) << c.name;
        if (c.started == 0)
            continue;

        std::vector<std::thread> threads;
        std::atomic_int recognised = 0;
        for (int thread = 0; thread < c.started; ++thread) {
            threads.emplace_back([&] {
                const DocumentReadResult result = readers->read(pdf, {}, nullptr);
                // Counts a read only if recognition found something, so a worker started ahead
                // must be able to recognise text and not just return the text layer.
                if (result.ok() && result.reading->observations && !result.reading->observations->isEmpty())
                    ++recognised;
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        EXPECT_EQ(recognised.load(), c.started) << c.name;
        EXPECT_EQ(readers->startedProcessIDs().size(), c.started) << c.name << ": the reads started none";
    }
}

TEST_F(DocumentReaderPoolTest, AReadWaitingForAWorkerCanBeCanceled)
{
    const QString pdf = testFile(QStringLiteral("waiting.pdf"));
    ASSERT_TRUE(writeTextPdf(pdf, {{QStringLiteral("Text")}}));
    DocumentReaderPool::Settings settings = smallLimits(fakeReader(QStringLiteral("busy-reader"), {}));
    settings.limits.wallTime = DossioTest::scaled(std::chrono::minutes(5));
    settings.maximumWorkers = 1;
    const auto readers = pool(settings);
    std::atomic_bool firstCancelled = false;
    std::thread first([&] { readers->read(pdf, {}, &firstCancelled); });
    const QDeadlineTimer started(DossioTest::resultWait().count());
    while (readers->startedProcessIDs().isEmpty() && !started.hasExpired())
        std::this_thread::yield();
    // The single slot is now held by a script that does not answer, so the second read can get no
    // worker until the first one ends.
    ASSERT_EQ(readers->startedProcessIDs().size(), 1);

    std::atomic_bool secondCancelled = false;
    std::optional<DocumentReadResult> second;
    std::thread waiting([&] { second = readers->read(pdf, {}, &secondCancelled); });
    // The flag may be set before the second read begins to wait or while it waits; both must end
    // in canceled. The first read is still running at this point, so the second cannot have ended
    // by getting its turn.
    secondCancelled = true;
    waiting.join();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->failure, DocumentReadFailure::canceled);
    EXPECT_EQ(readers->startedProcessIDs().size(), 1) << "the waiting read started no worker";
    firstCancelled = true;
    first.join();
}

// The store with reader processes: hostile files fail with their reason, the queue goes on, and the
// readable documents end ready.
TEST_F(DocumentReaderPoolTest, TheStoreMarksUnreadableDocumentsFailedAndGoesOn)
{
    const QString encrypted = testFile(QStringLiteral("store-locked.pdf"));
    ASSERT_TRUE(writePasswordProtectedPdf(encrypted));
    const QString bomb = testFile(QStringLiteral("store-bomb.pdf"));
    ASSERT_TRUE(writeCompressionBomb(bomb, qint64(1536) * 1024 * 1024));
    const QString notPDF = testFile(QStringLiteral("store-notes.pdf"));
    ASSERT_TRUE(writeFile(notPDF, "Nothing but words.\n"));
    const QString photoNamedPDF = testFile(QStringLiteral("store-photo.pdf"));
    ASSERT_TRUE(renderedPage({QStringLiteral("x")}, QSize(64, 64)).save(photoNamedPDF, "JPEG"));
    const QString empty = testFile(QStringLiteral("store-blank.png"));
    ASSERT_TRUE(renderedPage({}, QSize(200, 200)).save(empty));
    const QString good = testFile(QStringLiteral("store-good.pdf"));
    ASSERT_TRUE(writeTextPdf(good, {{QStringLiteral("Nordhang Kaffee"), QStringLiteral("12.03.2025")}}));

    const auto readers = pool();
    // The suggestion callback returns nothing, so no model is involved and the fields checked
    // below come from the reading or the file name.
    auto service = std::make_shared<const RenameSuggestionService>(
        readers, [](const QString &, const QString &, const QList<CustomFilenameTemplateToken> &,
                    const FieldPromptOverrides &, const ModelChoice &,
                    const QByteArray &) { return std::optional<RenameSuggestion>(); });
    {
        Settings settings;
        DocumentStore store(settings, service);
        // The positions checked below follow this order, not the order in which the files were
        // written: the blank page is 3, the good document 4 and the photo 5.
        store.addFiles({encrypted, bomb, notPDF, empty, good, photoNamedPDF});
        ASSERT_EQ(store.items().size(), 6);
        ASSERT_TRUE(DossioTest::waitUntil([&] { return !store.isProcessing(); }));
        using Kind = PDFRenameItem::ProcessingState::Kind;
        const auto stateOf = [&](int position) { return store.items()[position].state; };
        EXPECT_TRUE(stateOf(0).is(Kind::failed));
        EXPECT_EQ(stateOf(0).failureMessage(), QStringLiteral("This PDF is protected by a password."));
        EXPECT_FALSE(store.items()[0].extractedFields.has_value());
        // As in the pool's own test, the bomb may be read or refused; it only has to be finished
        // with, so that the queue goes on.
        EXPECT_TRUE(stateOf(1).is(Kind::failed) || stateOf(1).is(Kind::ready));
        EXPECT_TRUE(stateOf(2).is(Kind::failed));
        EXPECT_EQ(stateOf(2).failureMessage(), QStringLiteral("This document is damaged or not a PDF."));
        // A page without text is no failure: it falls back to its file name.
        EXPECT_TRUE(stateOf(3).is(Kind::ready));
        EXPECT_EQ(store.items()[3].extractedFields->merchant, QStringLiteral("store-blank"));
        EXPECT_TRUE(stateOf(4).is(Kind::ready));
        // The text says 12.03.2025, which is read with the day first and stored as year, month,
        // day.
        EXPECT_EQ(store.items()[4].extractedFields->date, QStringLiteral("2025-03-12"));
        EXPECT_TRUE(stateOf(5).is(Kind::ready)) << "a photo named as a PDF is read as the photo it is";
    }
    // The service was given the pool, and the store was given the service. The store has ended
    // with its scope, and the service goes here, so that neither holds the pool when TearDown
    // expects it to expire.
    service.reset();
}

TEST_F(DocumentReaderPoolTest, CancellingTheStoresRunsKillsTheirWorkersAndFreesTheSlots)
{
    DocumentReaderPool::Settings settings = smallLimits(fakeReader(QStringLiteral("store-slow-reader"), {}));
    settings.limits.wallTime = DossioTest::scaled(std::chrono::minutes(5));
    const auto readers = pool(settings);
    auto service = std::make_shared<const RenameSuggestionService>(
        readers, [](const QString &, const QString &, const QList<CustomFilenameTemplateToken> &,
                    const FieldPromptOverrides &, const ModelChoice &,
                    const QByteArray &) { return std::optional<RenameSuggestion>(); });
    const QString first = testFile(QStringLiteral("slow-1.pdf"));
    const QString second = testFile(QStringLiteral("slow-2.pdf"));
    ASSERT_TRUE(writeTextPdf(first, {{QStringLiteral("One")}}));
    ASSERT_TRUE(writeTextPdf(second, {{QStringLiteral("Two")}}));
    Settings userSettings;
    // Declared after the settings and the service, so it is destroyed before them.
    DocumentStore store(userSettings, service);
    store.addFiles({first, second});
    // Both documents must have a worker of their own before the cancellation, which shows that the
    // store reads two at once and that two processes have to be ended.
    ASSERT_TRUE(DossioTest::waitUntil([&] { return readers->startedProcessIDs().size() == 2; }));
    store.cancelProcessing();
    ASSERT_TRUE(DossioTest::waitUntil([&] { return store.activeProcessingCount() == 0; }));
    // Once the store counts no active run, the workers are expected to be reaped already; a slot
    // is not free while its process still exists.
    for (const pid_t pid : readers->startedProcessIDs())
        EXPECT_TRUE(processGone(pid));
    EXPECT_EQ(store.items()[0].state.failureMessage(), QStringLiteral("Canceled"));
}

} // namespace
