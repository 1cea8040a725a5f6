// The document preview as the window shows it while the user steps through the list with the
// keyboard: three invoices of the same page size and a scan, in list mode (the pane beside the
// list) and in table mode with Quick Look open, which follows the table's selection. Every step
// must draw the document (text on its page) and fit it without sideways scrolling.

#include "ShellTestSupport.h"
#include "WindowDriver.h"

#include "TestEnvironment.h"

#include "App/DossioApp.h"

#include "Common/Settings.h"
#include "Documents/DocumentStore.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/DetailView.h"
#include "MainWindow/DocumentList/DocumentListView.h"
#include "MainWindow/DocumentList/DocumentTableView.h"
#include "MainWindow/DocumentList/FileListView.h"
#include "MainWindow/Previews/PDFPreviewView.h"
#include "MainWindow/Previews/QuickLookPreviewPresenter.h"
#include "MainWindow/Previews/QuickLookPreviewWindow.h"
#include "MainWindow/Previews/WidthFittingImageScrollView.h"
#include "MainWindow/Previews/WidthFittingPDFView.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QTest>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

using DossioTest::processingDeadlineMs;
using DossioTest::uiDeadlineMs;
using Kind = PDFRenameItem::ProcessingState::Kind;

// A one-page A4 invoice whose text a reader renders in black.
bool writeInvoice(const QString &path, const QString &vendor)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    QFont title = painter.font();
    title.setPointSize(28);
    painter.setFont(title);
    painter.drawText(QPointF(60, 120), vendor);
    QFont body = painter.font();
    body.setPointSize(14);
    painter.setFont(body);
    const QStringList lines{QStringLiteral("Rechnung Nr. 2024-117"), QStringLiteral("Datum: 15.03.2024"),
                            QStringLiteral("Beratung 3 h  450,00 EUR"),
                            QStringLiteral("MwSt 19 %  85,50 EUR"), QStringLiteral("Gesamt  535,50 EUR")};
    for (int line = 0; line < lines.size(); ++line)
        painter.drawText(QPointF(60, 200 + 30 * line), lines.at(line));
    return painter.end();
}

// A receipt scanned at 150 dpi: dark print on light paper.
bool writeScan(const QString &path)
{
    QImage scan(800, 1400, QImage::Format_RGB32);
    scan.fill(QColor(244, 242, 236));
    QPainter painter(&scan);
    QFont font = painter.font();
    font.setPixelSize(48);
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 20));
    painter.drawText(QPointF(60, 140), QStringLiteral("KAFFEEHAUS"));
    font.setPixelSize(30);
    painter.setFont(font);
    for (int line = 0; line < 12; ++line)
        painter.drawText(QPointF(60, 240 + 60 * line),
                         QStringLiteral("Melange  4,20   Line %1").arg(line + 1));
    painter.end();
    return scan.save(path, "JPEG", 90);
}

// Pixels of the grabbed widget inside `area` dark enough to be print.
int darkPixelsIn(QWidget &widget, const QRect &area)
{
    const QImage drawn = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect inside = area.intersected(drawn.rect());
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += qGray(drawn.pixel(x, y)) < 110 ? 1 : 0;
    return count;
}

// Enough print for a few words of text; a blank page has none.
constexpr int printPixels = 300;

// What the pane draws for the document at `path` now; empty when it shows something else.
QString drawnState(PDFPreviewView &preview, const QString &path, PDFRenameItem::FileKind kind)
{
    if (kind == PDFRenameItem::FileKind::pdf) {
        WidthFittingPDFView *view = preview.pdfView();
        if (view == nullptr || !view->isVisible() || view->loadedPath() != path || view->pageCount() < 1)
            return QStringLiteral("the PDF is not shown");
        const QRect page = view->pageRect(0).intersected(view->viewport()->rect());
        if (darkPixelsIn(*view->viewport(), page) < printPixels)
            return QStringLiteral("its page is blank");
        if (view->horizontalScrollBar()->maximum() > 0)
            return QStringLiteral("it scrolls sideways by %1 px").arg(view->horizontalScrollBar()->maximum());
        if (view->pageRect(0).right() >= view->viewport()->width())
            return QStringLiteral("its page reaches past the pane");
        return {};
    }
    WidthFittingImageScrollView *view = preview.imageView();
    if (view == nullptr || !view->isVisible() || view->imageURL() != path)
        return QStringLiteral("the scan is not shown");
    if (darkPixelsIn(*view->viewport(), view->viewport()->rect()) < printPixels)
        return QStringLiteral("the scan is blank");
    if (view->horizontalScrollBar()->maximum() > 0)
        return QStringLiteral("it scrolls sideways by %1 px").arg(view->horizontalScrollBar()->maximum());
    return {};
}

