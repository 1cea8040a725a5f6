#include "HandWrittenPdf.h"
#include "TestEnvironment.h"
#include "TestTime.h"

#include "Common/RegularFileRead.h"
#include "Extraction/DocumentReaderPool.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using DossioTest::testFile;

// A page of 2000 x 2000 points, drawn at 4000 x 4000 pixels: its bitmap (64 MB, filled as the
// drawing begins) is what shows from outside that a reader has read the text layer and begun to
// draw; what it holds before is a few megabytes.
constexpr int pageSide = 2000;
constexpr quint64 pageBitmapBytes = quint64(2 * pageSide) * (2 * pageSide) * 4;
// How often the page paints its form: half a second of CPU time here, a hundred times what the
// test takes to change the file once it sees the drawing begin.
constexpr int paintings = 4;

// One page that writes `text` at its top, then paints a white zig-zag of 200 segments `paintings`
// times below it: the text layer is read at once, the drawing then keeps the reader busy, and the
// page it leaves holds only the text to recognise.
QByteArray slowlyDrawnPdf(const QByteArray &text)
{
    QByteArray zigzag("1 g 0 0 m ");
    for (int i = 0; i < 200; ++i)
        zigzag +=
            QByteArray::number((i * 373) % pageSide) + ' ' + QByteArray::number((i * 539) % 1700) + " l ";
    zigzag += "h f";
    const QByteArray side = QByteArray::number(pageSide);
    HandWrittenPdf::Page page;
    page.size = QSizeF(pageSide, pageSide);
    page.resources = "<< /XObject << /Fm1 3 0 R >> /Font << /F1 4 0 R >> >>";
    page.content =
        "BT /F1 60 Tf 100 1850 Td (" + text + ") Tj ET\n" + QByteArray("/Fm1 Do ").repeated(paintings);
    return HandWrittenPdf::document(
        {page},
        {HandWrittenPdf::stream("/Type /XObject /Subtype /Form /BBox [0 0 " + side + " 1700]", zigzag),
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

std::optional<quint64> residentBytes(pid_t pid)
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    bool ok = false;
    const quint64 pages = fields.size() > 1 ? fields[1].toULongLong(&ok) : 0;
    return ok ? std::optional(pages * quint64(::sysconf(_SC_PAGESIZE))) : std::nullopt;
}

// Whether the process has the file open: a reader holds its document from the start of its read
// to its end.
bool holdsOpen(pid_t pid, const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &name : descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(descriptors.filePath(name)) == target)
            return true;
    return false;
}

// Looks at the condition every few milliseconds (a reader is slow next to it) until it holds or the
// deadline passes.
bool pollUntil(const std::function<bool()> &condition, const QDeadlineTimer &deadline)
{
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Writes `bytes` over the file's own bytes (same inode), cut to their size, and after `hold` puts
// its modification time back, as a copy or sync tool that keeps times leaves it (`cp -p` sets the
// time once it has written).
void rewriteInPlace(const QString &path, const QByteArray &bytes, std::chrono::milliseconds hold)
{
    struct stat before = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::pwrite(descriptor, bytes.constData(), size_t(bytes.size()), 0), bytes.size());
    ASSERT_EQ(::ftruncate(descriptor, bytes.size()), 0);
    // The writer's own pace, not a wait for the reader.
    std::this_thread::sleep_for(hold);
    const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(::futimens(descriptor, times), 0);
    ::close(descriptor);
}

// Gives the file another mode every few tens of milliseconds while `goOn` holds, as a loop of
// chmod does: its bytes stay as they are.
void changeModeWhile(const QString &path, const std::function<bool()> &goOn)
{
    for (mode_t mode = 0640; goOn(); mode = mode == 0640 ? 0600 : 0640) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

QByteArray digestOfFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? RegularFileRead::contentDigest(file.readAll()) : QByteArray();
}

// A PDF that changes while a reader process reads it, after its text layer was read and before the
// read ends, is read again once it holds still, and its fields and the digest that decides its
// rename always come from the same bytes, those it holds then: rewritten in place with other text
// (its modification time put back at once or a while after the write, or at another size), it
// gives the new text with the new bytes' digest; only given another mode, again and again for a
// while, the old text with the old digest. A file that keeps changing past the wait fails as such,
// not as damaged, and one cut off for good is damaged.
TEST(WritesDuringReading, AFileThatChangedWhileItWasReadIsReadAgainOnceItHoldsStill)
{
    const QByteArray oldBytes = slowlyDrawnPdf("Bergblick Druckerei Total 12.50");
    const QByteArray newBytes = slowlyDrawnPdf("Nordhang Kaffee AG  Total 98.40");
    const QByteArray longerBytes = slowlyDrawnPdf("Nordhang Kaffee AG, Kornmarkt 7  Total 98.40");
    ASSERT_EQ(oldBytes.size(), newBytes.size());
    ASSERT_NE(oldBytes.size(), longerBytes.size());
    const QByteArray oldDigest = RegularFileRead::contentDigest(oldBytes);
    const QString warmUp = testFile(QStringLiteral("warm-up.pdf"));
    ASSERT_TRUE(HandWrittenPdf::write(warmUp, HandWrittenPdf::document({HandWrittenPdf::Page{}})));

    DocumentReaderPool::Settings settings;
    settings.executable = QStringLiteral(DOSSIO_DOCUMENT_READER_PATH);
    // Not under test: room for several drawings of the page on a busy machine.
    settings.limits.wallTime = DossioTest::scaled(std::chrono::minutes(5));
    settings.limits.cpuSeconds = 300;
    settings.limits.phaseTime.rendering = std::chrono::seconds(120);
    settings.keepWarm = 1;
    settings.maximumWorkers = 1;
    // The engine loads at the first recognition, after the drawing, not while the reader's memory
    // is looked at.
    settings.prepareRecognition = false;
    DocumentReaderPool readers(settings);

    enum class Change { rewritten, modeLoop, modeLoopUntilTheEnd, truncated };
    enum class Outcome { newText, oldText, keptChanging, damaged };
    struct Case
    {
        const char *name;
        Change change;
        Outcome outcome;
        QByteArray bytes = {};
        std::chrono::milliseconds hold{0};
    };
    const Case cases[] = {
        {"rewritten, its time put back at once", Change::rewritten, Outcome::newText, newBytes},
        {"rewritten, its time put back 50 ms later", Change::rewritten, Outcome::newText, newBytes,
         std::chrono::milliseconds(50)},
        {"rewritten, its time put back 200 ms later", Change::rewritten, Outcome::newText, newBytes,
         std::chrono::milliseconds(200)},
        {"rewritten, its time put back 500 ms later", Change::rewritten, Outcome::newText, newBytes,
         std::chrono::milliseconds(500)},
        {"rewritten at another size", Change::rewritten, Outcome::newText, longerBytes},
        {"given another mode every 20 ms for 1.5 s", Change::modeLoop, Outcome::oldText},
        {"given another mode until the reading ends", Change::modeLoopUntilTheEnd, Outcome::keptChanging},
        {"cut off, and left so", Change::truncated, Outcome::damaged},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QString path = testFile(QStringLiteral("changing %1.pdf").arg(&testCase - cases));
        ASSERT_TRUE(HandWrittenPdf::write(path, oldBytes));
        // A reader that has read a document and waits for the next: its memory at rest.
        ASSERT_TRUE(readers.read(warmUp, {}, nullptr).ok());
        ASSERT_EQ(readers.idleWorkerCount(), 1);
        const pid_t reader = readers.startedProcessIDs().constLast();
        const std::optional<quint64> atRest = residentBytes(reader);
        ASSERT_TRUE(atRest.has_value());

        DocumentReadOptions options;
        // A file that never holds still fails soon; every other one holds still well within it.
        if (testCase.outcome == Outcome::keptChanging)
            options.settling.atMost = std::chrono::seconds(3);
        std::atomic_bool finished = false;
        std::optional<DocumentReadResult> result;
        std::jthread reading([&] {
            result = readers.read(path, options, nullptr);
            finished = true;
        });
        // The page's bitmap is filled as the drawing begins, after the text layer was read.
        const bool drawing = pollUntil(
            [&] {
                const std::optional<quint64> resident = residentBytes(reader);
                return finished || (resident && *resident > *atRest + pageBitmapBytes / 2);
            },
            QDeadlineTimer(DossioTest::resultWait().count()));
        const bool stillReading = holdsOpen(reader, path) && !finished;
        switch (testCase.change) {
        case Change::rewritten:
            ASSERT_NO_FATAL_FAILURE(rewriteInPlace(path, testCase.bytes, testCase.hold));
            break;
        case Change::modeLoop: {
            const QDeadlineTimer loopEnds(1500);
            ASSERT_NO_FATAL_FAILURE(changeModeWhile(path, [&] { return !loopEnds.hasExpired(); }));
            break;
        }
        case Change::modeLoopUntilTheEnd:
            ASSERT_NO_FATAL_FAILURE(changeModeWhile(path, [&] { return !finished; }));
            break;
        case Change::truncated:
            ASSERT_TRUE(QFile::resize(path, 100));
            break;
        }
        reading.join();
        ASSERT_TRUE(drawing && stillReading) << "the reader had ended before the file changed";
        ASSERT_TRUE(result.has_value());

        if (testCase.outcome == Outcome::keptChanging || testCase.outcome == Outcome::damaged) {
            EXPECT_FALSE(result->ok());
            EXPECT_EQ(result->failure, testCase.outcome == Outcome::damaged
                                           ? DocumentReadFailure::damaged
                                           : DocumentReadFailure::keptChanging)
                << qPrintable(documentReadFailureMessage(result->failure));
            continue;
        }
        ASSERT_TRUE(result->ok()) << qPrintable(documentReadFailureMessage(result->failure));
        ASSERT_TRUE(result->reading->readFile.has_value());
        const QString text = result->reading->textLayer;
        const QByteArray digest = result->reading->readFile->digest;
        EXPECT_EQ(digest, digestOfFile(path)) << "the digest of the bytes it holds now";
        if (testCase.outcome == Outcome::newText) {
            EXPECT_TRUE(text.contains(QStringLiteral("Nordhang"))) << qPrintable(text);
        } else {
            EXPECT_TRUE(text.contains(QStringLiteral("Bergblick"))) << qPrintable(text);
            EXPECT_EQ(digest, oldDigest);
        }
    }
}

} // namespace
