/*
 * Checks how pages rendered by a reader reach the screen: which are asked for, when a request is
 * dropped or repeated, and whether the pane ends up drawn. The page tests drive
 * WidthFittingPDFView over a PageReader that can hold or fail single pages; the sequence tests
 * drive the whole PDFPreviewView with fixture files and count pixels of a known colour. Reads run
 * beside the window's thread, so a test holds a read, waits until it has begun, acts, and then
 * releases it. The source no longer reading is the sign that nothing is outstanding. The last test
 * counts openings of the file to show that the window leaves it alone.
 */
#include "ComponentsTestSupport.h"
#include "PreviewPictureSupport.h"
#include "TestTime.h"

#include "Extraction/PreviewImageSource.h"
#include "MainWindow/Previews/PDFPreviewView.h"
#include "MainWindow/Previews/WidthFittingPDFView.h"

#include "Documents/PDFRenameItem.h"
#include "Extraction/DocumentReading.h"
#include "Extraction/PDFPreviewReading.h"

#include <QFile>
#include <QScrollBar>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

using namespace ComponentsTest;

namespace {

// The view is made by show() and not with the fixture, so a test can first hold a page or replace
// the reader. A new reader needs a new source too, as the source keeps the one it was built with.
class PDFPagePreviewTest : public ::testing::Test
{
protected:
    // Makes the view over the source set, and shows it.
    void show(int width = 640, int height = 700)
    {
        // The new view is built before the assignment destroys an earlier one, so show() can be
        // called again within a test.
        view = std::make_unique<WidthFittingPDFView>(source);
        view->resize(width, height);
        view->show();
        view->setDocumentURL(QStringLiteral("/documents/Rechnung.pdf"));
        // Waits for the page layout and the first fit but not for pictures, so that it also
        // returns while page 0 is held. A failed ASSERT here ends only show(), not the test that
        // called it.
        ASSERT_TRUE(waitUntil([&] { return !view->isLoading() && view->lastFitScale().has_value(); }));
    }

    // The pages whose rows reach into the viewport now.
    std::set<int> pagesInView() const
    {
        // Page rectangles are in viewport coordinates and move with the scroll bar, so the result
        // holds only until the next scroll. A page that shows just a strip counts as well.
        std::set<int> pages;
        for (int page = 0; page < view->pageCount(); ++page)
            if (view->pageRect(page).intersects(view->viewport()->rect()))
                pages.insert(page);
        return pages;
    }
    bool showsPicturesOf(const std::set<int> &pages) const
    {
        // True for an empty set, so a caller has to make sure that there are pages to check.
        return std::all_of(
            pages.begin(), pages.end(), [&](int page) { return view->pictureSize(page).has_value(); });
    }

