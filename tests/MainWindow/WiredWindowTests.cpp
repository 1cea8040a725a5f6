/*
 * Runs the real main window over the fixture's store and checks that its parts work together:
 * toolbar groups, list pane preview, inspector and Quick Look. Tests write real PDFs, change the
 * store or send input, then look at the widgets. The window is created by the first call of
 * window(), so a view mode has to be stored before that. Previews load asynchronously and are
 * waited for. Tests that install their own Quick Look presenter take it out again at the end,
 * because the window outlives it.
 */
#include "MainWindowFixture.h"
#include "TestTime.h"

#include "MainWindow/DetailView.h"
#include "MainWindow/DocumentList/DocumentTableView.h"
#include "MainWindow/DocumentList/FileListView.h"
#include "MainWindow/Feedback/FilenameFeedbackToolbarView.h"
#include "MainWindow/Inspector/DocumentInspectorView.h"
#include "MainWindow/Inspector/InspectorFieldEdit.h"
#include "MainWindow/MainWindowToolbar.h"
#include "MainWindow/Previews/PDFPreviewView.h"
#include "MainWindow/Previews/PreviewZoomToolbarView.h"
#include "MainWindow/Previews/QuickLookPresenting.h"
#include "MainWindow/Previews/QuickLookPreviewPresenter.h"
#include "MainWindow/Previews/QuickLookPreviewWindow.h"
#include "MainWindow/Previews/WidthFittingPDFView.h"
#include "MainWindow/TemplateEditor/FilenameTemplateView.h"

#include <QAction>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollBar>
#include <QTest>

namespace DossioTest {
namespace {

class WiredWindowTest : public MainWindowTest
{
protected:
    // Writes a one-page PDF with its own name as text and returns the path. Page size and
    // resolution are set before the painter starts; at 72 dpi one drawing unit is one point.
    // Ending the painter completes the file before anyone reads it.
    QString makePDF(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QSizeF(595, 842), QPageSize::Point));
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.drawText(QPointF(40, 80), name);
        painter.end();
        return path;
    }

    void addProcessedPDFs(const QStringList &names)
    {
        QStringList paths;
        for (const QString &name : names)
            paths.append(makePDF(name));
        // The suggested merchant is the file's base name, "a" for a.pdf, so several documents get
        // different suggestions.
        addProcessed(paths, [](const QString &path) { return suggestion(QFileInfo(path).baseName()); });
    }
};

TEST_F(WiredWindowTest, CarriesTheTemplateEditorAndTheToolbarGroups)
{
    ContentView &view = window();
    // The cast gives null when the list holds some other widget as its editor, which the next line
    // reports.
    auto *editor = qobject_cast<FilenameTemplateView *>(view.fileListView()->templateEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisibleTo(&view)) << "shown with the empty state too";

    auto *feedback = view.toolbar()->findChild<FilenameFeedbackToolbarView *>();
    auto *zoom = view.toolbar()->findChild<PreviewZoomToolbarView *>();
    ASSERT_NE(feedback, nullptr);
    ASSERT_NE(zoom, nullptr);
    // Searches the whole window, not just the toolbar, so a second copy placed elsewhere would be
    // found.
    EXPECT_EQ(view.findChildren<FilenameFeedbackToolbarView *>().size(), 1);
    EXPECT_EQ(view.findChildren<PreviewZoomToolbarView *>().size(), 1);
    EXPECT_TRUE(feedback->isVisibleTo(&view));

    // Zoom buttons: list mode with a document only. The toolbar lays out (and so shows or hides
    // its widgets) on a later turn of the event loop.
    const auto zoomShown = [&] {
        QCoreApplication::processEvents();
        return zoom->isVisibleTo(&view);
    };
    EXPECT_FALSE(zoomShown()) << "table mode, empty list";
    // Switching the mode is not enough: the zoom buttons also need a document, which is added
    // next.
    view.toolbar()->listModeAction()->trigger();
    EXPECT_FALSE(zoomShown()) << "list mode, empty list";
    addProcessedPDFs({QStringLiteral("a.pdf")});
    EXPECT_TRUE(waitFor(zoomShown));
    view.toolbar()->tableModeAction()->trigger();
    EXPECT_TRUE(waitFor([&] { return !zoomShown(); })) << "table mode hides them";
}

