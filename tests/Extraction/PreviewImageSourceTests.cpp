/*
 * Exercises PreviewImageSource from the client's side: wishes go in through ask() with a callback,
 * and answers arrive on a later turn of the main thread's event loop. Most tests put a
 * HeldPictureReader behind the source, hold a path so that its read stays open, ask for more
 * meanwhile and then release it. The reader's own record of reads, cancellations and simultaneous
 * reads then shows what the source did. Answers collects what one client hears, and its QObject is
 * what ask() and withdraw() know the client by. The closing tests use a pool of reader processes
 * and a reader with a fixed reading instead.
 */
#include "EventLoopWait.h"
#include "StandInPreviewReaders.h"
#include "TestEnvironment.h"

#include "Extraction/DocumentReaderPool.h"
#include "Extraction/PreviewImageSource.h"

#include <QDir>
#include <QImage>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using DossioTest::HeldPictureReader;
using DossioTest::waitUntil;

namespace {

// Lets the work queued so far on the main thread run, for checking that something did not happen.
void nextTurn()
{
    // A failing ASSERT returns from this helper alone; the calling test is marked as failed but
    // runs on.
    ASSERT_TRUE(DossioTest::waitForQueuedWork());
}

// One client's answers, as they arrive.
struct Answers
{
    // Its address identifies the client to ask() and withdraw(). Destroying it is one of the two
    // ways a client stops waiting.
    QObject client;
    // Grows in step with messages: an answer without an image still adds an entry, an invalid
    // colour.
    QList<QColor> colours;
    QStringList messages;
    int count = 0;

    // The callback captures this, so the object must stay at its address for as long as an answer
    // can still arrive.
    PreviewImageSource::Answered recorder()
    {
        return [this](const PreviewImageSource::Answer &answer) {
            ++count;
            // The pixel is read only when there is a picture. A default QColor is invalid, which
            // is how tests recognise an answer without one.
            colours.append(answer.isImage() ? answer.picture.pixelColor(0, 0) : QColor());
            messages.append(answer.message);
        };
    }
};

// The picture of an image file: a client's only wish.
void load(PreviewImageSource &source, Answers &answers, const QString &path)
{
    // ask() takes the client's whole list of wishes, so a second load() with the same Answers
    // replaces the earlier wish instead of adding to it.
    std::vector<PreviewImageSource::Wish> wishes;
    wishes.push_back({path, PreviewRequest::picture(), answers.recorder()});
    source.ask(&answers.client, std::move(wishes));
}

// Four paths with a colour each, so the colour of an answer tells which file it came from. The
// tests write no files for them; the colours are registered with the reader under these paths.
class PreviewImageSourceTest : public ::testing::Test
{
protected:
    PreviewImageSourceTest()
    {
        for (const auto &[name, colour] : {std::pair{"a.jpg", QColor(Qt::red)},
                                           {"b.jpg", QColor(Qt::green)},
                                           {"c.jpg", QColor(Qt::blue)},
                                           {"d.jpg", QColor(Qt::yellow)}})
            m_reader->setPicture(path(name), colour);
    }

    static QString path(const char *name) { return QStringLiteral("/documents/") + QLatin1String(name); }