class PreviewSteppingTest : public DossioTest::ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        const QString folder = DossioTest::testRootPath() + QStringLiteral("/stepping");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString vendors[] = {QStringLiteral("Bergblick Beratung"), QStringLiteral("Kanzlei Nordlicht"),
                                   QStringLiteral("Druckerei Seeblick")};
        for (int i = 0; i < 3; ++i) {
            const QString path = folder + QStringLiteral("/invoice-%1.pdf").arg(i + 1);
            ASSERT_TRUE(writeInvoice(path, vendors[i]));
            m_files.append(path);
        }
        const QString scan = folder + QStringLiteral("/receipt.jpg");
        ASSERT_TRUE(writeScan(scan));
        m_files.append(scan);
    }

    void TearDown() override
    {
        app.reset();
        ShellTest::TearDown();
    }

    // A returning user's window in `mode`, with the four files read.
    void launchWithFilesRead(const QString &mode)
    {
        QSettings().setValue(Settings::hasCompletedOnboarding.name, true);
        QSettings().setValue(Settings::fileListViewMode.name, mode);
        app = std::make_unique<DossioApp>(applicationAnalytics());
        app->launch();
        ContentView &window = app->mainWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, uiDeadlineMs));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, uiDeadlineMs));
        app->store().addFiles(m_files);
        DocumentStore &store = app->store();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return store.items().size() == m_files.size() &&
                       std::all_of(
                           store.items().cbegin(), store.items().cend(), [](const PDFRenameItem &item) {
                               return item.extractedFields.has_value() && !item.state.is(Kind::processing) &&
                                      !item.state.is(Kind::queued);
                           });
            },
            processingDeadlineMs));
    }

    // Selects the first row with a click, then steps with the keys; after the click and each key
    // the preview shows the selected document, drawn and fitted.
    void stepThrough(QAbstractItemView &list, const std::function<PDFPreviewView *()> &preview,
                     DossioTest::ScreenshotSeries &shots)
    {
        // The main window is the active one, as for a user who clicks into it (a platform without
        // a window manager may have activated the Quick Look window on showing it).
        list.window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(list.window(), uiDeadlineMs));
        const QModelIndex first = list.model()->index(0, 0);
        list.scrollTo(first);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(first).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return list.hasFocus(); }, uiDeadlineMs));
        const std::pair<Qt::Key, const char *> steps[] = {
            {Qt::Key_unknown, "the click"}, {Qt::Key_Down, "Down"}, {Qt::Key_Down, "Down"},
            {Qt::Key_Down, "Down"},         {Qt::Key_Up, "Up"},     {Qt::Key_Up, "Up"}};
        int expectedRow = 0;
        QSet<QString> shown;
        for (const auto &[key, keyName] : steps) {
            if (key != Qt::Key_unknown) {
                // The keys go where a user's go: to the list, which has the focus.
                ASSERT_TRUE(list.hasFocus());
                QTest::keyClick(&list, key);
                expectedRow += key == Qt::Key_Down ? 1 : -1;
            }
            // Whatever order the view sorts the rows in, the key moved to the next row, and the
            // preview is to show the document selected there.
            ASSERT_EQ(list.currentIndex().row(), expectedRow) << keyName;
            const auto selected = app->store().selectedItem();
            ASSERT_TRUE(selected.has_value());
            shown.insert(selected->originalURL);
            const QString path = selected->fileURL;
            const PDFRenameItem::FileKind kind = selected->fileKind;
            QString state;
            const bool drawn = QTest::qWaitFor(
                [&] {
                    PDFPreviewView *pane = preview();
                    state = pane ? drawnState(*pane, path, kind) : QStringLiteral("no preview");
                    return state.isEmpty();
                },
                uiDeadlineMs);
            shots.take(QFileInfo(path).baseName());
            EXPECT_TRUE(drawn) << qPrintable(QFileInfo(path).fileName()) << " after " << keyName << ": "
                               << qPrintable(state);
        }
        EXPECT_EQ(shown, QSet<QString>(m_files.cbegin(), m_files.cend())) << "the keys reached every file";
    }

    std::unique_ptr<DossioApp> app;
    QStringList m_files;
};

TEST_F(PreviewSteppingTest, InListModeThePaneDrawsEveryDocumentTheKeysSelect)
{
    DossioTest::ScreenshotSeries shots(QStringLiteral("preview-list"));
    ASSERT_NO_FATAL_FAILURE(launchWithFilesRead(QStringLiteral("list")));
    ContentView &window = app->mainWindow();
    ASSERT_EQ(window.viewMode(), FileListViewMode::list);
    DocumentListView *list = window.fileListView()->listView();
    ASSERT_TRUE(list->isVisible());
    stepThrough(
        *list, [&] { return window.detailView()->preview(); }, shots);
}

TEST_F(PreviewSteppingTest, InTableModeQuickLookDrawsEveryDocumentTheKeysSelect)
{
    DossioTest::ScreenshotSeries shots(QStringLiteral("preview-table"));
    ASSERT_NO_FATAL_FAILURE(launchWithFilesRead(QStringLiteral("table")));
    ContentView &window = app->mainWindow();
    ASSERT_EQ(window.viewMode(), FileListViewMode::table);
    DocumentTableView *table = window.fileListView()->tableView();
    ASSERT_TRUE(table->isVisible());
    const QModelIndex first = table->model()->index(0, 0);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(first).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->hasFocus(); }, uiDeadlineMs));
    QTest::keyClick(table->viewport(), Qt::Key_Space);
    QuickLookPreviewPresenter &quickLook = app->quickLook();
    ASSERT_TRUE(QTest::qWaitFor([&] { return quickLook.isPreviewVisible(); }, uiDeadlineMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(quickLook.window(), uiDeadlineMs));
    stepThrough(
        *table, [&] { return quickLook.window() ? quickLook.window()->preview() : nullptr; }, shots);
}

} // namespace
