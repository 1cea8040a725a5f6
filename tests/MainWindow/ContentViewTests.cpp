/*
 * Drives a whole main window by drops, actions, clicks and keys, and checks what arrives in the
 * store, the settings, the recorded analytics events and the visible panes. The tests work on the
 * fixture's store, settings and fakes, so recorded events or the list are cleared where exact
 * counts matter. window() hands out the fixture's window, and after m_window is reset the next
 * call starts a new one. Where work is deferred to the event loop, a test waits or processes
 * events before it looks at the result.
 */
#include "MainWindowFixture.h"
#include "TestTime.h"

#include "MainWindow/DetailView.h"
#include "MainWindow/DocumentList/DocumentListView.h"
#include "MainWindow/DocumentList/DocumentTableView.h"
#include "MainWindow/DocumentList/EmptyStateView.h"
#include "MainWindow/DocumentList/FileListView.h"
#include "MainWindow/MainWindowToolbar.h"

#include <QAction>
#include <QDockWidget>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

namespace DossioTest {
namespace {

// The object has no parent, so the caller owns it and has to delete it after the drop.
QMimeData *urlData(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

QAction *windowAction(ContentView &window, const QString &text)
{
    for (QAction *action : window.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

class ContentViewTest : public MainWindowTest
{
};

struct DropCase
{
    const char *name;
    QStringList files; // created in the test folder ("/" at the end makes a folder)
    int expectedAdds;  // "files_added" events, one per added file
};

// A drop counts as accepted as soon as it carries file URLs, even if nothing in it can be added: a
// folder and a text file both give true and no item. Accepted files reach the store later, one
// call per file, which shows as three events with a count of 1 for three PDFs rather than one
// event with a count of 3.
TEST_F(ContentViewTest, DropsHandEachAcceptedFileToTheStoreInItsOwnCall)
{
    const QList<DropCase> cases = {
        {"folder", {QStringLiteral("Receipts/")}, 0},
        {"text file", {QStringLiteral("notes.txt")}, 0},
        {"three PDFs and a text file",
         {QStringLiteral("a.pdf"), QStringLiteral("notes2.txt"), QStringLiteral("b.pdf"),
          QStringLiteral("c.pdf")},
         3},
    };
    ContentView &view = window();
    for (const DropCase &dropCase : cases) {
        SCOPED_TRACE(dropCase.name);
        // All cases run on the same window and store, so the list and the recorded events start
        // empty for each; otherwise the exact counts below would include the case before.
        m_store->clearList();
        m_analytics->events.clear();
        QStringList paths;
        for (const QString &file : dropCase.files) {
            if (file.endsWith(QLatin1Char('/'))) {
                QDir(m_dir.path()).mkpath(file);
                paths.append(m_dir.filePath(file.chopped(1)));
            } else {
                paths.append(makeFile(file));
            }
        }
        std::unique_ptr<QMimeData> data(urlData(paths));
        EXPECT_TRUE(view.handleDrop(data.get())) << "a drop with file URLs is accepted";
        // Nothing reaches the store during the drop itself.
        EXPECT_TRUE(m_store->items().isEmpty());
        ASSERT_TRUE(
            waitFor([&] { return eventCount(QStringLiteral("files_added")) == dropCase.expectedAdds; }));
        // For a case that expects 0 the wait above is satisfied at once. This extra pass gives a
        // wrongly added file, or a surplus one, the chance to show before the counts are compared.
        QCoreApplication::processEvents();
        EXPECT_EQ(eventCount(QStringLiteral("files_added")), dropCase.expectedAdds);
        EXPECT_EQ(m_store->items().size(), dropCase.expectedAdds);
        for (const auto &event : m_analytics->eventsNamed(QStringLiteral("files_added")))
            EXPECT_EQ(event.properties.value(QStringLiteral("count")).toInt(), 1);
        if (dropCase.expectedAdds > 0) {
            ASSERT_TRUE(m_store->selectedItemID());
            EXPECT_EQ(*m_store->selectedItemID(), m_store->items().last().id)
                << "the file handed over last is selected";
        }
    }
}

TEST_F(ContentViewTest, DropWithoutFileURLsIsRefusedAndAListedFileIsNotAddedAgain)
{
    ContentView &view = window();
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    EXPECT_FALSE(view.handleDrop(&text));

    const QString pdf = makeFile(QStringLiteral("listed.pdf"));
    m_store->addFiles({pdf});
    m_analytics->events.clear();
    std::unique_ptr<QMimeData> data(urlData({pdf}));
    EXPECT_TRUE(view.handleDrop(data.get()));
    // Nothing is expected to happen, so there is no condition to wait for; the passes let work
    // deferred by the drop run before the counts are read.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_store->items().size(), 1);
    EXPECT_EQ(eventCount(QStringLiteral("files_added")), 0);
}

// Starting from one, two, three with two selected, the action leaves one and three and selects
// three, which moved up to index 1. With the selection cleared it takes index 0, so one goes and
// three remains.
TEST_F(ContentViewTest, DeleteRemovesTheSelectedElseTheFirstDocument)
{
    ContentView &view = window();
    QAction *remove = windowAction(view, QStringLiteral("Delete"));
    ASSERT_NE(remove, nullptr);
    EXPECT_TRUE(remove->shortcuts().contains(QKeySequence(QKeySequence::Delete)));

    remove->trigger(); // Empty list: nothing happens.
    EXPECT_TRUE(m_store->items().isEmpty());

    m_store->addFiles({makeFile(QStringLiteral("one.pdf")), makeFile(QStringLiteral("two.pdf")),
                       makeFile(QStringLiteral("three.pdf"))});
    const QUuid second = m_store->items().at(1).id;
    m_store->setSelectedItemID(second);
    remove->trigger();
    ASSERT_EQ(m_store->items().size(), 2);
    EXPECT_EQ(m_store->items().at(0).originalName, QStringLiteral("one.pdf"));
    EXPECT_EQ(m_store->items().at(1).originalName, QStringLiteral("three.pdf"));
    EXPECT_EQ(m_store->selectedItemID(), m_store->items().at(1).id) << "the document now at that position";

    m_store->setSelectedItemID(std::nullopt);
    remove->trigger();
    ASSERT_EQ(m_store->items().size(), 1);
    EXPECT_EQ(m_store->items().at(0).originalName, QStringLiteral("three.pdf"))
        << "no selection removes the first";
}

TEST_F(ContentViewTest, ModeSwitchStoresTheModeAndReportsItAfterRegisteringTheView)
{
    ContentView &view = window();
    EXPECT_EQ(view.viewMode(), FileListViewMode::table) << "the default";
    EXPECT_EQ(currentAnalyticsView(), QStringLiteral("table"));
    // An empty list shows the empty state instead, so a document is needed before the pane shows
    // the table.
    m_store->addFiles({makeFile(QStringLiteral("a.pdf"))});
    EXPECT_EQ(view.fileListView()->currentContent(), view.fileListView()->tableView());

    m_analytics->registrations.clear();
    view.toolbar()->listModeAction()->trigger();
    EXPECT_EQ(view.viewMode(), FileListViewMode::list);
    EXPECT_EQ(view.fileListView()->currentContent(), view.fileListView()->listView());
    EXPECT_TRUE(view.detailView()->isVisibleTo(&view)) << "list mode shows the preview pane";
    EXPECT_EQ(m_settings.value(Settings::fileListViewMode), QStringLiteral("list"));

    const auto switched = m_analytics->eventsNamed(QStringLiteral("file_view_switched"));
    ASSERT_EQ(switched.size(), 1);
    EXPECT_EQ(switched[0].properties.value(QStringLiteral("previous_view")).toString(),
              QStringLiteral("table"));
    EXPECT_EQ(switched[0].properties.value(QStringLiteral("selected_view")).toString(),
              QStringLiteral("list"));
    EXPECT_EQ(switched[0].delivered.value(QStringLiteral("current_view")).toString(), QStringLiteral("list"))
        << "the new view is registered before the event";

    view.toolbar()->listModeAction()->trigger(); // Same mode: nothing new.
    EXPECT_EQ(eventCount(QStringLiteral("file_view_switched")), 1);

    // A new window reads the stored mode and registers it when shown.
    m_window.reset();
    // Set back to table so that the list value read below has to come from the new window
    // registering its mode. The reference view is dead from the reset on; use again from here.
    setAnalyticsCurrentView(QStringLiteral("table"));
    ContentView &again = window();
    EXPECT_EQ(again.viewMode(), FileListViewMode::list);
    EXPECT_EQ(currentAnalyticsView(), QStringLiteral("list"));
    EXPECT_FALSE(again.detailView()->isHidden());
}

TEST_F(ContentViewTest, EmptyStateOpensThePanelAndAddsTheFourSampleInvoices)
{
    ContentView &view = window();
    FileListView *pane = view.fileListView();
    EXPECT_EQ(pane->currentContent(), pane->emptyState());
    EXPECT_EQ(pane->emptyState()->openButton()->text(),
              QStringLiteral("Drag in PDFs or images here\nor click to select"));
    EXPECT_EQ(pane->emptyState()->sampleButton()->accessibleName(),
              QStringLiteral("Open four sample invoices"));
    for (const SampleInvoice &sample : SampleInvoice::defaultSamples())
        EXPECT_FALSE(EmptyStateView::loadSampleInvoiceThumbnail(sample.resourceName).isNull())
            << qPrintable(sample.resourceName);
    EXPECT_TRUE(EmptyStateView::loadSampleInvoiceThumbnail(QStringLiteral("Missing")).isNull());

    // The answer of the panel is set before the click, and the store is read once no answer is
    // pending, because the answer may arrive after the click has returned.
    m_dialogs->nextOpenPaths = {makeFile(QStringLiteral("picked.pdf"))};
    QTest::mouseClick(pane->emptyState()->openButton(), Qt::LeftButton);
    EXPECT_EQ(m_dialogs->openCount, 1);
    ASSERT_TRUE(waitFor([&] { return *m_dialogs->pendingAnswers == 0; }));
    ASSERT_EQ(m_store->items().size(), 1);
    m_store->clearList();
    EXPECT_EQ(pane->currentContent(), pane->emptyState())
        << "removing the last document shows the empty state again";

    // The names are read without a wait, so the samples have to be in the store when mouseClick
    // returns. The order counts as well, since QStringList compares element by element.
    QTest::mouseClick(pane->emptyState()->sampleButton(), Qt::LeftButton);
    QStringList names;
    for (const PDFRenameItem &item : m_store->items())
        names.append(item.originalName);
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("Scanned Document 0003.pdf"), QStringLiteral("My Scan 006.pdf"),
                           QStringLiteral("Untitled Scan 0012.pdf"), QStringLiteral("Document 0007.pdf")}));
    EXPECT_EQ(eventCount(QStringLiteral("sample_invoices_added")), 1);
    EXPECT_EQ(pane->currentContent(), pane->tableView());
}

// The window opens where it was only while that is fully on a screen; else centred on the screen.
TEST_F(ContentViewTest, ARememberedPlaceIsKeptOnlyWhileItIsFullyOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const struct
    {
        const char *name;
        // The second case starts 200 left of and 100 above the screen's last pixel, which leaves
        // 201 by 101 of its 300 by 200 pixels visible. The third starts 250 left of the edge and
        // keeps just its last 50 columns.
        QRect remembered;
        // QRect counts pixels: a width of 300 spans 0 to 299 and a height of 200 spans 0 to 199,
        // so the centre lies at (149, 99). Subtracting that from the screen's centre gives the top
        // left corner of a centred window.
        QPoint expected;
    } cases[] = {
        {"fully on the screen: kept", QRect(screen.topLeft() + QPoint(40, 30), QSize(300, 200)),
         screen.topLeft() + QPoint(40, 30)},
        {"partly below and right of the screen: centred",
         QRect(screen.bottomRight() - QPoint(200, 100), QSize(300, 200)), screen.center() - QPoint(149, 99)},
        {"partly left of the screen: centred", QRect(screen.topLeft() + QPoint(-250, 100), QSize(300, 200)),
         screen.center() - QPoint(149, 99)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // This widget is never shown. It turns the remembered rectangle into the bytes of
        // saveGeometry(), the format the setting holds.
        QWidget before;
        before.setGeometry(c.remembered);
        ASSERT_FALSE(m_settings.setValue(Settings::mainWindowGeometry, before.saveGeometry()).has_value());
        ContentView reopened(m_store.get(), m_settings, m_previews);
        EXPECT_EQ(reopened.pos(), c.expected);
        EXPECT_TRUE(screen.contains(reopened.frameGeometry()));
    }
}

TEST_F(ContentViewTest, OnlyTheToolbarShowsOrHidesTheInspector)
{
    ContentView &view = window();
    EXPECT_FALSE(view.isInspectorPresented()) << "every new window opens with the inspector hidden";
    EXPECT_FALSE(view.inspectorPanel()->isVisible());
    // Without features the dock has no close button and cannot be moved or floated, so the user
    // has no way to hide it past the toolbar action.
    EXPECT_EQ(view.inspectorPanel()->features(), QDockWidget::NoDockWidgetFeatures);
    QAction *inspector = view.toolbar()->inspectorAction();
    EXPECT_EQ(inspector->toolTip(), QStringLiteral("Show inspector"));
    inspector->trigger();
    EXPECT_TRUE(view.isInspectorPresented());
    EXPECT_TRUE(view.inspectorPanel()->isVisible());
    EXPECT_EQ(inspector->toolTip(), QStringLiteral("Hide inspector"));
    view.toolbar()->listModeAction()->trigger();
    EXPECT_TRUE(view.inspectorPanel()->isVisible()) << "switching modes keeps the inspector";
    inspector->trigger();
    EXPECT_FALSE(view.inspectorPanel()->isVisible());
}

// The share of the view's row `row` drawn in `color`.
double rowShareOf(QAbstractItemView &view, int row, const QColor &color)
{
    const QImage image = view.viewport()->grab().toImage();
    const QRect cell = view.visualRect(view.model()->index(row, 0));
    // The band runs over the full width since the cell of column 0 is just one part of a table
    // row, and it is clipped to the image. Pixels have to match exactly, so text and its smoothed
    // edges do not count: 6000 matching pixels in a band of 400 by 20 give 0.75.
    const QRect band = QRect(0, cell.top(), image.width(), cell.height()).intersected(image.rect());
    int count = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            count += image.pixelColor(x, y).rgb() == color.rgb() ? 1 : 0;
    // A row scrolled out of sight leaves an empty band and gives 0 instead of a division by zero.
    return band.isEmpty() ? 0 : double(count) / (double(band.width()) * band.height());
}

// The store holds the selection and the views follow it. A gesture that clears the row in the view
// therefore must not reach the store, and the view has to show the stored row again, in the
// selection model and on the screen.
TEST_F(ContentViewTest, TheViewsShowTheStoresSelectionWhateverDeselectsTheRow)
{
    ContentView &view = window();
    // The Ctrl+Space gesture needs keyboard focus, which a widget gets only in an active window.
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, DossioTest::resultWaitMs()));
    m_store->addFiles({makeFile(QStringLiteral("one.pdf")), makeFile(QStringLiteral("two.pdf"))});
    const QUuid two = m_store->items().at(1).id;
    // Under white text selectedRowColors keeps this dark blue as it is. A lighter highlight could
    // be replaced by another fill, and counting exact pixels would then miss a selected row.
    const QColor highlight(0x1d, 0x4f, 0x91);