TEST_F(WiredWindowTest, ListModePreviewFollowsTheSelectionInOneView)
{
    storeViewMode(FileListViewMode::list);
    addProcessedPDFs({QStringLiteral("first.pdf"), QStringLiteral("second.pdf")});
    ContentView &view = window();
    PDFPreviewView *preview = view.detailView()->preview();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisibleTo(&view));

    // The PDF view may not exist yet, so a missing one reads as an empty path and the lambda can
    // be polled at any time.
    const auto loaded = [&] { return preview->pdfView() ? preview->pdfView()->loadedPath() : QString(); };
    const QString selected = m_store->selectedItem()->fileURL;
    ASSERT_TRUE(waitFor([&] { return loaded() == selected; })) << loaded().toStdString();

    // Takes whichever of the two is not selected, so the test does not depend on which document
    // the store selected first.
    const PDFRenameItem other = m_store->items().at(m_store->items().at(0).fileURL == selected ? 1 : 0);
    m_store->setSelectedItemID(other.id);
    ASSERT_TRUE(waitFor([&] { return loaded() == other.fileURL; }));
    // Compares the pointers: the pane must load the new document into the same widget, not replace
    // it.
    EXPECT_EQ(view.detailView()->preview(), preview) << "the pane keeps its one preview";
    EXPECT_EQ(view.findChildren<PDFPreviewView *>().size(), 1);

    m_store->clearList();
    ASSERT_TRUE(m_store->items().isEmpty());
    EXPECT_TRUE(waitFor([&] { return loaded().isEmpty(); })) << "an empty list shows only the background";
}

TEST_F(WiredWindowTest, TheListPanePreviewStaysWhereTheUserScrolledWhileTheyTypeAndOthersAreRead)
{
    storeViewMode(FileListViewMode::list);
    // Three pages make the content taller than the pane, so that the scroll bar has a range to
    // move in.
    const QString longPDF = m_dir.filePath(QStringLiteral("three-pages.pdf"));
    {
        // The inner scope destroys the painter and then the writer, which completes the file
        // before the store is given it.
        QPdfWriter writer(longPDF);
        writer.setPageSize(QPageSize(QSizeF(595, 842), QPageSize::Point));
        writer.setResolution(72);
        QPainter painter(&writer);
        for (int page = 1; page <= 3; ++page) {
            painter.drawText(QPointF(40, 80), QStringLiteral("Page %1").arg(page));
            // A new page is begun only between pages; doing it after the third would append an
            // empty fourth.
            if (page < 3)
                writer.newPage();
        }
    }
    addProcessed({longPDF, makePDF(QStringLiteral("other.pdf"))},
                 [](const QString &path) { return suggestion(QFileInfo(path).baseName()); });
    ContentView &view = window();
    view.setInspectorPresented(true);
    // Typing needs keyboard focus, and a field gets that only in an active window.
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, DossioTest::resultWaitMs()));
    const PDFRenameItem shown = m_store->items().at(0);
    m_store->setSelectedItemID(shown.id);
    WidthFittingPDFView *pdf = nullptr;
    // Waits for the first fit to width as well as the path, since a later fit could move the
    // scroll position. The lambda also leaves the view in pdf for the rest of the test.
    ASSERT_TRUE(waitFor([&] {
        pdf = view.detailView()->preview()->pdfView();
        return pdf && pdf->loadedPath() == longPDF && pdf->lastFitScale();
    }));
    // The window's layout settles, and the refits its size changes ask for run, before the user
    // scrolls.
    const auto settle = [] {
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    };
    settle();
    pdf->verticalScrollBar()->setValue(pdf->verticalScrollBar()->maximum() / 2);
    const int scrolled = pdf->verticalScrollBar()->value();
    // At position 0 the final comparison could not tell a kept position from a jump to the top.
    ASSERT_GT(scrolled, 0);
    const QSize paneSize = pdf->size();

    InspectorFieldEdit *vendor = view.inspector()->fieldEdit(RenameFieldKey::merchant());
    ASSERT_NE(vendor, nullptr);
    vendor->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitFor([&] { return vendor->hasFocus(); }));
    // The long value tests whether a growing text changes the layout and so the size of the
    // preview pane.
    QTest::keyClicks(vendor, QStringLiteral(" Bakery and Coffee Roasters of the Old Town"));
    ASSERT_TRUE(m_store->items().at(0).extractedFields->merchant.endsWith(QStringLiteral("Old Town")));

    m_service->setImmediate([](const QString &path) { return suggestion(QFileInfo(path).baseName()); });
    // Item 1 is the other document; the one being shown and edited is item 0 and is not read
    // again.
    m_store->requeueItem(1);
    m_store->startQueuedProcessing();
    ASSERT_TRUE(waitFor([&] { return !m_store->isProcessing(); }));
    settle();
    EXPECT_EQ(pdf->size(), paneSize) << "typing and reading leave the pane's size alone";
    EXPECT_EQ(pdf->verticalScrollBar()->value(), scrolled);
    // The scroll position could also be restored after a reload, so the load count shows
    // separately that none took place.
    EXPECT_EQ(pdf->loadCount(), 1);
}

