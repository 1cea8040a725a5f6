/*
 * These tests drive a PreviewImageSource through load, withdraw and destruction, and check which
 * reads its reader sees and which clients get an answer. Most of them use a HeldPictureReader,
 * whose hold on a path keeps a read running until it is released or canceled, so a test can act
 * while the read is under way. The usual order is hold, load, wait until the read is running,
 * change the wishes, then release and compare the answers with the reader's own record of reads
 * and cancels. Two tests do without it: one passes no reader at all, the other a
 * DocumentReaderPool.
 */
#include "ComponentsTestSupport.h"
#include "PreviewPictureSupport.h"

#include "MainWindow/Previews/PreviewImageSource.h"

#include "Extraction/DocumentReaderPool.h"

#include <QImage>
#include <QObject>

using namespace ComponentsTest;

namespace {

// One client's answers, as they arrive.
struct Answers
{
    // Its address is what load and withdraw know the client by, and destroying it ends the wish.
    QObject client;
    QList<QColor> colours;
    int count = 0;

    // The callback captures this, so the object must stay at its address for as long as an answer
    // may still come. A null image is recorded as an invalid colour, which keeps colours as long
    // as count.
    PreviewImageSource::Done recorder()
    {
        return [this](const QImage &image) {
            ++count;
            colours.append(image.isNull() ? QColor() : image.pixelColor(0, 0));
        };
    }
};

class PreviewImageSourceTest : public ::testing::Test
{
protected:
    PreviewImageSourceTest()
    {
        // Only the first entry spells out std::pair: the element type of the list is deduced from
        // it, and the bare braces after it convert to that type.
        for (const auto &[name, colour] : {std::pair{"a.jpg", QColor(Qt::red)},
                                           {"b.jpg", QColor(Qt::green)},
                                           {"c.jpg", QColor(Qt::blue)},
                                           {"d.jpg", QColor(Qt::yellow)}})
            m_reader->setPicture(path(name), colour);
    }

    static QString path(const char *name) { return QStringLiteral("/documents/") + QLatin1String(name); }