    std::shared_ptr<PageReader> reader = std::make_shared<PageReader>(50);
    std::shared_ptr<PreviewImageSource> source = std::make_shared<PreviewImageSource>(reader);
    std::unique_ptr<WidthFittingPDFView> view;
};

TEST_F(PDFPagePreviewTest, OnlyThePagesInViewAndNearItAreRendered)
{
    show();
    ASSERT_EQ(view->pageCount(), 50);
    const std::set<int> first = pagesInView();
    // Waits for the source to fall idle as well, because pages just outside the view are asked for
    // too and the set of pages asked must be complete before it is counted.
    ASSERT_TRUE(waitUntil([&] { return showsPicturesOf(first) && !source->isReading(); }));
    const std::set<int> asked = reader->pagesAsked();
    EXPECT_LE(asked.size(), 4u) << "the pages in view and those half a pane below";
    EXPECT_EQ(asked.count(0), 1u);
    // The pane has 640 × 700 = 448000 pixels at a pixel ratio of 1, so more than a fifth of it
    // must have the page colour.
    EXPECT_GT(pixelsOf(*view, pageColour), 100000) << "the pictures are drawn";

    // Jumps to the end in one step, so the pages between never come into view.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    const std::set<int> last = pagesInView();
    ASSERT_TRUE(last.count(49) == 1);
    ASSERT_TRUE(waitUntil([&] { return showsPicturesOf(last) && !source->isReading(); }));
    const std::set<int> all = reader->pagesAsked();
    // Leaves out pages 0 to 4 and 45 to 49, which may have been asked for as neighbours of those
    // in view.
    for (int page = 5; page < 45; ++page)
        EXPECT_EQ(all.count(page), 0u) << "page " << page << " was never in view";
    // Page 0 had a picture before the jump, so this shows that pictures are given up again and do
    // not pile up in a long document.
    EXPECT_FALSE(view->pictureSize(0).has_value()) << "pictures far from view are dropped";
}

TEST_F(PDFPagePreviewTest, APageThatNeverRendersLeavesTheWindowAnsweringAndTheOthersShow)
{
    // Landscape pages: several in view at once.
    reader = std::make_shared<PageReader>(6, QSizeF(842, 300));
    // The fixture's source still holds the 50-page reader, so it has to be replaced along with it.
    source = std::make_shared<PreviewImageSource>(reader);
    // Set before show(), which starts the rendering; later, page 0 might already be done.
    reader->hold(0);
    show();
    ASSERT_TRUE(waitUntil([&] { return reader->isRendering(0); }));
    // Work queued on the window's thread runs while the page is still held: the render does not
    // hold the thread (a held render would let it run only once released).
    EXPECT_TRUE(DossioTest::waitForQueuedWork());
    EXPECT_TRUE(reader->isRendering(0)) << "the window answers while the page renders";
    EXPECT_FALSE(view->pictureSize(0).has_value()) << "a placeholder meanwhile";

    // Its reader runs out of time.
    reader->release(0, true);
    const std::set<int> shown = pagesInView();
    // With one page in view, the set of others would be empty and the check below would pass
    // without checking anything. Pages of 842 by 300 fitted to 640 are about 228 high, so some
    // three fit into 700.
    ASSERT_GE(shown.size(), 2u);
    std::set<int> others = shown;
    others.erase(0);
    EXPECT_TRUE(waitUntil([&] { return showsPicturesOf(others) && !source->isReading(); }));
    EXPECT_FALSE(view->pictureSize(0).has_value());
    // Counts page requests only, since the reader is also asked for other things about the
    // document.
    int pageZeroReads = 0;
    for (const PageReader::Asked &asked : reader->asked())
        pageZeroReads += asked.kind == PreviewRequest::Kind::page && asked.page == 0 ? 1 : 0;
    EXPECT_EQ(pageZeroReads, 1) << "a page that failed is not asked for again";
}

// Pixels of the grabbed view within `area` dark enough to be text (neither the page's white nor
// the pictures' colour).
int textPixelsIn(QWidget &widget, const QRect &area)
{
    const QImage drawn = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A page can reach beyond the viewport, and pixels outside the image must not be read.
    const QRect inside = area.intersected(drawn.rect());
    int count = 0;
    // QRect's bottom and right are the last row and column inside, hence the <=. For an empty
    // intersection they lie before top and left, so the loops do not run and the result is 0.
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += qGray(drawn.pixel(x, y)) < 170 && QColor(drawn.pixel(x, y)) != pageColour ? 1 : 0;
    return count;
}

// Follows one failing page through its life: the reason is shown, moving within view asks for
// nothing, leaving and coming back asks once more, and a zoom asks at the new size. That makes
// one, two and then three reads of page 0.
TEST_F(PDFPagePreviewTest, APageThatCouldNotBeRenderedSaysWhyAndIsAskedForAgainWhenItComesBack)
{
    const DocumentReadFailure failures[] = {DocumentReadFailure::couldNotBeRead,
                                            DocumentReadFailure::tookTooLong};
    for (const DocumentReadFailure failure : failures) {
        const QString reason = documentReadFailureMessage(failure);
        SCOPED_TRACE(reason.toStdString());
        // A fresh reader and source for each kind of failure, so that the counts of reads start
        // from 0 again.
        reader = std::make_shared<PageReader>(50);
        source = std::make_shared<PreviewImageSource>(reader);
        reader->hold(0);
        show();
        ASSERT_TRUE(waitUntil([&] { return reader->isRendering(0); }));
        // Stays valid for the check after the failure, as nothing scrolls in between.
        const QRect page = view->pageRect(0);
        // The baseline for the count after the failure: with no dark pixels now, those found later
        // can only be the message.
        EXPECT_EQ(textPixelsIn(*view->viewport(), page), 0) << "a blank page while it renders";

        // Its reader dies, or runs out of its budget, while it renders the page.
        reader->releaseFailing(0, failure);
        ASSERT_TRUE(waitUntil([&] { return view->pageFailure(0).has_value(); }));
        EXPECT_EQ(view->pageFailure(0), reason);
        EXPECT_FALSE(view->pictureSize(0).has_value());
        EXPECT_GT(textPixelsIn(*view->viewport(), page), 100) << "the page says that it could not be shown";
        EXPECT_TRUE(waitUntil([&] { return view->pictureSize(1).has_value() && !source->isReading(); }))
            << "the page below still comes";

        // Moved within view, it is not asked for again.
        view->verticalScrollBar()->setValue(40);
        // A request caused by the scroll would be queued by now; without this, the checks below
        // could run before it and miss it.
        EXPECT_TRUE(DossioTest::waitForQueuedWork());
        EXPECT_FALSE(source->isReading());
        EXPECT_EQ(reader->readsOf(0), 1);

        // Back in view after it left it, it is asked for once more (and fails again here).
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        // The picture of page 49 proves that the view settled at the end and page 0 really went
        // out of view before it is scrolled back.
        ASSERT_TRUE(waitUntil([&] { return view->pictureSize(49).has_value() && !source->isReading(); }));
        view->verticalScrollBar()->setValue(0);
        // The read may be counted when it begins, so the wait also asks for the source to be idle;
        // only then has the second failure arrived.
        ASSERT_TRUE(waitUntil([&] { return reader->readsOf(0) == 2 && !source->isReading(); }));
        EXPECT_EQ(view->pageFailure(0), reason);
        EXPECT_GT(textPixelsIn(*view->viewport(), view->pageRect(0)), 100);
        // Catches a failure that sets off the next request by itself: such a loop would raise the
        // count beyond 2.
        EXPECT_TRUE(DossioTest::waitForQueuedWork());
        EXPECT_EQ(reader->readsOf(0), 2) << "once";

        // A zoom asks for it at the new size; this time it renders.
        reader->mend(0);
        view->zoomIn();
        ASSERT_TRUE(waitUntil([&] { return view->pictureSize(0).has_value(); }));
        // The picture replaces the reason; the two must not be there together.
        EXPECT_FALSE(view->pageFailure(0).has_value());
        EXPECT_EQ(reader->readsOf(0), 3);
        EXPECT_GT(pixelsOf(*view->viewport(), pageColour), 100000) << "its picture is drawn";
    }
}

TEST_F(PDFPagePreviewTest, ARenderForAPageScrolledAwayIsCanceled)
{
    reader->hold(0);
    show();
    ASSERT_TRUE(waitUntil([&] { return reader->isRendering(0); }));
    // Page 0 is never released in this test, so its render can only end by being canceled.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    EXPECT_TRUE(waitUntil([&] { return reader->canceledReads() == 1; }));
    // The last page must come although page 0 is still held: a canceled render may not block those
    // after it.
    EXPECT_TRUE(waitUntil([&] { return view->pictureSize(49).has_value(); }));
}

TEST_F(PDFPagePreviewTest, AViewDestroyedWhileAPageRendersHearsNothing)
{
    reader->hold(0);
    show();
    ASSERT_TRUE(waitUntil([&] { return reader->isRendering(0); }));
    // Destroys the view while its render is running, so the source is left with a read whose
    // client has gone.
    view.reset();
    EXPECT_TRUE(waitUntil([&] { return reader->canceledReads() == 1 && !source->isReading(); }));
    // A read that ends after its client went answers no one (a callback would use the freed view).
    reader->release(0, false);
    // Runs whatever the late answer may have queued for the window's thread, so that a call into
    // the destroyed view would happen within this test.
    EXPECT_TRUE(DossioTest::waitForQueuedWork());
    EXPECT_FALSE(source->isReading());
}

TEST_F(PDFPagePreviewTest, AfterAZoomRestsThePagesAreRenderedAtTheNewScale)
{
    show();
    ASSERT_TRUE(waitUntil([&] { return view->pictureSize(0).has_value() && !source->isReading(); }));
    // Taken once the source is idle, so it is the width at the fitted scale.
    const int fitted = view->pictureSize(0)->width();
    view->zoomIn();
    view->zoomIn();
    // The page is 595 points wide and is rendered in device pixels: a scale of 1.2 gives 714 at a
    // pixel ratio of 1 and 1428 at 2.
    const int wanted = int(std::lround(595 * view->scaleFactor() * view->devicePixelRatioF()));
    // The picture of the old size may stand until the new one comes, so this waits for the exact
    // width and not just for any picture.
    EXPECT_TRUE(waitUntil([&] { return view->pictureSize(0) && view->pictureSize(0)->width() == wanted; }));
    EXPECT_GT(wanted, fitted);
}

// One pane showing documents one after another, as the list's selection moves, a file is renamed
// or the pane goes from a PDF to an image and back: every PDF it shows is drawn, whatever it
// showed before (a PDF of the same page width has the same fit, so nothing about the scale
// changes).
enum class Step { a4, otherA4, letter, scan, nothing, zoomIn, a4Moved };

// The steps run in order on one pane, and the name goes into the trace of a failure.
struct ShownSequence
{
    const char *name;
    std::vector<Step> steps;
};

// The step a4Moved renames the first file, so no a4 may follow it in a row. The step zoomIn needs
// a PDF shown before it, as it uses the PDF view directly.
const ShownSequence shownSequences[] = {
    {"an A4 after another A4", {Step::a4, Step::otherA4}},
    {"back to the first A4", {Step::a4, Step::otherA4, Step::a4}},
    {"an A4 at its new path after a rename", {Step::a4, Step::a4Moved}},
    {"an A4, nothing, the same A4", {Step::a4, Step::nothing, Step::a4}},
    {"an A4 after a zoomed A4", {Step::a4, Step::zoomIn, Step::otherA4}},
    {"a Letter page after an A4", {Step::a4, Step::letter}},
    {"an A4 after a scan", {Step::scan, Step::a4}},
    {"an A4, a scan, the same A4", {Step::a4, Step::scan, Step::a4}},
};

// The mark every fixture page and scan carries (Fixtures): a dark box.
const QColor pdfMark(Qt::darkBlue);
// Blue and green differ by 128 in two channels, far more than the tolerance below 8 in pixelsOf,
// so a scan is never counted as a PDF.
const QColor scanMark(Qt::darkGreen);
// The count that must be exceeded before a mark counts as drawn, so that a few similar pixels do
// not pass for a page.
constexpr int markPixels = 2000;

TEST(PDFPreviewSequenceTest, EveryPDFShownDrawsItsFirstPageWhateverCameBefore)
{
    for (const ShownSequence &sequence : shownSequences) {
        SCOPED_TRACE(sequence.name);
        // New files for each sequence, because one of the steps renames the first A4.
        Fixtures files;
        const QString a4 = files.pdf(QStringLiteral("a4.pdf"));
        const QString otherA4 = files.pdf(QStringLiteral("other-a4.pdf"));
        const QString letter = files.pdf(QStringLiteral("letter.pdf"), QSizeF(612, 792));
        const QString scan = files.image(QStringLiteral("scan.png"), QSize(1080, 1527));
        const QString moved = files.path(QStringLiteral("moved.pdf"));

        // One pane for all steps of a sequence: what it keeps from the step before is what is
        // being tested.
        PDFPreviewView preview(inProcessImageSource());
        preview.resize(600, 700);
        preview.show();
        const auto showPDF = [&](const QString &path) {
            preview.showFile(path, PDFPreviewView::Reading::finished, false);
            // The pane shows its PDF view once the reader has said that the file is a PDF.
            EXPECT_TRUE(waitUntil([&] {
                // Fetched anew at each poll, as the pane may make its PDF view only after the
                // reader has answered.
                const WidthFittingPDFView *view = preview.pdfView();
                // The drawn mark is checked besides the view's own state, because a view can hold
                // a picture and still not have painted it.
                return view && view->isVisible() && view->loadedPath() == path &&
                       view->pictureSize(0).has_value() && pixelsOf(preview, pdfMark) > markPixels;
            })) << qPrintable(path)
                << " stays blank";
        };
        for (const Step step : sequence.steps) {
            switch (step) {
            case Step::a4:
                showPDF(a4);
                break;
            case Step::otherA4:
                showPDF(otherA4);
                break;
            case Step::letter:
                showPDF(letter);
                break;
            case Step::a4Moved:
                ASSERT_TRUE(QFile::rename(a4, moved));
                showPDF(moved);
                break;
            case Step::scan:
                preview.showFile(scan, PDFPreviewView::Reading::finished, false);
                EXPECT_TRUE(waitUntil([&] { return pixelsOf(preview, scanMark) > markPixels; }))
                    << "the scan shows";
                break;
            case Step::nothing:
                preview.clear();
                // Checked without a wait: clearing must take the page off the pane at once.
                EXPECT_EQ(pixelsOf(preview, pdfMark), 0);
                break;
            case Step::zoomIn:
                // Checks nothing by itself; the next step shows whether the changed scale keeps
                // the following PDF from being drawn.
                preview.pdfView()->zoomIn();
                break;
            }
        }
    }
}

// A reader for the previews that reads as the application's own does (in this process) but holds
// its first answer until it is released, as a reader process that was stopped would: that read
// goes on, canceled or not, and answers only after the release. Thread-safe.
class FirstAnswerHeldReader final : public DocumentReader
{
public:
    // True only while a read is waiting, so it is false before the first read as well as after the
    // release.
    bool isHolding() const
    {
        const std::lock_guard lock(m_mutex);
        return m_holding;
    }
    void release()
    {
        {
            // The flag is set under the lock, so a reader between testing it and going to sleep
            // cannot miss the notification that follows.
            const std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

    // Only the wait happens under the lock. The real read runs after it, so isHolding() can be
    // asked meanwhile, and the cancel flag is first looked at there.
    DocumentReadResult read(const QString &path, const DocumentReadOptions &options,
                            const std::atomic_bool *cancelled) const override
    {
        {
            std::unique_lock lock(m_mutex);
            // exchange gives back the old value: the first caller gets false and waits, later
            // callers get true and go straight to reading.
            if (!std::exchange(m_begun, true)) {
                m_holding = true;
                // Limited in time, so that a test that fails before its release does not hang. If
                // the release came first, the condition already holds and there is no wait.
                m_changed.wait_for(lock, DossioTest::resultWait(), [&] { return m_released; });
                m_holding = false;
            }
        }
        return m_reader.read(path, options, cancelled);
    }

private:
    InProcessDocumentReader m_reader{nullptr};
    // The reader's interface makes read() const, so whatever it changes must be mutable;
    // m_released is changed only by release(), which is not const.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable bool m_begun = false;
    mutable bool m_holding = false;
    bool m_released = false;
};

// What happens to a PDF on the pane while the reader has not yet told what the file is. Whatever
// the order, the pane ends drawing the document it was given last, and only that.
enum class Meanwhile { readingEnds, readerAnswers, renamed, otherDocumentShown };

// The events are applied one at a time, in this order, while the pane's first question to the
// reader is open.
struct AnswerOrder
{
    const char *name;
    std::vector<Meanwhile> events;
};

// Each row contains readerAnswers, as without it the first read would end only when its time limit
// ran out.
const AnswerOrder answerOrders[] = {
    {"the reading ends, then the reader tells", {Meanwhile::readingEnds, Meanwhile::readerAnswers}},
    {"the reader tells, then the reading ends", {Meanwhile::readerAnswers, Meanwhile::readingEnds}},
    {"the reading ends and the file is renamed before the reader tells",
     {Meanwhile::readingEnds, Meanwhile::renamed, Meanwhile::readerAnswers}},
    {"another document is shown before the reader tells",
     {Meanwhile::readingEnds, Meanwhile::otherDocumentShown, Meanwhile::readerAnswers}},
};

TEST(PDFPreviewSequenceTest, APDFReadWhileTheReaderHasNotToldWhatItIsIsDrawnWhateverComesFirst)
{
    for (const AnswerOrder &order : answerOrders) {
        SCOPED_TRACE(order.name);
        Fixtures files;
        const QString scan = files.image(QStringLiteral("scan.png"), QSize(1080, 1527));
        const QString moved = files.path(QStringLiteral("2024-03-15 Migros.pdf"));
        PDFRenameItem item =
            PDFRenameItem::makeNew(files.pdf(QStringLiteral("invoice.pdf")), PDFRenameItem::FileKind::pdf);
        // The item has no extracted fields yet, so the pane starts with a first reading still
        // going on.
        item.state = PDFRenameItem::ProcessingState::processing();
        PDFRenameItem scanItem = PDFRenameItem::makeNew(scan, PDFRenameItem::FileKind::image);
        scanItem.state = PDFRenameItem::ProcessingState::ready();

        const auto reader = std::make_shared<FirstAnswerHeldReader>();
        const auto source = std::make_shared<PreviewImageSource>(reader);
        PDFPreviewView preview(source);
        preview.resize(600, 700);
        preview.show();
        preview.setItem(item);
        // Every row has to start with the question asked and the answer held; otherwise the order
        // of the events would mean nothing.
        EXPECT_TRUE(waitUntil([&] { return reader->isHolding(); })) << "asked what the file is";

        bool scanShown = false;
        for (const Meanwhile event : order.events) {
            switch (event) {
            case Meanwhile::readingEnds:
                item.state = PDFRenameItem::ProcessingState::ready();
                // Empty fields are enough: that they are set is what marks the document as read.
                item.extractedFields = RenameFields{};
                preview.setItem(item);
                break;
            case Meanwhile::readerAnswers:
                reader->release();
                // The hold ends before the actual read does, so the source must be idle too before
                // the answer can be taken as given.
                EXPECT_TRUE(waitUntil([&] { return !reader->isHolding() && !source->isReading(); }));
                break;
            case Meanwhile::renamed:
                EXPECT_TRUE(QFile::rename(item.fileURL, moved));
                item.fileURL = moved;
                item.state = PDFRenameItem::ProcessingState::renamed();
                preview.setItem(item);
                break;
            case Meanwhile::otherDocumentShown:
                // Only the first read is held by the reader, so the scan's own read is not stopped
                // there.
                preview.setItem(scanItem);
                scanShown = true;
                break;
            }
            // Lets the pane act on this event before the next one, so that the rows really differ
            // in order.
            EXPECT_TRUE(DossioTest::waitForQueuedWork());
        }

        if (scanShown) {
            // The late answer about the PDF must neither bring its view back nor draw over the
            // scan.
            EXPECT_TRUE(waitUntil([&] { return pixelsOf(preview, scanMark) > markPixels; }))
                << "the scan shows";
            EXPECT_FALSE(preview.pdfView() && preview.pdfView()->isVisible());
            EXPECT_EQ(pixelsOf(preview, pdfMark), 0) << "nothing of the PDF";
            continue;
        }
        // In the row with the rename, item.fileURL is the new path by now, so a view that still
        // holds the old path does not pass.
        EXPECT_TRUE(waitUntil([&] {
            const WidthFittingPDFView *view = preview.pdfView();
            return view && view->isVisible() && view->loadedPath() == item.fileURL &&
                   view->pictureSize(0).has_value() && pixelsOf(preview, pdfMark) > markPixels;
        })) << "the page stays blank: "
            << preview.messageText().toStdString();
    }
}

// inotify reports every opening of the file, by any code of this process.
class OpeningWatch
{
public:
    // Without IN_NONBLOCK, openings() would block for ever once it had read all the events there
    // are.
    explicit OpeningWatch(const QString &path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            m_watch = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN);
    }
    ~OpeningWatch()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    // To be checked before any count is used: with a failed setup openings() would return 0, which
    // looks just like a file that was not opened.
    bool watching() const { return m_fd >= 0 && m_watch >= 0; }
    // The total since the watch began, not since the last call: 1 and then 1 again means that
    // nothing was opened in between.
    int openings()
    {
        // The events are read in place through a pointer to inotify_event, so the buffer needs
        // that type's alignment.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            // Nothing left to read shows as -1 on a non-blocking descriptor, and the loop ends
            // there.
            if (got <= 0)
                return m_openings;
            // One read can return several events of different lengths, so each step adds the fixed
            // part and the length of the name that follows it. Two events without names, 16 bytes
            // each, fill 32 bytes and are counted as two.
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                m_openings += (event->mask & IN_OPEN) ? 1 : 0;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd = -1;
    int m_watch = -1;
    int m_openings = 0;
};

TEST(PDFPreviewProcess, TheWindowShowsAPDFWithoutEverOpeningIt)
{
    Fixtures files;
    // Written before the watch is set, so that making the file does not count as an opening.
    const QString pdf = files.pdf(QStringLiteral("invoice.pdf"), QSizeF(595, 842), 3);
    OpeningWatch openings(pdf);
    ASSERT_TRUE(openings.watching());
    // Proves the watch: a read of the file is an opening.
    {
        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    }
    ASSERT_EQ(openings.openings(), 1);

    // PageReader supplies pages of its own without touching the path, so an opening counted later
    // could only come from the pane.
    auto reader = std::make_shared<PageReader>(3);
    PDFPreviewView preview(std::make_shared<PreviewImageSource>(reader));
    preview.resize(600, 700);
    preview.show();
    PDFRenameItem item = PDFRenameItem::makeNew(pdf, PDFRenameItem::FileKind::pdf);
    item.state = PDFRenameItem::ProcessingState::ready();
    item.extractedFields = RenameFields{};
    preview.setItem(item);
    ASSERT_TRUE(
        waitUntil([&] { return preview.pdfView() && preview.pdfView()->pictureSize(0).has_value(); }));
    const int fittedWidth = preview.pdfView()->pictureSize(0)->width();
    // A zoom needs a new rendering, the second moment at which the window might turn to the file
    // itself.
    preview.pdfView()->zoomIn();
    ASSERT_TRUE(waitUntil([&] { return preview.pdfView()->pictureSize(0)->width() > fittedWidth; }));
    // The 1 is the opening made above to prove the watch, so no further one has been added.
    EXPECT_EQ(openings.openings(), 1) << "the pages came from the reader; the window never opened the file";
}

} // namespace
