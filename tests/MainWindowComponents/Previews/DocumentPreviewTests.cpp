/*
 * Puts items, files and a followed store in front of PDFPreviewView and checks which inner view it
 * shows, what message it gives, whether the badge is on and where the pane is scrolled. The
 * answers of a reader arrive through the event loop, so a test sets an item, polls with waitUntil
 * and only then compares the settled state. The fixture's pane decodes in the test's own process;
 * one test starts a real reader process instead, and another uses a reader that holds a read until
 * told to go on. The position tests extend the same fixture and read scroll value and scale from
 * the view that belongs to the selected item.
 */
#include "ComponentsTestSupport.h"
#include "PreviewPictureSupport.h"

#include "MainWindow/CurrentDocument.h"
#include "MainWindow/Previews/PDFPreviewView.h"
#include "MainWindow/Previews/WidthFittingImageScrollView.h"
#include "MainWindow/Previews/WidthFittingPDFView.h"
#include "MainWindow/Previews/ZoomableImageDocumentView.h"

#include "Extraction/DocumentReaderPool.h"
#include "Extraction/PreviewImageSource.h"

#include "EventLoopWait.h"

#include <QFile>
#include <QScrollBar>

// The preview pane as the window shows it: the document of the store it follows, its badge and
// its messages, and where it stays when the store changes.

using namespace ComponentsTest;