    struct Gesture
    {
        const char *name;
        std::function<void(QAbstractItemView &, const QPoint &)> deselect;
    };
    const Gesture gestures[] = {
        {"Ctrl+click on the selected row",
         [](QAbstractItemView &rows, const QPoint &at) {
             QTest::mouseClick(rows.viewport(), Qt::LeftButton, Qt::ControlModifier, at);
         }},
        {"Ctrl+Space on the selected row",
         [](QAbstractItemView &rows, const QPoint &) {
             rows.setFocus();
             QTest::keyClick(&rows, Qt::Key_Space, Qt::ControlModifier);
         }},
    };
    for (const FileListViewMode mode : {FileListViewMode::list, FileListViewMode::table}) {
        view.setViewMode(mode);
        QAbstractItemView &rows = mode == FileListViewMode::list
                                      ? static_cast<QAbstractItemView &>(*view.fileListView()->listView())
                                      : *view.fileListView()->tableView();
        QPalette palette = rows.palette();
        palette.setColor(QPalette::Highlight, highlight);
        palette.setColor(QPalette::HighlightedText, Qt::white);
        rows.setPalette(palette);
        // "two.pdf" is the second row in store order and by name.
        const QPoint at = rows.visualRect(rows.model()->index(1, 0)).center();
        for (const Gesture &gesture : gestures) {
            SCOPED_TRACE(std::string(rawValue(mode).toStdString()) + ": " + gesture.name);
            // Row 0 is selected first so the click on row 1 is a real change, and the second
            // gesture starts from the same state as the first.
            m_store->setSelectedItemID(m_store->items().at(0).id);
            QTest::mouseClick(rows.viewport(), Qt::LeftButton, {}, at);
            ASSERT_EQ(m_store->selectedItemID(), two);
            ASSERT_GT(rowShareOf(rows, 1, highlight), 0.5) << "the clicked row is drawn selected";

            gesture.deselect(rows, at);
            EXPECT_EQ(m_store->selectedItemID(), two) << "the store keeps its selection";
            const QModelIndexList selected = rows.selectionModel()->selectedRows();
            EXPECT_EQ(selected.size(), 1) << "and the view shows it";
            EXPECT_TRUE(!selected.isEmpty() && selected.first().row() == 1);
            EXPECT_GT(rowShareOf(rows, 1, highlight), 0.5) << "drawn selected still";
            EXPECT_LT(rowShareOf(rows, 0, highlight), 0.1);
        }
    }
}

// The table sorts by name and counts digit runs by value, so "Scan 2" is row 0 there although it
// was added second. The list keeps store order and shows the same document as row 1.
TEST_F(ContentViewTest, SelectionIsSharedByListAndTable)
{
    ContentView &view = window();
    m_store->addFiles({makeFile(QStringLiteral("Scan 10.pdf")), makeFile(QStringLiteral("Scan 2.pdf"))});
    DocumentTableView *table = view.fileListView()->tableView();
    // Sorted by name: "Scan 2" first.
    table->selectRow(0);
    EXPECT_EQ(m_store->selectedItemID(), m_store->items().at(1).id);
    view.toolbar()->listModeAction()->trigger();
    DocumentListView *list = view.fileListView()->listView();
    ASSERT_EQ(list->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(list->selectionModel()->selectedRows().first().row(), 1);
    m_store->setSelectedItemID(QUuid::createUuid());
    EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty()) << "a stale id selects no row";
}

} // namespace
} // namespace DossioTest
