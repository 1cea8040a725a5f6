/*
 * Exercises the Quick Look preview, the window chrome setup and the table's double-click handling
 * with real widgets and files made for each test. Preview contents arrive after the call that asks
 * for them, so the Quick Look tests act, check the presenter's own state at once and then wait for
 * the view to catch up. The chrome tests turn the event loop by hand because settings are applied
 * in a queued pass. The double-click tests pair a store holding two finished documents with a
 * table that has its own model, so the clicked row and the store's selection can differ.
 */
#include "ComponentsTestSupport.h"
#include "PreviewPictureSupport.h"
#include "TestTime.h"

#include "Extraction/PreviewImageSource.h"
#include "MainWindow/Bridges/TableDoubleClickBridge.h"
#include "MainWindow/Bridges/WindowChromeConfigurator.h"
#include "MainWindow/CurrentDocument.h"
#include "MainWindow/Previews/PDFPreviewView.h"
#include "MainWindow/Previews/QuickLookPreviewPresenter.h"
#include "MainWindow/Previews/QuickLookPreviewWindow.h"
#include "MainWindow/Previews/WidthFittingImageScrollView.h"
#include "MainWindow/Previews/WidthFittingPDFView.h"
#include "MainWindow/Previews/ZoomableImageDocumentView.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolBar>

using namespace ComponentsTest;

namespace {

// ---- Quick Look

class QuickLookTest : public StoreTest
{
protected:
    void TearDown() override
    {
        // Members outlive TearDown, so without this reset the presenter and its window would still
        // exist while the store's fixture is being taken down.
        m_presenter.reset();
        StoreTest::TearDown();
    }
    QuickLookPreviewPresenter &presenter() { return *m_presenter; }