    // Must be declared before m_source, which takes the reader in its initialiser. Destruction
    // runs the other way, so the source goes while the reader still exists.
    std::shared_ptr<HeldPictureReader> m_reader = std::make_shared<HeldPictureReader>();
    PreviewImageSource m_source{m_reader};
};

// Two wishes from one client, one after the other: a file with a picture, then one without. The
// failed read is answered too, with an empty picture and a message, so a client is not left
// waiting.
TEST_F(PreviewImageSourceTest, PicturesComeFromTheReaderOnALaterTurn)
{
    Answers answers;
    load(m_source, answers, path("a.jpg"));
    // The event loop has not run since ask(), so a count above 0 could come only from a callback
    // made inside it.
    EXPECT_EQ(answers.count, 0) << "never before ask returns";
    ASSERT_TRUE(waitUntil([&] { return answers.count == 1; }));
    EXPECT_EQ(answers.colours, QList<QColor>{QColor(Qt::red)});
    EXPECT_EQ(m_reader->otherRequests(), 0) << "only a preview picture is asked for";

    load(m_source, answers, path("unknown.jpg"));
    ASSERT_TRUE(waitUntil([&] { return answers.count == 2; }));
    EXPECT_FALSE(answers.colours.last().isValid()) << "a file the reader cannot show gives no picture";
    EXPECT_EQ(answers.messages.last(), QStringLiteral("This image could not be decoded."))
        << "but the reader's reason";
    // waitUntil() returns as soon as the count is 2. A second answer to the same wish would come
    // later, so queued work gets another turn before the count is checked again.
    nextTurn();
    EXPECT_EQ(answers.count, 2) << "each wish is answered once";
}

TEST(PreviewImageSourceAnswers, ComeAfterAskReturnsEvenWhenTheReadEndsAtOnce)
{
    // Without a reader every read ends at once, so a read often ends before ask() returns; many
    // rounds give that race its chances.
    PreviewImageSource source(nullptr);
    Answers answers;
    for (int round = 0; round < 2000; ++round) {
        load(source, answers, QStringLiteral("/documents/%1.jpg").arg(round));
        // With round at 5, five answers have come before: the count must still be 5 right after
        // ask() and reach 6 once the loop has run.
        ASSERT_EQ(answers.count, round) << "answered inside ask(), round " << round;
        // Waiting for isReading() to turn false as well keeps the rounds apart, so that no read of
        // one round is still ending when the next wish arrives.
        ASSERT_TRUE(waitUntil([&] { return answers.count == round + 1 && !source.isReading(); }));
    }
}

TEST_F(PreviewImageSourceTest, AWishThatMovesOnDropsItsEarlierReads)
{
    // Eight files asked for in a row, as the selection runs through a batch being added: the first
    // read starts, every later wish replaces the one before, and only the last file is read next.
    Answers answers;
    // The hold on a.jpg is not lifted in this test, so cancellation is what ends its read and lets
    // d.jpg start.
    m_reader->hold(path("a.jpg"));
    load(m_source, answers, path("a.jpg"));
    // The read has to be running before the next wish comes. Replaced while still waiting, a.jpg
    // would not appear in reads() and there would be nothing to cancel.
    ASSERT_TRUE(waitUntil([&] { return m_reader->isReading(path("a.jpg")); }));
    // The files 0.jpg to 5.jpg have no picture set. If one were read after all, it would show as
    // an extra entry in reads().
    for (int i = 0; i < 6; ++i)
        load(m_source, answers, QStringLiteral("/documents/%1.jpg").arg(i));
    load(m_source, answers, path("d.jpg"));
    ASSERT_TRUE(waitUntil([&] { return answers.count == 1; }));
    EXPECT_EQ(answers.colours, QList<QColor>{QColor(Qt::yellow)});
    EXPECT_EQ(m_reader->reads(), (QStringList{path("a.jpg"), path("d.jpg")}));
    EXPECT_EQ(m_reader->canceledReads(), 1) << "the read nobody waited for was canceled";
    EXPECT_EQ(m_reader->mostAtOnce(), 1);
}

// Here the three wishes belong to three clients, so none replaces another and all three files are
// read.
TEST_F(PreviewImageSourceTest, OneReadAtATimeTheNewestWishFirst)
{
    Answers first;
    Answers second;
    Answers third;
    m_reader->hold(path("a.jpg"));
    load(m_source, first, path("a.jpg"));
    ASSERT_TRUE(waitUntil([&] { return m_reader->isReading(path("a.jpg")); }));
    load(m_source, second, path("b.jpg"));
    load(m_source, third, path("c.jpg"));
    // Gives a second read that started too early, or a cancellation of the first, time to show
    // before the record is checked.
    nextTurn();
    EXPECT_EQ(m_reader->reads(), QStringList{path("a.jpg")}) << "a wanted read is not interrupted";
    m_reader->release(path("a.jpg"));
    ASSERT_TRUE(waitUntil([&] { return first.count + second.count + third.count == 3; }));
    // b.jpg was asked for before c.jpg but is read after it: among waiting wishes the newest goes
    // first.
    EXPECT_EQ(m_reader->reads(), (QStringList{path("a.jpg"), path("c.jpg"), path("b.jpg")}));
    EXPECT_EQ(m_reader->mostAtOnce(), 1);
    EXPECT_EQ(m_reader->canceledReads(), 0);
}

TEST_F(PreviewImageSourceTest, ClientsWishingForTheSameFileShareOneRead)
{
    Answers pane;
    Answers quickLook;
    m_reader->hold(path("b.jpg"));
    load(m_source, pane, path("b.jpg"));
    // The test does not wait for the first read to start, so this wish may meet it waiting or
    // running. One read is expected in both cases.
    load(m_source, quickLook, path("b.jpg"));
    m_reader->release(path("b.jpg"));
    ASSERT_TRUE(waitUntil([&] { return pane.count == 1 && quickLook.count == 1; }));
    EXPECT_EQ(m_reader->reads(), QStringList{path("b.jpg")});
    EXPECT_EQ(pane.colours, quickLook.colours);
}

// Runs two rounds on one source, first with withdraw() and then by destroying the client. Both
// must cancel the read and drop its answer.
TEST_F(PreviewImageSourceTest, WithdrawnOrDestroyedClientsHearNothingAndTheirReadEnds)
{
    for (const bool destroy : {false, true}) {
        auto answers = std::make_unique<Answers>();
        // Counted outside Answers, because in the second round that object is gone by the time a
        // late answer could come.
        int heard = 0;
        m_reader->hold(path("c.jpg"));
        std::vector<PreviewImageSource::Wish> wishes;
        wishes.push_back(
            {path("c.jpg"), PreviewRequest::picture(), [&](const PreviewImageSource::Answer &) { ++heard; }});
        m_source.ask(&answers->client, std::move(wishes));
        ASSERT_TRUE(waitUntil([&] { return m_reader->isReading(path("c.jpg")); }));
        // The reader serves both rounds, so its total is 0 at this point in the first and 1 in the
        // second; the check below compares with the value taken here.
        const int canceledBefore = m_reader->canceledReads();
        if (destroy)
            answers.reset();
        else
            m_source.withdraw(&answers->client);
        EXPECT_TRUE(waitUntil([&] { return m_reader->canceledReads() == canceledBefore + 1; }))
            << (destroy ? "destroyed" : "withdrawn");
        // Cancelling and ending are separate steps. The check for silence is worth something only
        // after the read has ended.
        EXPECT_TRUE(waitUntil([&] { return !m_source.isReading(); }));
        nextTurn();
        EXPECT_EQ(heard, 0) << (destroy ? "destroyed" : "withdrawn");
        m_reader->release(path("c.jpg"));
    }
}

// One client wishes for a.jpg, b.jpg and a.jpg again. The first read is canceled when the wish
// moves on, and its result must not serve the third wish: a.jpg is read anew, so reads() lists it
// twice and b.jpg not at all.
TEST_F(PreviewImageSourceTest, ACanceledReadAnswersNoOneAndAWishForItsFileIsReadAgain)
{
    Answers answers;
    m_reader->hold(path("a.jpg"));
    load(m_source, answers, path("a.jpg"));
    ASSERT_TRUE(waitUntil([&] { return m_reader->isReading(path("a.jpg")); }));
    Answers other;
    m_reader->hold(path("b.jpg"));
    load(m_source, answers, path("b.jpg"));
    // Back to the first file while its canceled read may still be ending.
    load(m_source, answers, path("a.jpg"));
    // The hold is lifted only once the cancellation is counted. Released earlier, the first read
    // could still end normally and the case under test would not arise.
    ASSERT_TRUE(waitUntil([&] { return m_reader->canceledReads() == 1; }));
    m_reader->release(path("a.jpg"));
    ASSERT_TRUE(waitUntil([&] { return answers.count == 1; }));
    EXPECT_EQ(answers.colours, QList<QColor>{QColor(Qt::red)});
    EXPECT_EQ(m_reader->reads(), (QStringList{path("a.jpg"), path("a.jpg")}));
    m_reader->release(path("b.jpg"));
}

TEST(PreviewImageSourceEnd, DestroyingTheSourceEndsItsRunningReadAtOnce)
{
    const auto reader = std::make_shared<HeldPictureReader>();
    reader->setPicture(QStringLiteral("/documents/slow.heic"), Qt::gray);
    reader->hold(QStringLiteral("/documents/slow.heic"));
    Answers answers;
    {
        // The inner block ends the source's life while the reader and the answers are still there
        // to be checked.
        PreviewImageSource source(reader);
        load(source, answers, QStringLiteral("/documents/slow.heic"));
        ASSERT_TRUE(waitUntil([&] { return reader->isReading(QStringLiteral("/documents/slow.heic")); }));
    }
    // Checked without waiting: the read was held and not released, so the destructor itself must
    // have ended it before returning.
    EXPECT_EQ(reader->canceledReads(), 1);
    nextTurn();
    EXPECT_EQ(answers.count, 0);
}

// With the reader processes: however many previews are asked for at once, one reader process of
// the previews' own reads them, and the last one asked for is shown.
TEST(PreviewImageSourceReaders, ManyWishesAtOnceUseOneReaderProcess)
{
    // Declared first and so removed last, after the source and the pool that read its files are
    // gone.
    const QTemporaryDir folder(DossioTest::testRootPath() + QStringLiteral("/photos-XXXXXX"));
    DocumentReaderPool::Settings settings;
    settings.executable = QStringLiteral(DOSSIO_DOCUMENT_READER_PATH);
    settings.keepWarm = 1;
    // With one worker the eight wishes have to share a process. A second one started in its place
    // would show in startedProcessIDs().
    settings.maximumWorkers = 1;
    const auto readers = std::make_shared<DocumentReaderPool>(settings);
    PreviewImageSource source(readers);
    // The unique_ptr keeps each Answers at a fixed address while the vector grows, since the
    // callbacks hold that address.
    std::vector<std::unique_ptr<Answers>> clients;
    QStringList photos;
    for (int i = 0; i < 8; ++i) {
        photos.append(folder.filePath(QStringLiteral("photo-%1.jpg").arg(i)));
        // Widths run from 200 to 207 pixels, so the files differ in content as well as in name.
        QImage photo(200 + i, 100, QImage::Format_RGB32);
        photo.fill(Qt::darkGreen);
        ASSERT_TRUE(photo.save(photos.last(), "JPEG"));
    }
    for (const QString &photo : photos) {
        clients.push_back(std::make_unique<Answers>());
        // Each photo gets a client of its own. Asked for by a single client, later photos would
        // replace earlier wishes.
        load(source, *clients.back(), photo);
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::all_of(clients.begin(), clients.end(), [](const auto &c) { return c->count == 1; });
        },
        60000));
    EXPECT_EQ(readers->startedProcessIDs().size(), 1);
    // constFirst() needs a list that is not empty, which the assertion on the counts above
    // ensures.
    for (const auto &client : clients)
        EXPECT_TRUE(client->colours.constFirst().isValid());
}

} // namespace