namespace {

// Test cases either use the one pane built here or make panes of their own over the same shared
// source. The base class is destroyed last, so the store outlives the pane that shows its items.
class DocumentPreviewTest : public StoreTest
{
protected:
    // Declared before the pane because members are initialized in this order and the pane takes
    // the source in its initializer.
    std::shared_ptr<PreviewImageSource> m_images = inProcessImageSource();
    PDFPreviewView preview{m_images};
};

// Checks the badge twice: first as a followed store moves an item through a reading, then with
// each state handed straight to the pane.
TEST_F(DocumentPreviewTest, TheBadgeShowsOnlyWhileProcessing)
{
    const QString pdf = m_files.pdf(QStringLiteral("invoice.pdf"));
    preview.resize(600, 700);
    preview.show();
    CurrentDocument current(m_store.get());
    // The pane follows before the file is added, so it has to take up an item that appears later,
    // not one it finds at the start.
    preview.follow(&current);
    m_store->addFiles({pdf});
    // value(0) gives a default item while the list is still empty, where at(0) would be out of
    // range.
    ASSERT_TRUE(waitUntil([&] {
        return m_store->items().value(0).state.is(PDFRenameItem::ProcessingState::Kind::processing);
    }));
    EXPECT_TRUE(preview.isShowingBadge());
    m_service->release(pdf, suggestion());
    // Waits for the store to leave processing, since the end of the reading reaches the store and
    // the pane through the event loop.
    ASSERT_TRUE(waitUntil([&] { return !m_store->isProcessing(); }));
    EXPECT_FALSE(preview.isShowingBadge());

    using Kind = PDFRenameItem::ProcessingState;
    // A copy: the states set on it below reach the pane through setItem and leave the store's own
    // item as it is.
    PDFRenameItem item = m_store->items().at(0);
    const std::pair<Kind, bool> cases[] = {{Kind::queued(), false},
                                           {Kind::processing(), true},
                                           {Kind::ready(), false},
                                           {Kind::renamed(), false},
                                           {Kind::failed(QStringLiteral("Canceled")), false}};
    for (const auto &[state, badge] : cases) {
        item.state = state;
        preview.setItem(item);
        EXPECT_EQ(preview.isShowingBadge(), badge) << state.name().toStdString();
    }
    preview.setItem(std::nullopt);
    EXPECT_FALSE(preview.isShowingBadge());
}

// Whether a document was read is told by its extracted fields, not by its state. The state failed
// with "Canceled" gives notRead without fields, but shows the document once fields are there.
TEST_F(DocumentPreviewTest, APDFOpensOnceItsReadingFinishedAndOtherwiseThePaneSaysWhy)
{
    using State = PDFRenameItem::ProcessingState;
    using Content = PDFPreviewView::Content;
    using Kind = PDFRenameItem::FileKind;
    const QString pdf = m_files.pdf(QStringLiteral("invoice.pdf"));
    const QString image = m_files.image(QStringLiteral("receipt.png"), QSize(300, 500));
    const QString unopenable = m_files.junk(QStringLiteral("unopenable.pdf"));
    // Only the path is made here, no file, so the pane meets a document that was read earlier and
    // has since gone.
    const QString gone = m_files.path(QStringLiteral("gone.pdf"));
    const QString goneImage = m_files.path(QStringLiteral("gone.png"));
    struct Case
    {
        const char *name;
        QString path;
        Kind kind;
        State state;
        // Gives the item extracted fields, which is how the pane knows that a reading has finished
        // before, even when the state says that another is under way.
        bool read;
        Content shows;
        bool badge;
    };
    // Rows are best read in pairs. Processing without fields expects notReadYet with the badge,
    // processing with fields expects the document with the badge. A queued PDF is held back,
    // whereas a queued image is shown at once.
    const Case cases[] = {
        {"queued", pdf, Kind::pdf, State::queued(), false, Content::notReadYet, false},
        {"being read", pdf, Kind::pdf, State::processing(), false, Content::notReadYet, true},
        {"reading failed", pdf, Kind::pdf, State::failed(QStringLiteral("This document could not be read.")),
         false, Content::notRead, false},
        {"canceled before reading", pdf, Kind::pdf, State::failed(QStringLiteral("Canceled")), false,
         Content::notRead, false},
        {"canceled after reading", pdf, Kind::pdf, State::failed(QStringLiteral("Canceled")), true,
         Content::document, false},
        {"rename failed", pdf, Kind::pdf, State::failed(QStringLiteral("Permission denied")), true,
         Content::document, false},
        {"ready", pdf, Kind::pdf, State::ready(), true, Content::document, false},
        {"renamed", pdf, Kind::pdf, State::renamed(), true, Content::document, false},
        {"read again with another model", pdf, Kind::pdf, State::processing(), true, Content::document, true},
        {"an image not read yet", image, Kind::image, State::queued(), false, Content::document, false},
        {"read, but the PDF engine cannot open it", unopenable, Kind::pdf, State::ready(), true,
         Content::couldNotOpen, false},
        {"a PDF no longer there", gone, Kind::pdf, State::ready(), true, Content::missing, false},
        {"an image no longer there", goneImage, Kind::image, State::ready(), true, Content::missing, false},
    };
    // A new pane for each case, so that a view made or a load counted for an earlier row cannot
    // satisfy a later one.
    for (const Case &test : cases) {
        PDFPreviewView shown(m_images);
        shown.resize(600, 700);
        PDFRenameItem item = PDFRenameItem::makeNew(test.path, test.kind);
        item.state = test.state;
        if (test.read)
            item.extractedFields = suggestion().fields;
        shown.setItem(item);
        // The pane may have no PDF view yet, and that counts as no load.
        const auto pdfLoads = [&] { return shown.pdfView() ? shown.pdfView()->loadCount() : 0; };
        // What the file is, the reader tells first.
        if (test.shows == Content::document && test.kind == Kind::pdf) {
            // Waits for the path the view has loaded, as the pane's content alone would not tell
            // which file the view holds.
            EXPECT_TRUE(waitUntil([&] {
                return shown.pdfView() && shown.pdfView()->loadedPath() == test.path;
            })) << test.name;
        } else if (test.shows == Content::document) {
            EXPECT_TRUE(waitUntil([&] {
                return shown.imageView() && shown.imageView()->imageView()->hasImage();
            })) << test.name;
        } else {
            EXPECT_TRUE(waitUntil([&] { return shown.content() == test.shows; })) << test.name;
            // One more turn of the event loop gives a late opening the chance to show up in the
            // load count before that is compared with 0.
            nextTurn();
            EXPECT_EQ(pdfLoads(), 0) << test.name << ": not opened";
        }
        EXPECT_EQ(shown.content(), test.shows) << test.name;
        EXPECT_EQ(shown.isShowingBadge(), test.badge) << test.name;
        // Chooses among three expectations. "being read" has the badge and notReadYet, so no text;
        // "queued" has the same content without the badge, so the text of notReadYet; the file
        // that cannot be opened expects the reader's own reason instead of the general text.
        const QString text = test.badge && test.shows == Content::notReadYet ? QString()
                             : test.shows == Content::couldNotOpen
                                 // The reader's reason: named as a PDF, it is none.
                                 ? QStringLiteral("This document is damaged or not a PDF.")
                                 : PDFPreviewView::textFor(test.shows);
        EXPECT_EQ(shown.messageText(), text) << test.name << ": the badge alone tells of a first reading";
    }
    // The loop compares the pane's message with textFor, which would agree whatever the wording;
    // these two lines pin the words themselves.
    EXPECT_EQ(PDFPreviewView::textFor(Content::missing),
              QStringLiteral("This file is missing. It may have been moved or deleted."));
    EXPECT_EQ(PDFPreviewView::textFor(Content::notReadYet),
              QStringLiteral("This document has not been read yet."));
}

// After the removal nothing is handed to the pane, so it has to notice the change on disk by
// itself. Both kinds run because a PDF and an image are shown by different views.
TEST_F(DocumentPreviewTest, AFileThatGoesWhileOnScreenSaysItIsMissing)
{
    for (const bool isImage : {false, true}) {
        const QString path = isImage ? m_files.image(QStringLiteral("going.png"), QSize(300, 500))
                                     : m_files.pdf(QStringLiteral("going.pdf"));
        PDFRenameItem item = PDFRenameItem::makeNew(path, isImage ? PDFRenameItem::FileKind::image
                                                                  : PDFRenameItem::FileKind::pdf);
        item.state = PDFRenameItem::ProcessingState::ready();
        // Without fields a PDF would count as not read and would not be opened, and the wait below
        // would run out.
        item.extractedFields = suggestion().fields;
        PDFPreviewView shown(m_images);
        shown.resize(600, 700);
        shown.show();
        shown.setItem(item);
        // The document must be on screen before its file is removed; otherwise the test would see
        // a failed opening, not a file that goes while it is shown.
        ASSERT_TRUE(waitUntil([&] {
            return isImage ? shown.imageView() && shown.imageView()->imageView()->hasImage()
                           : shown.pdfView() && shown.pdfView()->loadedPath() == path;
        }));
        ASSERT_TRUE(QFile::remove(path));
        EXPECT_TRUE(waitUntil([&] { return shown.content() == PDFPreviewView::Content::missing; }))
            << (isImage ? "image" : "PDF") << ": no change of the store needed";
        EXPECT_EQ(shown.messageText(), PDFPreviewView::textFor(PDFPreviewView::Content::missing));
    }
}

// Through the reader process, as in the application: what a file is, its content says, and the
// pane shows the view for that, whatever the file's name; a file that cannot be shown says why.
TEST_F(DocumentPreviewTest, WhatAFileIsItsContentSaysWhateverItsName)
{
    DocumentReaderPool::Settings settings;
    settings.executable = QStringLiteral(DOSSIO_DOCUMENT_READER_PATH);
    settings.keepWarm = 1;
    // With one worker at most, all the cases below go through the same process, which is what the
    // count of started processes at the end relies on.
    settings.maximumWorkers = 1;
    settings.prepareRecognition = false;
    const auto readers = std::make_shared<DocumentReaderPool>(settings);
    const auto source = std::make_shared<PreviewImageSource>(readers);

    const QString pdf = m_files.pdf(QStringLiteral("invoice.pdf"));
    // Kept in a variable because the decoded picture is compared with it later.
    const QSize photoSize(360, 480);
    const QString jpeg = m_files.image(QStringLiteral("receipt.jpg"), photoSize, "JPEG");
    // The copies keep their bytes and change only the extension, so name and content disagree.
    const QString pdfNamedJPEG = m_files.path(QStringLiteral("scan.jpg"));
    ASSERT_TRUE(QFile::copy(pdf, pdfNamedJPEG));
    const QString jpegNamedPDF = m_files.path(QStringLiteral("photo.pdf"));
    ASSERT_TRUE(QFile::copy(jpeg, jpegNamedPDF));
    // Keeps the first third: of a file of 9000 bytes, 3000 are written. The JPEG's opening bytes
    // are still there, so the content can be recognized, but the picture data ends early.
    QFile whole(jpeg);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QString cut = m_files.junk(QStringLiteral("cut.jpg"), whole.read(whole.size() / 3));

    // What should be on screen at the end; only the message cases use the text in the table.
    enum class Shows { pdfPage, picture, message };
    struct Case
    {
        const char *name;
        QString path;
        Shows shows;
        QString message;
    };
    const Case cases[] = {
        {"a PDF", pdf, Shows::pdfPage, {}},
        {"a JPEG", jpeg, Shows::picture, {}},
        {"a PDF named .jpg", pdfNamedJPEG, Shows::pdfPage, {}},
        {"a JPEG named .pdf", jpegNamedPDF, Shows::picture, {}},
        {"a cut JPEG", cut, Shows::message, QStringLiteral("This document is damaged or incomplete.")},
        {"a file that is gone", m_files.path(QStringLiteral("gone.jpg")), Shows::message,
         PDFPreviewView::textFor(PDFPreviewView::Content::missing)},
    };
    for (const Case &test : cases) {
        PDFPreviewView shown(source);
        shown.resize(600, 700);
        shown.show();
        // The kind is taken from the path, with PDF where the path gives none. For the two renamed
        // copies the item therefore starts with the wrong kind, and the pane has to go by what the
        // reader finds.
        PDFRenameItem item = PDFRenameItem::makeNew(
            test.path, PDFRenameItem::fileKindForPath(test.path).value_or(PDFRenameItem::FileKind::pdf));
        item.state = PDFRenameItem::ProcessingState::ready();
        item.extractedFields = suggestion().fields;
        shown.setItem(item);
        switch (test.shows) {
        case Shows::pdfPage: {
            // A picture of page 0 comes later than the view itself, so this waits for both. It is
            // an ASSERT because the lines below use the view without a check.
            ASSERT_TRUE(waitUntil([&] { return shown.pdfView() && shown.pdfView()->pictureSize(0); }))
                << test.name << ": " << shown.messageText().toStdString();
            EXPECT_TRUE(shown.pdfView()->isVisible()) << test.name;
            // A view that was never made counts as not visible; one left over from a first guess
            // by name must at least be hidden.
            EXPECT_FALSE(shown.imageView() && shown.imageView()->isVisible()) << test.name;
            // Fixture pages carry a dark blue box and fixture images a dark green one, so the
            // colour tells that the content itself was drawn and not just an empty view.
            EXPECT_GT(pixelsOf(*shown.pdfView()->viewport(), QColor(Qt::darkBlue)), 0)
                << test.name << ": the page the reader rendered is drawn";
            break;
        }
        case Shows::picture: {
            ASSERT_TRUE(waitUntil([&] {
                return shown.imageView() && shown.imageView()->imageView()->hasImage();
            })) << test.name
                << ": " << shown.messageText().toStdString();
            EXPECT_TRUE(shown.imageView()->isVisible()) << test.name;
            EXPECT_FALSE(shown.pdfView() && shown.pdfView()->isVisible()) << test.name;
            // The picture keeps the size of the file, 360 by 480, however it is scaled to fit the
            // pane.
            EXPECT_EQ(shown.imageView()->imageView()->imageSize(), photoSize) << test.name;
            EXPECT_GT(pixelsOf(*shown.imageView()->viewport(), QColor(Qt::darkGreen)), 0)
                << test.name << ": the picture the reader decoded is drawn";
            break;
        }
        case Shows::message:
            // Compares the text and not the content, because a damaged file is explained in the
            // reader's words and a missing one in the pane's.
            EXPECT_TRUE(waitUntil([&] { return shown.messageText() == test.message; }))
                << test.name << ": " << shown.messageText().toStdString();
            EXPECT_FALSE(shown.pdfView() && shown.pdfView()->isVisible()) << test.name;
            EXPECT_FALSE(shown.imageView() && shown.imageView()->isVisible()) << test.name;
            break;
        }
    }
    // A second process would mean that one of the files, such as the cut JPEG, had cost the first
    // its life.
    EXPECT_EQ(readers->startedProcessIDs().size(), 1) << "one reader of the previews' own read them all";
}

// The scroll position of the preview pane, which store changes that leave the shown document as
// it was must not move.
class PreviewPositionTest : public DocumentPreviewTest
{
protected:
    // The scroll value and the scale belong together: the same value at another scale would show
    // another part of the document.
    struct Position
    {
        int vertical;
        double scale;
    };