    // GoogleTest builds a new fixture object for each test, so each one starts with a presenter
    // that has not made its window yet.
    std::unique_ptr<QuickLookPreviewPresenter> m_presenter =
        std::make_unique<QuickLookPreviewPresenter>(inProcessImageSource());
};

// The window is made lazily: queries and a close must cope with its absence and must not create it
// as a side effect. The item count is 0 here and becomes 1 once a file has been asked for.
TEST_F(QuickLookTest, AskingOrClosingBeforeFirstUseMakesNoWindow)
{
    EXPECT_FALSE(presenter().isPreviewVisible());
    presenter().closePreview();
    EXPECT_EQ(presenter().window(), nullptr);
    EXPECT_EQ(presenter().numberOfPreviewItems(), 0);
    EXPECT_FALSE(presenter().previewItemAtIndex(0).has_value());
}

TEST_F(QuickLookTest, ThePresenterRules)
{
    const QString a = m_files.image(QStringLiteral("a.png"), QSize(80, 60));
    const QString b = m_files.image(QStringLiteral("b.png"), QSize(60, 80));
    struct Step
    {
        const char *name;
        std::function<void()> act;
        bool visible;
        QString shown;
    };
    // The steps run in order on one presenter, and each starts from the state the last one left,
    // so they cannot be reordered or run alone. Toggle looks at visibility before the file: with A
    // showing, toggling B just closes and the URL stays A; a second toggle of B then opens B.
    // Show, in contrast, switches the file in an open window.
    const Step steps[] = {
        {"toggle opens", [&] { presenter().togglePreview(a); }, true, a},
        {"toggle again closes", [&] { presenter().togglePreview(a); }, false, a},
        {"a third toggle opens on the same file", [&] { presenter().togglePreview(a); }, true, a},
        {"toggle with B while A shows closes, no switch", [&] { presenter().togglePreview(b); }, false, a},
        {"toggle on a hidden window shows the new file", [&] { presenter().togglePreview(b); }, true, b},
        {"show with A while B shows switches", [&] { presenter().showPreview(a); }, true, a},
        {"close keeps the file", [&] { presenter().closePreview(); }, false, a},
        {"show reopens", [&] { presenter().showPreview(b); }, true, b},
    };
    for (const Step &step : steps) {
        step.act();
        EXPECT_EQ(presenter().isPreviewVisible(), step.visible) << step.name;
        EXPECT_EQ(presenter().previewURL(), step.shown) << step.name;
        EXPECT_EQ(presenter().numberOfPreviewItems(), 1) << step.name;
        // Index 3 lies beyond the single item on purpose, because the presenter ignores the index
        // once it has a file.
        EXPECT_EQ(presenter().previewItemAtIndex(3), step.shown) << step.name << ": any index gives the file";
        ASSERT_NE(presenter().window(), nullptr);
        // The reader tells first that the file is an image; a closed window keeps what it showed.
        const PDFPreviewView *preview = presenter().window()->preview();
        // The image view may not exist until the file's kind is known, so the condition tests the
        // pointer before asking for its URL.
        EXPECT_TRUE(waitUntil([&] {
            return preview->imageView() && preview->imageView()->imageURL() == step.shown;
        })) << step.name;
    }
    EXPECT_TRUE(presenter().window()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(presenter().window()->windowFlags().testFlag(Qt::Tool));
}

TEST_F(QuickLookTest, WhatTheWindowSaysForAFileItDoesNotShow)
{
    using Content = PDFPreviewView::Content;
    const QString pdf = m_files.pdf(QStringLiteral("invoice.pdf"));
    // The PDF exists on disk but was not added to the store, which gives notRead. The other two
    // paths are only names in the fixture folder with no file behind them, which gives missing
    // whatever their extension.
    const std::pair<QString, Content> cases[] = {
        {pdf, Content::notRead},
        {m_files.path(QStringLiteral("gone.pdf")), Content::missing},
        {m_files.path(QStringLiteral("gone.png")), Content::missing},
    };
    for (const auto &[path, content] : cases) {
        presenter().showPreview(path);
        PDFPreviewView *preview = presenter().window()->preview();
        // What the window says comes once the reader has told what the file is.
        EXPECT_TRUE(waitUntil([&] { return preview->content() == content; })) << path.toStdString();
        EXPECT_EQ(preview->content(), content)
            << path.toStdString() << ": a PDF the store did not read is not opened";
        EXPECT_EQ(preview->messageText(), PDFPreviewView::textFor(content)) << path.toStdString();
        // Two outcomes are accepted: no PDF view was made, or one exists and has loaded nothing.
        EXPECT_TRUE(!preview->pdfView() || preview->pdfView()->loadCount() == 0) << path.toStdString();
    }
}

// Counts what brings the window forward: showing it and raising it.
class ForwardCounter final : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::ZOrderChange)
            ++count;
        // Returning false passes the event on, so the window behaves as it would without the
        // counter.
        return false;
    }
    int count = 0;
};