namespace {

// A reader that answers every preview with the reading it was given, whatever was asked.
class FixedReader final : public DocumentReader
{
public:
    explicit FixedReader(DocumentReading reading)
        : m_reading(std::move(reading))
    {}
    DocumentReadResult read(const QString &, const DocumentReadOptions &,
                            const std::atomic_bool *) const override
    {
        return DocumentReadResult::success(m_reading);
    }

private:
    // Set in the constructor and only read afterwards, so read() needs no lock, whichever thread
    // calls it.
    DocumentReading m_reading;
};

// What the reader gives is checked against what was asked: an answer for something else is a file
// that could not be read, never a picture or a layout the views would show.
TEST(PreviewImageSourceAnswers, AnAnswerThatIsNotWhatWasAskedIsRefused)
{
    QImage picture(8, 6, QImage::Format_RGB888);
    picture.fill(Qt::red);
    // Puts a kind, a picture and page sizes together freely, so that a case can pair a kind with
    // contents that do not belong to it.
    const auto reading = [&](std::optional<PreviewKind> kind, bool withPicture, bool withPages) {
        DocumentReading made;
        made.previewKind = kind;
        if (withPicture)
            made.previewImage = picture;
        if (withPages)
            made.pageSizes = {{595, 842}, {595, 842}};
        return made;
    };
    struct Case
    {
        const char *name;
        PreviewRequest request;
        DocumentReading reading;
        // The kind the answer must carry; nullopt marks a reading that has to be refused.
        std::optional<PreviewKind> answered;
    };
    // The first five readings are accepted, the last five refused. An image may answer a request
    // for a layout, and a PDF may answer a request for a picture with its kind alone. A layout
    // needs page sizes, and a page needs both a PDF and a picture.
    const Case cases[] = {
        {"an image's picture", PreviewRequest::picture(), reading(PreviewKind::image, true, false),
         PreviewKind::image},
        {"an image for a layout", PreviewRequest::layout(), reading(PreviewKind::image, true, false),
         PreviewKind::image},
        {"a PDF told, unopened", PreviewRequest::picture(), reading(PreviewKind::pdf, false, false),
         PreviewKind::pdf},
        {"a PDF's layout", PreviewRequest::layout(), reading(PreviewKind::pdf, false, true),
         PreviewKind::pdf},
        {"a PDF's page", PreviewRequest::pageAt(1, 100), reading(PreviewKind::pdf, true, false),
         PreviewKind::pdf},
        {"a layout without pages", PreviewRequest::layout(), reading(PreviewKind::pdf, false, false),
         std::nullopt},
        {"pages for a picture", PreviewRequest::picture(), reading(PreviewKind::pdf, false, true),
         std::nullopt},
        {"an image for a page", PreviewRequest::pageAt(0, 100), reading(PreviewKind::image, true, false),
         std::nullopt},
        {"a page without its picture", PreviewRequest::pageAt(0, 100),
         reading(PreviewKind::pdf, false, false), std::nullopt},
        {"a reading that says nothing of the file", PreviewRequest::picture(),
         reading(std::nullopt, true, false), std::nullopt},
    };
    for (const Case &test : cases) {
        // All cases ask for the same path, so each gets its own source and no answer carries over
        // from the case before.
        PreviewImageSource source(std::make_shared<FixedReader>(test.reading));
        QObject client;
        std::optional<PreviewImageSource::Answer> heard;
        std::vector<PreviewImageSource::Wish> wishes;
        wishes.push_back({QStringLiteral("/documents/any"), test.request,
                          [&](const PreviewImageSource::Answer &answer) { heard = answer; }});
        source.ask(&client, std::move(wishes));
        ASSERT_TRUE(waitUntil([&] { return heard.has_value(); })) << test.name;
        EXPECT_EQ(heard->kind, test.answered) << test.name;
        if (test.answered) {
            EXPECT_TRUE(heard->message.isEmpty()) << test.name;
        } else {
            // The reading's contents are dropped along with its kind: "pages for a picture"
            // brought page sizes and "an image for a page" brought a picture, and neither may
            // reach the client.
            EXPECT_TRUE(heard->picture.isNull() && heard->pageSizes.isEmpty()) << test.name;
            EXPECT_EQ(heard->message, QStringLiteral("This document could not be read.")) << test.name;
        }
    }
}

} // namespace