    // Reads the view that belongs to the kind of the store's selected item, so an item must be
    // selected and the pane must follow the store.
    Position position() const
    {
        // No scroll bar in these tests stands at -1, so a pane that fell back to a message fails
        // the comparison with the saved position instead of reading a hidden view.
        if (preview.content() != PDFPreviewView::Content::document)
            return {-1, 0};
        const bool image = m_store->selectedItem()->fileKind == PDFRenameItem::FileKind::image;
        // Both branches are cast because the conditional operator finds no common type for
        // pointers to two different view classes.
        QAbstractScrollArea *area = image ? static_cast<QAbstractScrollArea *>(preview.imageView())
                                          : static_cast<QAbstractScrollArea *>(preview.pdfView());
        return {area->verticalScrollBar()->value(),
                image ? preview.imageView()->imageScale() : preview.pdfView()->scaleFactor()};
    }

    // Unlike position(), this does not check what the pane shows; it is for use once the selected
    // document's view is known to exist.
    QScrollBar *verticalBar() const
    {
        return m_store->selectedItem()->fileKind == PDFRenameItem::FileKind::image
                   ? preview.imageView()->verticalScrollBar()
                   : preview.pdfView()->verticalScrollBar();
    }
};

TEST_F(PreviewPositionTest, ChangesThatLeaveTheShownDocumentAsItWasKeepItsPosition)
{
    // Both documents must be taller than the pane or there would be nothing to scroll: the image
    // at its own size is 2400 high against 700, and the PDF has three pages of 842 points.
    const QString pdf = m_files.pdf(QStringLiteral("three-pages.pdf"), QSizeF(595, 842), 3);
    const QString image = m_files.image(QStringLiteral("long-receipt.png"), QSize(400, 2400));
    const QString other = m_files.pdf(QStringLiteral("other.pdf"));
    addReady({pdf, image, other});
    preview.resize(600, 700);
    preview.show();
    CurrentDocument current(m_store.get());
    preview.follow(&current);
    // Readings started below are answered at once, with no release by the test.
    m_service->setImmediate([](const QString &) { return suggestion(); });
    // Looked up by path at each use, as requeueing takes a position and updating takes an id. For
    // an unknown path the result would be the size of the list, which idOf must not pass to at(),
    // so only paths added above may be used.
    const auto positionOf = [&](const QString &path) {
        const QList<PDFRenameItem> &items = m_store->items();
        return static_cast<int>(
            std::find_if(
                items.begin(), items.end(), [&](const PDFRenameItem &item) { return item.fileURL == path; }) -
            items.begin());
    };
    const auto idOf = [&](const QString &path) { return m_store->items().at(positionOf(path)).id; };

    // The store is not reset between the passes: the image's pass starts with the template part
    // that the PDF's pass appended. Only the position is compared, so this does not matter to the
    // result.
    for (const QString &shown : {pdf, image}) {
        m_store->setSelectedItemID(idOf(shown));
        // For the PDF this also waits for the first fit. A position taken earlier would be moved
        // by the fit itself, and the store changes would get the blame.
        ASSERT_TRUE(waitUntil([&] {
            return preview.content() == PDFPreviewView::Content::document &&
                   (shown == image ? preview.imageView() && preview.imageView()->imageURL() == image &&
                                         !preview.imageView()->isLoading()
                                   : preview.pdfView() && preview.pdfView()->loadedPath() == pdf &&
                                         preview.pdfView()->lastFitScale());
        }));
        nextTurn();
        // Halfway down, so that a jump to the top and a jump to the end would both be seen.
        verticalBar()->setValue(verticalBar()->maximum() / 2);
        const Position scrolled = position();
        // Without this a view that cannot scroll would stay at 0 and pass every comparison below.
        ASSERT_GT(scrolled.vertical, 0);

        // The changes add up, each applied on top of those before, and all are compared with the
        // one position saved above. The trace names the first that moves the view.
        const std::pair<const char *, std::function<void()>> changes[] = {
            {"another document is read again",
             [&] {
                 m_store->requeueItem(positionOf(other));
                 m_store->startQueuedProcessing();
                 // A failed ASSERT leaves only the lambda, which is why it returns nothing; the
                 // comparisons after the change still run.
                 ASSERT_TRUE(waitUntil([&] { return !m_store->isProcessing(); }));
             }},
            {"a keystroke in the inspector",
             [&] { m_store->updateField(idOf(shown), RenameFieldKey::merchant(), QStringLiteral("Huber")); }},
            {"a change of the template",
             [&] {
                 QList<FilenameTemplatePart> parts = m_store->templateParts();
                 parts.append(FilenameTemplatePart::text(QStringLiteral(" x")));
                 m_store->setTemplateParts(parts);
             }},
            {"the shown document is read again",
             [&] {
                 // The shown document itself goes back into the queue and is read anew, yet its
                 // file is the same, so the view must not start over.
                 m_store->requeueItem(positionOf(shown));
                 m_store->startQueuedProcessing();
                 ASSERT_TRUE(waitUntil([&] { return !m_store->isProcessing(); }));
             }},
        };
        for (const auto &[name, change] : changes) {
            change();
            nextTurn();
            EXPECT_EQ(position().vertical, scrolled.vertical) << shown.toStdString() << ": " << name;
            EXPECT_DOUBLE_EQ(position().scale, scrolled.scale) << shown.toStdString() << ": " << name;
        }

        // A new size of the pane fits the width again and shows the top.
        preview.resize(560, 700);
        nextTurn();
        EXPECT_EQ(position().vertical, 0) << shown.toStdString();
        // Restores the width for the next pass, and the turn lets this fit finish before another
        // document is selected.
        preview.resize(600, 700);
        nextTurn();
    }
}

// Distinguishes three ways to show an image again: the same item, which changes nothing; a return
// from another document, which fits it anew; and a return to a zoomed image, which keeps scale and
// position.
TEST_F(PreviewPositionTest, ComingBackToTheSameImageRefitsItUnlessZoomed)
{
    const QString image = m_files.image(QStringLiteral("long-receipt.png"), QSize(400, 2400));
    const QString pdf = m_files.pdf(QStringLiteral("invoice.pdf"));
    addReady({image, pdf});
    const PDFRenameItem imageItem = m_store->items().at(0);
    const PDFRenameItem pdfItem = m_store->items().at(1);
    preview.resize(600, 700);
    preview.show();
    preview.setItem(imageItem);
    ASSERT_TRUE(
        waitUntil([&] { return preview.imageView() && preview.imageView()->imageView()->hasImage(); }));
    // The view and its bar are held across the switches to the PDF and back, which relies on the
    // pane hiding its image view and not replacing it.
    WidthFittingImageScrollView *view = preview.imageView();
    const double fit = view->imageScale();
    QScrollBar *bar = view->verticalScrollBar();

    bar->setValue(bar->maximum() / 2);
    preview.setItem(imageItem);
    EXPECT_GT(bar->value(), 0) << "the same item again is no update";

    preview.setItem(pdfItem);
    // No wait follows, because the picture is still held by the view and is fitted within the
    // call.
    preview.setItem(imageItem);
    EXPECT_EQ(bar->value(), 0) << "back to the image: fitted again, from the top";
    EXPECT_DOUBLE_EQ(view->imageScale(), fit);

    bar->setValue(bar->maximum() / 2);
    // Asks for a file, not an item, so the shortcut for an unchanged item does not apply and the
    // image is fitted again.
    preview.showFile(image, PDFPreviewView::Reading::finished, false);
    EXPECT_EQ(bar->value(), 0) << "asked to show the same image again (Quick Look)";

    view->zoomIn();
    bar->setValue(bar->maximum() / 2);
    // Read back after setting, as the zoom has changed the range of the bar and half of the old
    // maximum would be another place.
    const int zoomedAt = bar->value();
    preview.setItem(pdfItem);
    preview.setItem(imageItem);
    // One zoom step multiplies the scale by 1.2, so a fit of 1.5 becomes 1.8.
    EXPECT_DOUBLE_EQ(view->imageScale(), fit * 1.2) << "a zoomed image keeps its scale";
    EXPECT_EQ(bar->value(), zoomedAt) << "and its position";
    EXPECT_EQ(view->readCount(), 1) << "and the image is never read again";
}

TEST_F(DocumentPreviewTest, ARenamedFileIsShownFromItsNewPlace)
{
    const QString before = m_files.image(QStringLiteral("before.png"), QSize(300, 400));
    PDFRenameItem item = PDFRenameItem::makeNew(before, PDFRenameItem::FileKind::image);
    item.state = PDFRenameItem::ProcessingState::ready();
    preview.resize(600, 700);
    preview.setItem(item);
    ASSERT_TRUE(
        waitUntil([&] { return preview.imageView() && preview.imageView()->imageView()->hasImage(); }));
    EXPECT_EQ(preview.imageView()->imageURL(), before);
    const QString after = m_files.path(QStringLiteral("after.png"));
    ASSERT_TRUE(QFile::rename(before, after));
    // No events run between the rename on disk and setItem, so the pane cannot report the old path
    // as missing in between.
    item.fileURL = after;
    item.state = PDFRenameItem::ProcessingState::renamed();
    preview.setItem(item);
    // The old picture may still be there just after the switch, so a picture alone proves nothing;
    // the new path must be the view's own.
    EXPECT_TRUE(waitUntil([&] {
        return preview.imageView()->imageURL() == after && preview.imageView()->imageView()->hasImage();
    }));
    // One read for each path: a new path counts as a new image, even though the bytes are the
    // same.
    EXPECT_EQ(preview.imageView()->readCount(), 2);
}

// Covers a read that is already running when the selection moves: it is canceled, the next
// document gets its turn, and a return starts from the beginning.
TEST_F(DocumentPreviewTest, APictureStillBeingReadIsDroppedWhenThePaneMovesOn)
{
    const auto reader = std::make_shared<HeldPictureReader>();
    const QString photo = m_files.path(QStringLiteral("IMG_0003.HEIC"));
    const QString pdf = m_files.pdf(QStringLiteral("invoice.pdf"));
    // The bytes are those of a PNG; the picture shown comes from the reader, which is given a
    // colour for this path. The file only has to exist, as a missing one would be reported instead
    // of read.
    ASSERT_TRUE(QFile::copy(m_files.image(QStringLiteral("any.png"), QSize(10, 10)), photo));
    reader->setPicture(photo, QColor(20, 160, 20));
    reader->hold(photo);
    PDFPreviewView held(std::make_shared<PreviewImageSource>(reader));
    held.resize(600, 700);
    held.show();
    PDFRenameItem photoItem = PDFRenameItem::makeNew(photo, PDFRenameItem::FileKind::image);
    photoItem.state = PDFRenameItem::ProcessingState::queued();
    // A PDF not read yet: the same reader tells what it is (and would give its pages).
    PDFRenameItem pdfItem = PDFRenameItem::makeNew(pdf, PDFRenameItem::FileKind::pdf);
    pdfItem.state = PDFRenameItem::ProcessingState::queued();

    held.setItem(photoItem);
    // The read must have begun. Moving on earlier might drop a request that never reached the
    // reader, and no canceled read would be counted.
    ASSERT_TRUE(waitUntil([&] { return reader->isReading(photo); }));
    held.setItem(pdfItem);
    EXPECT_TRUE(waitUntil([&] { return reader->canceledReads() == 1; })) << "the photo's read was dropped";
    // The photo is still held here, so the PDF's read does not depend on its release.
    EXPECT_TRUE(waitUntil([&] { return reader->reads().size() == 2; })) << "the PDF's turn came";
    // Lifts the hold so that the second read of the photo can finish.
    reader->release(photo);
    held.setItem(photoItem);
    EXPECT_TRUE(waitUntil([&] { return held.imageView() && held.imageView()->imageView()->hasImage(); }))
        << "coming back reads it again";
    // Also pins the order: the photo appears twice because the dropped read left no picture to
    // reuse.
    EXPECT_EQ(reader->reads(), (QStringList{photo, pdf, photo}));
}

} // namespace