TEST_F(QuickLookTest, FollowsItsDocumentThroughTheStoreWithoutComingForward)
{
    const QString pdf = m_files.pdf(QStringLiteral("invoice.pdf"));
    CurrentDocument current(m_store.get());
    presenter().setCurrentDocument(&current);
    m_store->addFiles({pdf});
    // No immediate answer is set at this point, so the extraction stays open and the count holds
    // at 1 until release() is called below. That makes the "not read yet" state observable.
    ASSERT_TRUE(waitUntil([&] { return m_store->activeProcessingCount() == 1; }));
    presenter().showPreview(pdf);
    PDFPreviewView *preview = presenter().window()->preview();
    EXPECT_FALSE(preview->isShowingBadge());
    EXPECT_TRUE(waitUntil([&] {
        return preview->messageText() == PDFPreviewView::textFor(PDFPreviewView::Content::notReadYet);
    })) << "once the reader told it is a PDF";

    ForwardCounter forward;
    // Installed after the first showPreview, so that opening is not counted and the count starts
    // from 0.
    presenter().window()->installEventFilter(&forward);
    // Looks up the PDF view on each call, since it may be made only after the reading ends; until
    // then the path is empty.
    const auto loaded = [&] { return preview->pdfView() ? preview->pdfView()->loadedPath() : QString(); };
    m_service->release(pdf, suggestion());
    EXPECT_TRUE(waitUntil([&] { return loaded() == pdf; })) << "opened once its reading finished";

    // From here extractions end at once, so adding the second file and editing a field are plain
    // store changes that leave the previewed file where it is.
    m_service->setImmediate([](const QString &) { return suggestion(); });
    m_store->addFiles({m_files.image(QStringLiteral("other.png"), QSize(60, 80))});
    ASSERT_TRUE(waitUntil([&] { return !m_store->isProcessing(); }));
    const QUuid id = m_store->items().at(0).id;
    m_store->updateField(id, RenameFieldKey::merchant(), QStringLiteral("Huber"));
    // Gives any queued reaction to those changes time to run; without it the load count of 1 could
    // pass merely because a reload was still pending.
    nextTurn();
    EXPECT_EQ(loaded(), pdf);
    EXPECT_EQ(preview->pdfView()->loadCount(), 1);

    m_store->renameSingleItem(id);
    const QString renamed = m_store->items().at(0).fileURL;
    ASSERT_NE(renamed, pdf);
    // The presenter's URL has to follow the rename directly, while the view loads the file from
    // its new path later and is therefore waited for.
    EXPECT_EQ(presenter().previewURL(), renamed) << "a renamed document is followed to its new place";
    EXPECT_TRUE(waitUntil([&] { return loaded() == renamed; }));
    EXPECT_EQ(presenter().window()->windowTitle(), QFileInfo(renamed).fileName());
    EXPECT_TRUE(presenter().isPreviewVisible());
    EXPECT_EQ(forward.count, 0) << "changes of the store neither show nor raise the window";

    presenter().showPreview(renamed);
    EXPECT_GT(forward.count, 0) << "asking to show it does";
}

TEST_F(QuickLookTest, TheWindowOpensOverTheActiveWindowOnItsScreenAndLeavesItTheFocus)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget main;
    main.setGeometry(QRect(screen.topLeft() + QPoint(150, 120), QSize(400, 300)));
    main.show();
    QApplication::setActiveWindow(&main);
    // The main window must be active before the preview is asked for: the preview is centred over
    // the active window, and the focus check at the end compares against it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main, DossioTest::resultWaitMs()));

    presenter().showPreview(m_files.image(QStringLiteral("a.png"), QSize(80, 60)));
    QWidget *window = presenter().window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(screen.contains(window->frameGeometry())) << "not in a corner beyond the screen";
    // Only the horizontal centres are compared, within 4 pixels, so a vertical shift that keeps
    // the frame on the screen does not fail the test.
    EXPECT_LE(std::abs(window->frameGeometry().center().x() - main.frameGeometry().center().x()), 4)
        << "centred over the window it was asked for from";
    EXPECT_EQ(QApplication::activeWindow(), &main) << "Quick Look takes no focus";
}

