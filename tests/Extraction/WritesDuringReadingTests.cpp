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
// How often the page paints its form: a second of CPU time here, hundreds of times what the test
// takes to change the file once it sees the drawing begin.
constexpr int paintings = 8;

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

// Writes `bytes` over the file's own bytes (same inode) and puts its modification time back, as a
// copy tool that keeps times leaves it.
void rewriteInPlace(const QString &path, const QByteArray &bytes)
{
    struct stat before = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::pwrite(descriptor, bytes.constData(), size_t(bytes.size()), 0), bytes.size());
    const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(::futimens(descriptor, times), 0);
    ::close(descriptor);
}

void appendTo(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A PDF that changes while a reader process reads it, after its text layer was read and before the
// read ends: its fields and the digest that decides its rename always come from the same bytes.
// Rewritten in place with other text of the same size (its modification time put back), it is read
// again and gives the new text with the new bytes' digest (the old text could only come with the old
// bytes' digest, which the rename would then hold back). Only touched (its mode changed), it is read,
// with the state it has now. Grown, as a download still running, it fails as damaged.
TEST(WritesDuringReading, TheFieldsAndTheDigestAlwaysComeFromTheSameBytes)
{
    const QByteArray oldBytes = slowlyDrawnPdf("Bergblick Druckerei Total 12.50");
    const QByteArray newBytes = slowlyDrawnPdf("Nordhang Kaffee AG  Total 98.40");
    ASSERT_EQ(oldBytes.size(), newBytes.size());
    const QByteArray oldDigest = RegularFileRead::contentDigest(oldBytes);
    const QByteArray newDigest = RegularFileRead::contentDigest(newBytes);
    const QString warmUp = testFile(QStringLiteral("warm-up.pdf"));
    ASSERT_TRUE(HandWrittenPdf::write(warmUp, HandWrittenPdf::document({HandWrittenPdf::Page{}})));

    DocumentReaderPool::Settings settings;
    settings.executable = QStringLiteral(DOSSIO_DOCUMENT_READER_PATH);
    // Not under test: room for two drawings of the page on a busy machine.
    settings.limits.wallTime = DossioTest::scaled(std::chrono::minutes(5));
    settings.limits.cpuSeconds = 300;
    settings.limits.phaseTime.rendering = std::chrono::seconds(120);
    settings.keepWarm = 1;
    settings.maximumWorkers = 1;
    // The engine loads at the first recognition, after the drawing, not while the reader's memory
    // is looked at.
    settings.prepareRecognition = false;
    DocumentReaderPool readers(settings);

    enum class Change { rewritten, modeChanged, grown };
    struct Case
    {
        const char *name;
        Change change;
    };
    const Case cases[] = {
        {"rewritten in place", Change::rewritten},
        {"mode changed", Change::modeChanged},
        {"grown", Change::grown},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QString path = testFile(QStringLiteral("changing-%1.pdf").arg(int(testCase.change)));
        ASSERT_TRUE(HandWrittenPdf::write(path, oldBytes));
        // A reader that has read a document and waits for the next: its memory at rest.
        ASSERT_TRUE(readers.read(warmUp, {}, nullptr).ok());
        ASSERT_EQ(readers.idleWorkerCount(), 1);
        const pid_t reader = readers.startedProcessIDs().constLast();
        const std::optional<quint64> atRest = residentBytes(reader);
        ASSERT_TRUE(atRest.has_value());

        std::atomic_bool finished = false;
        std::optional<DocumentReadResult> result;
        std::jthread reading([&] {
            result = readers.read(path, {}, nullptr);
            finished = true;
        });
        // The page's bitmap is filled as the drawing begins, after the text layer was read.
        const bool drawing = pollUntil(
            [&] {
                const std::optional<quint64> resident = residentBytes(reader);
                return finished || (resident && *resident > *atRest + pageBitmapBytes / 2);
            },
            QDeadlineTimer(DossioTest::resultWait().count()));
        switch (testCase.change) {
        case Change::rewritten:
            ASSERT_NO_FATAL_FAILURE(rewriteInPlace(path, newBytes));
            break;
        case Change::modeChanged:
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
            break;
        case Change::grown:
            ASSERT_NO_FATAL_FAILURE(appendTo(path, "% more\n"));
            break;
        }
        const bool stillReading = holdsOpen(reader, path) && !finished;
        reading.join();
        ASSERT_TRUE(drawing && stillReading) << "the reader had ended before the file changed";
        ASSERT_TRUE(result.has_value());

        const bool read = result->ok() && result->reading->readFile.has_value();
        const QString text = result->ok() ? result->reading->textLayer : QString();
        const QByteArray digest = read ? result->reading->readFile->digest : QByteArray();
        // Read again after the change, the reading gives the state the file has now: a rename
        // then moves it without comparing its bytes.
        const bool ofTheStateNow =
            read && RegularFileRead::identityOfPath(path) == result->reading->readFile->identity;
        switch (testCase.change) {
        case Change::rewritten:
            if (text.contains(QStringLiteral("Bergblick"))) {
                EXPECT_EQ(digest, oldDigest) << "the old text with a digest of other bytes";
            } else if (result->ok()) {
                EXPECT_TRUE(text.contains(QStringLiteral("Nordhang"))) << qPrintable(text);
                EXPECT_EQ(digest, newDigest);
                EXPECT_TRUE(ofTheStateNow);
            }
            break;
        case Change::modeChanged:
            ASSERT_TRUE(result->ok()) << qPrintable(documentReadFailureMessage(result->failure));
            EXPECT_TRUE(text.contains(QStringLiteral("Bergblick"))) << qPrintable(text);
            EXPECT_EQ(digest, oldDigest);
            EXPECT_TRUE(ofTheStateNow);
            break;
        case Change::grown:
            EXPECT_FALSE(result->ok());
            EXPECT_EQ(result->failure, DocumentReadFailure::damaged)
                << qPrintable(documentReadFailureMessage(result->failure));
            break;
        }
    }
}

} // namespace
