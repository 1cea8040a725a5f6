#include "ExtractionFixtures.h"
#include "FakeTextRecognizer.h"
#include "TestEnvironment.h"

#include "Extraction/DocumentReading.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace ExtractionFixtures;
using F = DocumentReadFailure;

using DossioTest::testFile;

// Replaces the document's path by another file the moment its first opening starts: after the
// reader checked the file, before the PDF reader reads it. (The file that was opened loses its name,
// which moves its change time: it is read again, as the path names it then.)
class SwapAtOpening final : public DocumentPhaseWatch
{
public:
    SwapAtOpening(QString replacement, QString path)
        : m_replacement(std::move(replacement))
        , m_path(std::move(path))
    {}

    void phaseStarted(DocumentReadPhase phase) const override
    {
        if (phase == DocumentReadPhase::opening && !m_swapped)
            m_swapped = std::rename(QFile::encodeName(m_replacement).constData(),
                                    QFile::encodeName(m_path).constData()) == 0;
    }
    void phaseEnded(DocumentReadPhase) const override {}

    bool swapped() const { return m_swapped; }

private:
    QString m_replacement;
    QString m_path;
    mutable bool m_swapped = false;
};

// The phases a reading went through, in order.
class PhaseLog final : public DocumentPhaseWatch
{
public:
    void phaseStarted(DocumentReadPhase phase) const override { m_events.append({phase, true}); }
    void phaseEnded(DocumentReadPhase phase) const override { m_events.append({phase, false}); }

    QList<std::pair<DocumentReadPhase, bool>> events() const { return m_events; }

private:
    mutable QList<std::pair<DocumentReadPhase, bool>> m_events;
};