TEST_F(QuickLookTest, ANewFileLeavesNothingOfTheLastOnScreenAndAClosedWindowReadsNothing)
{
    const QString a = m_files.image(QStringLiteral("a.png"), QSize(80, 60));
    // The file holds PNG data despite its name, as image() writes PNG by default. The colours
    // searched for below come from the held reader's pictures; the file itself is white with a
    // green mark.
    const QString b = m_files.image(QStringLiteral("IMG_0004.HEIC"), QSize(60, 80));
    const auto reader = std::make_shared<HeldPictureReader>();
    reader->setPicture(a, QColor(200, 20, 20));
    reader->setPicture(b, QColor(20, 20, 200));
    // Replaces the fixture's presenter with one whose reads the test can hold, so the moments
    // between two pictures can be inspected.
    m_presenter = std::make_unique<QuickLookPreviewPresenter>(std::make_shared<PreviewImageSource>(reader));
    presenter().showPreview(a);
    PDFPreviewView *preview = presenter().window()->preview();
    ASSERT_TRUE(
        waitUntil([&] { return preview->imageView() && preview->imageView()->imageView()->hasImage(); }));
    WidthFittingImageScrollView *images = preview->imageView();
    ASSERT_GT(pixelsOf(*presenter().window(), QColor(200, 20, 20)), 0);

    // The hold must come before showPreview, or the read could finish before the test looks.
    // Waiting for isReading(b) then places the pixel check exactly between the request for B and
    // its picture.
    reader->hold(b);
    presenter().showPreview(b);
    ASSERT_TRUE(waitUntil([&] { return reader->isReading(b); }));
    EXPECT_EQ(pixelsOf(*presenter().window(), QColor(200, 20, 20)), 0) << "nothing of the last file is drawn";
    reader->release(b);
    ASSERT_TRUE(waitUntil([&] { return images->imageURL() == b && images->imageView()->hasImage(); }));
    EXPECT_GT(pixelsOf(*presenter().window(), QColor(20, 20, 200)), 0);

    reader->hold(a);
    presenter().showPreview(a);
    // A read has to be under way before the close, otherwise there would be nothing to cancel and
    // the count of 1 would not be reached.
    ASSERT_TRUE(waitUntil([&] { return reader->isReading(a); }));
    presenter().closePreview();
    EXPECT_TRUE(waitUntil([&] { return reader->canceledReads() == 1; })) << "a closed window reads nothing";
    reader->release(a);
    presenter().showPreview(a);
    EXPECT_TRUE(waitUntil([&] { return images->imageURL() == a && images->imageView()->hasImage(); }))
        << "shown again, read again";
}

// Both keys are tried on the same window, so the second round also shows that it can be reopened
// after a close by key.
TEST_F(QuickLookTest, SpaceOrEscapeInTheWindowClosesIt)
{
    const QString a = m_files.image(QStringLiteral("a.png"), QSize(80, 60));
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Escape}) {
        presenter().showPreview(a);
        QTest::keyClick(presenter().window(), key);
        EXPECT_FALSE(presenter().isPreviewVisible());
    }
}

// ---- Window chrome

bool hasCloseButton(const QWidget &window)
{
    // Qt gives a window its default buttons, close included, unless CustomizeWindowHint is set.
    // With that hint the button is there only if it is asked for by its own flag.
    return window.windowFlags().testFlag(Qt::WindowCloseButtonHint) ||
           !window.windowFlags().testFlag(Qt::CustomizeWindowHint);
}