TEST_F(WiredWindowTest, TheListPaneHiddenByTheTableLoadsNothingUntilItShows)
{
    storeViewMode(FileListViewMode::table);
    addProcessedPDFs({QStringLiteral("first.pdf"), QStringLiteral("second.pdf")});
    ContentView &view = window();
    PDFPreviewView *preview = view.detailView()->preview();
    ASSERT_FALSE(preview->isVisibleTo(&view));
    m_store->setSelectedItemID(m_store->items().at(1).id);
    // The PDF view is created only once the pane shows, so changing the selection behind the table
    // leaves it null.
    EXPECT_EQ(preview->pdfView(), nullptr) << "no document opened behind the table";

    view.toolbar()->listModeAction()->trigger();
    const auto loaded = [&] { return preview->pdfView() ? preview->pdfView()->loadedPath() : QString(); };
    // The pane catches up with the selection made while it was hidden, not with the one the list
    // started with.
    EXPECT_TRUE(waitFor([&] { return loaded() == m_store->items().at(1).fileURL; }))
        << loaded().toStdString();
}

TEST_F(WiredWindowTest, DoubleClickOnATableRowOpensQuickLookOnce)
{
    addProcessedPDFs({QStringLiteral("a.pdf"), QStringLiteral("b.pdf")});
    ContentView &view = window();
    RecordingQuickLook quickLook;
    view.setQuickLookPresenter(&quickLook);
    DocumentTableView *table = view.fileListView()->tableView();
    // Row positions are meaningful only after the window has been exposed and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, DossioTest::resultWaitMs()));

    // visualRect gives viewport coordinates, so the mouse events go to the viewport and not to the
    // table itself.
    const QPoint row = table->visualRect(table->model()->index(1, 0)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row);
    // Asserted rather than expected, because the next line reads element 0.
    ASSERT_EQ(quickLook.shown.size(), 1) << "one double-click handler only";
    EXPECT_EQ(quickLook.shown.at(0), m_store->selectedItem()->fileURL);
    const auto opened = m_analytics->eventsNamed(QStringLiteral("quicklook_opened"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].properties.value(QStringLiteral("source")).toString(),
              QStringLiteral("double_click"));
    // The recorder is a local of this test while the window lives until TearDown, so the pointer
    // must not stay behind.
    view.setQuickLookPresenter(nullptr);
}

TEST_F(WiredWindowTest, QuickLookFollowsTheSelectionOnlyWhenItMovesToAnotherDocument)
{
    addProcessedPDFs({QStringLiteral("a.pdf"), QStringLiteral("b.pdf")});
    ContentView &view = window();
    RecordingQuickLook quickLook;
    view.setQuickLookPresenter(&quickLook);
    const PDFRenameItem first = m_store->items().at(0);
    const PDFRenameItem second = m_store->items().at(1);
    view.openQuickLook(first);
    ASSERT_EQ(quickLook.shown, QStringList{first.fileURL});

    m_service->setImmediate([](const QString &path) { return suggestion(QFileInfo(path).baseName()); });
    // Three changes follow that leave the selection alone: another item is read again, the shown
    // item's merchant is edited, and the template gets one more part.
    m_store->requeueItem(1);
    m_store->startQueuedProcessing();
    ASSERT_TRUE(waitFor([&] { return !m_store->isProcessing(); }));
    m_store->updateField(first.id, RenameFieldKey::merchant(), QStringLiteral("Huber"));
    QList<FilenameTemplatePart> parts = m_store->templateParts();
    parts.append(FilenameTemplatePart::text(QStringLiteral(" x")));
    m_store->setTemplateParts(parts);
    EXPECT_EQ(quickLook.shown, QStringList{first.fileURL}) << "changes of the list do not show it again";

    m_store->setSelectedItemID(second.id);
    // The recorder is called within the selection change, so no wait is needed.
    EXPECT_EQ(quickLook.shown, (QStringList{first.fileURL, second.fileURL}));
    m_store->setSelectedItemID(first.id);
    // Returning to a document shown before counts as a move too: the paths are first, second,
    // first.
    EXPECT_EQ(quickLook.shown.size(), 3) << "back to the first document";
    view.setQuickLookPresenter(nullptr);
}