    // Must be declared before m_source, which is built from it; members are initialised in the
    // order of their declaration.
    std::shared_ptr<HeldPictureReader> m_reader = std::make_shared<HeldPictureReader>();
    PreviewImageSource m_source{m_reader};
};

TEST_F(PreviewImageSourceTest, PicturesComeFromTheReaderOnALaterTurn)
{
    Answers answers;
    m_source.load(&answers.client, path("a.jpg"), answers.recorder());
    EXPECT_EQ(answers.count, 0) << "never before load returns";
    ASSERT_TRUE(waitUntil([&] { return answers.count == 1; }));
    EXPECT_EQ(answers.colours, QList<QColor>{QColor(Qt::red)});
    EXPECT_EQ(m_reader->otherRequests(), 0) << "only a preview picture is asked for";

    // The constructor gave the reader no picture for this path, yet the client must still be
    // answered, with a null image.
    m_source.load(&answers.client, path("unknown.jpg"), answers.recorder());
    ASSERT_TRUE(waitUntil([&] { return answers.count == 2; }));
    EXPECT_FALSE(answers.colours.last().isValid()) << "a file the reader cannot show gives no picture";
    // One more turn gives a surplus answer the chance to arrive before the count is checked again.
    nextTurn();
    EXPECT_EQ(answers.count, 2) << "each wish is answered once";
}

TEST(PreviewImageSourceAnswers, ComeAfterLoadReturnsEvenWhenTheReadEndsAtOnce)
{
    // Without a reader every read ends at once, so a read often ends before load() returns; many
    // rounds give that race its chances.
    PreviewImageSource source(nullptr);
    Answers answers;
    for (int round = 0; round < 2000; ++round) {
        source.load(&answers.client, QStringLiteral("/documents/%1.jpg").arg(round), answers.recorder());
        // One answer came from each earlier round, so round 5 must still count 5 here and reach 6
        // only in the wait below.
        ASSERT_EQ(answers.count, round) << "answered inside load(), round " << round;
        // Waiting for the source to be idle as well lets the next round's read start with no other
        // in its way.
        ASSERT_TRUE(waitUntil([&] { return answers.count == round + 1 && !source.isReading(); }));
    }
}

TEST_F(PreviewImageSourceTest, AWishThatMovesOnDropsItsEarlierReads)
{
    // Eight files asked for in a row, as the selection runs through a batch being added: the first
    // read starts, every later wish replaces the one before, and only the last file is read next.
    Answers answers;
    // This hold is not released in the test, so the first read can end only by being canceled.
    m_reader->hold(path("a.jpg"));
    m_source.load(&answers.client, path("a.jpg"), answers.recorder());
    ASSERT_TRUE(waitUntil([&] { return m_reader->isReading(path("a.jpg")); }));
    // The reader has no pictures for 0.jpg to 5.jpg; a read started for one of them would still
    // show in the list of reads below.
    for (int i = 0; i < 6; ++i)
        m_source.load(&answers.client, QStringLiteral("/documents/%1.jpg").arg(i), answers.recorder());
    m_source.load(&answers.client, path("d.jpg"), answers.recorder());
    ASSERT_TRUE(waitUntil([&] { return answers.count == 1; }));
    EXPECT_EQ(answers.colours, QList<QColor>{QColor(Qt::yellow)});
    EXPECT_EQ(m_reader->reads(), (QStringList{path("a.jpg"), path("d.jpg")}));
    EXPECT_EQ(m_reader->canceledReads(), 1) << "the read nobody waited for was canceled";
    EXPECT_EQ(m_reader->mostAtOnce(), 1);
}

TEST_F(PreviewImageSourceTest, OneReadAtATimeTheNewestWishFirst)
{
    Answers first;
    Answers second;
    Answers third;
    m_reader->hold(path("a.jpg"));
    m_source.load(&first.client, path("a.jpg"), first.recorder());
    ASSERT_TRUE(waitUntil([&] { return m_reader->isReading(path("a.jpg")); }));
    // Separate clients, so neither wish replaces another: b.jpg and c.jpg both wait behind the
    // held read.
    m_source.load(&second.client, path("b.jpg"), second.recorder());
    m_source.load(&third.client, path("c.jpg"), third.recorder());
    nextTurn();
    EXPECT_EQ(m_reader->reads(), QStringList{path("a.jpg")}) << "a wanted read is not interrupted";
    m_reader->release(path("a.jpg"));
    ASSERT_TRUE(waitUntil([&] { return first.count + second.count + third.count == 3; }));
    // c.jpg was asked for after b.jpg and so is read before it.
    EXPECT_EQ(m_reader->reads(), (QStringList{path("a.jpg"), path("c.jpg"), path("b.jpg")}));
    EXPECT_EQ(m_reader->mostAtOnce(), 1);
    EXPECT_EQ(m_reader->canceledReads(), 0);
}

TEST_F(PreviewImageSourceTest, ClientsWishingForTheSameFileShareOneRead)
{
    Answers pane;
    Answers quickLook;
    m_reader->hold(path("b.jpg"));
    m_source.load(&pane.client, path("b.jpg"), pane.recorder());
    // The hold keeps the shared read from ending before this second wish has joined it.
    m_source.load(&quickLook.client, path("b.jpg"), quickLook.recorder());
    m_reader->release(path("b.jpg"));
    ASSERT_TRUE(waitUntil([&] { return pane.count == 1 && quickLook.count == 1; }));
    EXPECT_EQ(m_reader->reads(), QStringList{path("b.jpg")});
    EXPECT_EQ(pane.colours, quickLook.colours);
}

TEST_F(PreviewImageSourceTest, WithdrawnOrDestroyedClientsHearNothingAndTheirReadEnds)
{
    for (const bool destroy : {false, true}) {
        auto answers = std::make_unique<Answers>();
        // Kept outside Answers and counted by a callback of its own, because one pass destroys the
        // Answers and a late call to its recorder would write to freed memory.
        int heard = 0;
        m_reader->hold(path("c.jpg"));
        m_source.load(
            &answers->client, path("c.jpg"), [&](const QImage &) { ++heard; });
        ASSERT_TRUE(waitUntil([&] { return m_reader->isReading(path("c.jpg")); }));
        // Both passes share one reader whose count keeps growing, so each compares with the value
        // at its own start.
        const int canceledBefore = m_reader->canceledReads();
        if (destroy)
            answers.reset();
        else
            m_source.withdraw(&answers->client);
        EXPECT_TRUE(waitUntil([&] { return m_reader->canceledReads() == canceledBefore + 1; }))
            << (destroy ? "destroyed" : "withdrawn");
        EXPECT_TRUE(waitUntil([&] { return !m_source.isReading(); }));
        nextTurn();
        EXPECT_EQ(heard, 0) << (destroy ? "destroyed" : "withdrawn");
        m_reader->release(path("c.jpg"));
    }
}

TEST_F(PreviewImageSourceTest, ACanceledReadAnswersNoOneAndAWishForItsFileIsReadAgain)
{
    Answers answers;
    m_reader->hold(path("a.jpg"));
    m_source.load(&answers.client, path("a.jpg"), answers.recorder());
    ASSERT_TRUE(waitUntil([&] { return m_reader->isReading(path("a.jpg")); }));
    Answers other;
    m_reader->hold(path("b.jpg"));
    m_source.load(&answers.client, path("b.jpg"), answers.recorder());
    // Back to the first file while its canceled read may still be ending.
    m_source.load(&answers.client, path("a.jpg"), answers.recorder());
    // Releasing a.jpg before the cancel is counted could let the first read end with a picture,
    // and the test would no longer cover a canceled read.
    ASSERT_TRUE(waitUntil([&] { return m_reader->canceledReads() == 1; }));
    m_reader->release(path("a.jpg"));
    ASSERT_TRUE(waitUntil([&] { return answers.count == 1; }));
    EXPECT_EQ(answers.colours, QList<QColor>{QColor(Qt::red)});
    // Two reads of a.jpg, the canceled one and the fresh one; b.jpg is absent because its wish was
    // replaced before its read began.
    EXPECT_EQ(m_reader->reads(), (QStringList{path("a.jpg"), path("a.jpg")}));
    m_reader->release(path("b.jpg"));
}

TEST(PreviewImageSourceEnd, DestroyingTheSourceEndsItsRunningReadAtOnce)
{
    // Shared with the test, so the reader outlives the source and can be asked for its counts
    // afterwards.
    const auto reader = std::make_shared<HeldPictureReader>();
    reader->setPicture(QStringLiteral("/documents/slow.heic"), Qt::gray);
    reader->hold(QStringLiteral("/documents/slow.heic"));
    Answers answers;
    {
        PreviewImageSource source(reader);
        source.load(&answers.client, QStringLiteral("/documents/slow.heic"), answers.recorder());
        ASSERT_TRUE(waitUntil([&] { return reader->isReading(QStringLiteral("/documents/slow.heic")); }));
    }
    // Checked without waiting: the cancel must be counted by the time the source's destructor has
    // returned.
    EXPECT_EQ(reader->canceledReads(), 1);
    nextTurn();
    EXPECT_EQ(answers.count, 0);
}

// With the reader processes: however many previews are asked for at once, one reader process of
// the previews' own reads them, and the last one asked for is shown.
TEST(PreviewImageSourceReaders, ManyWishesAtOnceUseOneReaderProcess)
{
    Fixtures files;
    DocumentReaderPool::Settings settings;
    settings.executable = QStringLiteral(DOSSIO_DOCUMENT_READER_PATH);
    settings.keepWarm = 1;
    settings.maximumWorkers = 1;
    const auto readers = std::make_shared<DocumentReaderPool>(settings);
    PreviewImageSource source(readers);
    // Held by pointer because the recorders and the source keep addresses inside each Answers;
    // when the vector grows, only the pointers move.
    std::vector<std::unique_ptr<Answers>> clients;
    QStringList photos;
    for (int i = 0; i < 8; ++i)
        photos.append(files.image(QStringLiteral("photo-%1.jpg").arg(i), QSize(200 + i, 100), "JPEG"));
    for (const QString &photo : photos) {
        // A client for each photo, so no wish replaces another and all eight must be answered.
        clients.push_back(std::make_unique<Answers>());
        source.load(&clients.back()->client, photo, clients.back()->recorder());
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::all_of(clients.begin(), clients.end(), [](const auto &c) { return c->count == 1; });
        },
        60000));
    EXPECT_EQ(readers->startedProcessIDs().size(), 1);
    for (const auto &client : clients)
        EXPECT_TRUE(client->colours.constFirst().isValid());
}

} // namespace