TEST(WindowChromeConfiguratorTest, StylesSetTheirChromeOnALaterTurnAndNeverUndo)
{
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Dossio Onboarding"));
    QToolBar *tools = window.addToolBar(QStringLiteral("tools"));
    window.show();
    WindowChromeConfigurator chrome(WindowChromeConfigurator::Style::video);
    // Attaching only queues the pass, so the checks right below still see the untouched window: no
    // dragging by the background and the tool bar at the top.
    chrome.attachToWindow(&window);
    EXPECT_FALSE(chrome.dragsByBackground()) << "nothing before the next turn";
    EXPECT_EQ(window.toolBarArea(tools), Qt::TopToolBarArea);
    nextTurn();
    EXPECT_TRUE(chrome.dragsByBackground());
    EXPECT_TRUE(tools->isHidden());
    EXPECT_EQ(window.toolBarArea(tools), Qt::NoToolBarArea);

    // The same configurator goes through the other styles without being reset. What the video
    // style set, the hidden tool bar and dragging by the background, has to survive both changes.
    for (const auto style :
         {WindowChromeConfigurator::Style::onboarding, WindowChromeConfigurator::Style::main}) {
        chrome.setStyle(style);
        nextTurn();
        // Window lists name the window by its title, and closing is how a user leaves it.
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Dossio Onboarding"));
        EXPECT_TRUE(hasCloseButton(window));
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(chrome.dragsByBackground()) << "settings of the old style stay";
    }
    EXPECT_EQ(window.toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_TRUE(tools->isHidden());
}

TEST(WindowChromeConfiguratorTest, APassWithoutAWindowChangesNothing)
{
    auto chrome = std::make_unique<WindowChromeConfigurator>(WindowChromeConfigurator::Style::onboarding);
    chrome->scheduleApply();
    nextTurn();
    EXPECT_FALSE(chrome->dragsByBackground());
    QMainWindow window;
    QToolBar *tools = window.addToolBar(QStringLiteral("tools"));
    chrome->attachToWindow(&window);
    // The pass is still queued when the configurator is destroyed. It must then do nothing, which
    // shows in the tool bar keeping its top area after the turn.
    chrome.reset();
    nextTurn();
    EXPECT_EQ(window.toolBarArea(tools), Qt::TopToolBarArea) << "a pass queued for a released configurator";
}

// ---- Table double-click

class TableDoubleClickTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // The base SetUp has to come first, because addReady works on the store and its service.
        addReady({m_files.pdf(QStringLiteral("a.pdf")), m_files.pdf(QStringLiteral("b.pdf"))});
        m_model.setRowCount(2);
        m_model.setColumnCount(2);
        m_table.setModel(&m_model);
        m_table.resize(400, 300);
        m_table.show();
        // Row rectangles and mouse events need a laid out, exposed table, so no test body starts
        // before this.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_table, DossioTest::resultWaitMs()));
    }

    void doubleClick(const QPoint &point, QWidget *target = nullptr)
    {
        // An item view receives its mouse events on the viewport, so that is the default target;
        // the header test passes the header's own viewport instead.
        QWidget *widget = target ? target : m_table.viewport();
        QTest::mouseClick(widget, Qt::LeftButton, {}, point);
        QTest::mouseDClick(widget, Qt::LeftButton, {}, point);
    }

    QStandardItemModel m_model;
    QTableView m_table;
};

TEST_F(TableDoubleClickTest, RowsOpenTheSelectedDocumentEmptySpaceAndHeadersDoNot)
{
    QStringList opened;
    auto handler = [&](const PDFRenameItem &item) { opened.append(item.originalName); };
    TableDoubleClickBridge bridge(&m_table, m_store.get(), handler);
    for (int i = 0; i < 5; ++i)
        bridge.attachToView(&m_table);

    // Item 1 is selected while row 0 is clicked. The result "b.pdf" shows that the handler gets
    // the store's selected item and not the document matching the clicked row.
    m_store->setSelectedItemID(m_store->items().at(1).id);
    doubleClick(m_table.visualRect(m_model.index(0, 0)).center());
    EXPECT_EQ(opened, (QStringList{QStringLiteral("b.pdf")}))
        << "once per double-click, however often attached";

    // Two rows do not fill a table 300 pixels high, so a point 5 pixels above the viewport's
    // bottom lies below the last row.
    doubleClick(QPoint(10, m_table.viewport()->height() - 5));
    doubleClick(QPoint(10, m_table.horizontalHeader()->height() / 2), m_table.horizontalHeader()->viewport());
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(TableDoubleClickTest, AnotherViewMovesTheBridgeAndDestroyingItDetaches)
{
    int calls = 0;
    QTableView other;
    other.setModel(&m_model);
    auto bridge = std::make_unique<TableDoubleClickBridge>(&m_table, m_store.get(),
                                                           [&](const PDFRenameItem &) { ++calls; });
    // After the move the old table must be silent, and moving back must connect it just once:
    // calls goes from 0 to 1, then stays at 1 after the bridge is destroyed.
    bridge->attachToView(&other);
    EXPECT_EQ(bridge->view(), &other);
    doubleClick(m_table.visualRect(m_model.index(0, 0)).center());
    EXPECT_EQ(calls, 0);
    bridge->attachToView(&m_table);
    doubleClick(m_table.visualRect(m_model.index(0, 0)).center());
    EXPECT_EQ(calls, 1);
    bridge.reset();
    doubleClick(m_table.visualRect(m_model.index(0, 0)).center());
    EXPECT_EQ(calls, 1);
}

} // namespace