TEST_F(WiredWindowTest, InListModeQuickLookFollowsItsDocumentAfterTheSelectionMovedOn)
{
    storeViewMode(FileListViewMode::list);
    const QString first = makePDF(QStringLiteral("a.pdf"));
    const QString shown = makePDF(QStringLiteral("b.pdf"));
    // Added without being processed: the service holds both files, so the window opens on a
    // document that has not been read yet.
    m_store->addFiles({first, shown});
    ContentView &view = window();
    QuickLookPreviewPresenter presenter(m_previews);
    // Links the presenter to the window's current document, so the test can show that it keeps its
    // own once the two differ.
    presenter.setCurrentDocument(view.currentDocument());
    view.setQuickLookPresenter(&presenter);
    const QUuid id = m_store->items().at(1).id;
    const QUuid selected = m_store->items().at(0).id;
    // The second document, so that Rename All, which selects the first, leaves it unselected.
    view.openQuickLook(m_store->items().at(1));
    ASSERT_NE(presenter.window(), nullptr);
    PDFPreviewView *preview = presenter.window()->preview();
    // Once the reader has said what the file is.
    ASSERT_TRUE(waitFor([&] { return preview->content() == PDFPreviewView::Content::notReadYet; }))
        << "opened on a queued PDF";
    // From here on the window's document is the first and Quick Look's is the second; the changes
    // below concern the second.
    m_store->setSelectedItemID(selected);
    ASSERT_EQ(view.currentDocument()->item()->id, selected);

    const auto loaded = [&] { return preview->pdfView() ? preview->pdfView()->loadedPath() : QString(); };
    const auto itemIs = [&](PDFRenameItem::ProcessingState::Kind state) {
        return m_store->items().at(1).state.is(state);
    };
    struct Change
    {
        const char *name;
        std::function<void()> act;
    };
    // The order matters: Rename All can only rename the document after its reading has made it
    // ready.
    const Change changes[] = {
        {"its reading ends: the PDF is opened",
         [&] {
             // A file can only be answered once the service is working on it, so the release waits
             // for that.
             ASSERT_TRUE(waitFor([&] { return m_service->running().contains(shown); }));
             m_service->release(shown, suggestion(QStringLiteral("Huber")));
             ASSERT_TRUE(waitFor([&] { return itemIs(PDFRenameItem::ProcessingState::Kind::ready); }));
         }},
        {"it is renamed by Rename All: the window goes with it",
         [&] {
             m_store->renameAll();
             ASSERT_TRUE(itemIs(PDFRenameItem::ProcessingState::Kind::renamed));
         }},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        change.act();
        // The row must still hold the same document, since the checks below reach it by index.
        ASSERT_EQ(m_store->items().at(1).id, id);
        // Read again after each change, because renaming gives the document a new path.
        const QString path = m_store->items().at(1).fileURL;
        EXPECT_EQ(presenter.previewURL(), path);
        EXPECT_TRUE(waitFor([&] { return loaded() == path; })) << loaded().toStdString();
        EXPECT_EQ(preview->content(), PDFPreviewView::Content::document);
        EXPECT_EQ(preview->messageText(), QString());
        EXPECT_EQ(presenter.window()->windowTitle(), QFileInfo(path).fileName());
        EXPECT_TRUE(presenter.isPreviewVisible());
        EXPECT_EQ(view.currentDocument()->item()->id, selected) << "another document is the window's";
    }
    // Confirms that the path really changed; otherwise the checks after the second step would only
    // repeat those of the first.
    EXPECT_NE(m_store->items().at(1).fileURL, shown) << "renamed";
    view.setQuickLookPresenter(nullptr);
}

} // namespace
} // namespace DossioTest