// What a reader reads is the file it checked: a PDF whose path names another file (or a named pipe,
// which would block a reader that opened the path again) once the check is done is not read through
// the path meanwhile. The reading then counts for nothing, as the file it was of has gone: the path
// is read again, once it holds still, as what it names then, and the fields and the fingerprint
// are of that file; a named pipe is no regular file, and is not waited on.
TEST(DocumentReading, TheFileCheckedIsTheFileRead)
{
    const QString document = testFile(QStringLiteral("swapped.pdf"));
    ASSERT_TRUE(writeTextPdf(document, {{QStringLiteral("Bergblick Druckerei")}}));
    const QString otherPdf = testFile(QStringLiteral("other.pdf"));
    ASSERT_TRUE(writeTextPdf(otherPdf, {{QStringLiteral("Nordhang Kaffee")}}));
    const QString pipe = testFile(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QByteArray original = [&] {
        QFile file(document);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    const QByteArray otherDigest = [&] {
        QFile file(otherPdf);
        return file.open(QIODevice::ReadOnly) ? RegularFileRead::contentDigest(file.readAll()) : QByteArray();
    }();
    struct Case
    {
        const char *name;
        QString replacement;
    };
    const Case cases[] = {{"another PDF", otherPdf}, {"a named pipe", pipe}};
    DocumentReadOptions options;
    options.settling.stillFor = std::chrono::milliseconds(200);
    for (const Case &testCase : cases) {
        ASSERT_TRUE(writeFile(document, original)) << testCase.name;
        const SwapAtOpening swap(testCase.replacement, document);
        const InProcessDocumentReader reader(nullptr, false, &swap);
        // A reader that opened the pipe waits for a writer: one comes and goes after a while, so
        // that such a reader ends (with the wrong result) instead of waiting forever.
        std::mutex mutex;
        std::condition_variable condition;
        bool finished = false;
        std::thread unblocker([&] {
            std::unique_lock lock(mutex);
            if (!condition.wait_for(lock, std::chrono::seconds(10), [&] { return finished; })) {
                const int writer = ::open(QFile::encodeName(document).constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                    ::close(writer);
            }
        });
        const DocumentReadResult result = reader.read(document, options, nullptr);
        {
            const std::lock_guard lock(mutex);
            finished = true;
        }
        condition.notify_all();
        unblocker.join();
        EXPECT_TRUE(swap.swapped()) << testCase.name;
        if (testCase.replacement == pipe) {
            EXPECT_EQ(result.failure, F::notRegularFile) << testCase.name;
        } else {
            ASSERT_TRUE(result.ok()) << testCase.name << ": "
                                     << qPrintable(documentReadFailureMessage(result.failure));
            EXPECT_TRUE(result.reading->textLayer.contains(QStringLiteral("Nordhang Kaffee")));
            ASSERT_TRUE(result.reading->readFile.has_value());
            EXPECT_EQ(result.reading->readFile->digest, otherDigest);
            EXPECT_EQ(result.reading->readFile->identity, RegularFileRead::identityOfPath(document));
        }
        QFile::remove(document);
    }
}

// Each failure says what the file is: an empty file that it is empty, a web page named as an image
// that it is no scan (only an SVG is a drawing), whatever its prologue; a PDF named as an image is
// read as the PDF it is.
TEST(DocumentReading, FailuresSayWhatTheFileIs)
{
    QByteArray pdf;
    {
        const QString path = testFile(QStringLiteral("source.pdf"));
        ASSERT_TRUE(writeTextPdf(path, {{QStringLiteral("Bergblick Druckerei")}}));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        pdf = file.readAll();
    }
    const QByteArray longPrologue = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
                                    "<!-- Created with a drawing program (https://example.org/) -->\n"
                                    "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                                    "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n";
    struct Case
    {
        const char *name;
        QString fileName;
        QByteArray bytes;
        // Nothing: read.
        std::optional<F> failure;
        QString message;
    };
    const Case cases[] = {
        {"empty file named as an image",
         QStringLiteral("empty.png"),
         {},
         F::empty,
         QStringLiteral("This file is empty.")},
        {"empty file named as a PDF",
         QStringLiteral("empty.pdf"),
         {},
         F::empty,
         QStringLiteral("This file is empty.")},
        {"web page named as an image", QStringLiteral("page.png"),
         "<!DOCTYPE html>\n<html><body><p>Total 9.00</p></body></html>\n", F::notImage,
         QStringLiteral("This is a web page or other text, not a scan or photo.")},
        {"XHTML named as an image", QStringLiteral("page.jpg"),
         "<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><body/></html>\n",
         F::notImage, QStringLiteral("This is a web page or other text, not a scan or photo.")},
        {"drawing with a long prologue named as an image", QStringLiteral("drawing.png"),
         longPrologue + "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>\n",
         F::drawing, QStringLiteral("This is a drawing (SVG), not a scan or photo; drawings are not read.")},
        {"PDF named as an image", QStringLiteral("invoice.jpg"), pdf, std::nullopt, QString()},
        {"PDF after leading bytes", QStringLiteral("invoice.png"), QByteArray(100, ' ') + pdf, std::nullopt,
         QString()},
    };
    const InProcessDocumentReader reader(nullptr);
    for (const Case &testCase : cases) {
        const QString path = testFile(testCase.fileName);
        ASSERT_TRUE(writeFile(path, testCase.bytes)) << testCase.name;
        const DocumentReadResult result = reader.read(path, {}, nullptr);
        const std::optional<F> failure = result.ok() ? std::nullopt : std::optional(result.failure);
        EXPECT_EQ(failure, testCase.failure)
            << testCase.name << ": " << qPrintable(documentReadFailureMessage(result.failure));
        EXPECT_EQ(result.ok() ? QString() : documentReadFailureMessage(result.failure), testCase.message)
            << testCase.name;
        EXPECT_EQ(result.ok() && result.reading->textLayer.contains(QStringLiteral("Bergblick")),
                  !testCase.failure)
            << testCase.name;
    }
}

// The watch hears of every phase whose cost the file decides, each begun and ended before the next.
TEST(DocumentReading, EachPhaseIsBegunAndEndedInTurn)
{
    const QString pdf = testFile(QStringLiteral("phases.pdf"));
    ASSERT_TRUE(writeTextPdf(pdf, {{QStringLiteral("Bergblick Druckerei")}}));
    const QString image = testFile(QStringLiteral("phases.png"));
    ASSERT_TRUE(renderedPage({QStringLiteral("Cafe Blume")}).save(image));
    using P = DocumentReadPhase;
    struct Case
    {
        const char *name;
        QString path;
        QList<P> phases;
    };
    const Case cases[] = {
        {"PDF", pdf, {P::opening, P::textLayer, P::rendering, P::recognition}},
        {"image", image, {P::decoding, P::recognition}},
    };
    for (const Case &testCase : cases) {
        const PhaseLog log;
        const InProcessDocumentReader reader(std::make_shared<FakeTextRecognizer>(), false, &log);
        ASSERT_TRUE(reader.read(testCase.path, {}, nullptr).ok()) << testCase.name;
        QList<std::pair<P, bool>> expected;
        for (const P phase : testCase.phases)
            expected << std::pair{phase, true} << std::pair{phase, false};
        EXPECT_EQ(log.events(), expected) << testCase.name;
    }
}

} // namespace
