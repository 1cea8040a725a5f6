/*
 * Checks the toolbar at three levels: static functions of the rename button on hand-built item
 * lists, a whole toolbar over the fixture's store, and the pixels of rendered symbols. The toolbar
 * tests build the actions and toolbar straight on the store, without opening the main window. One
 * of them drives a file through its life: added, answered by the scripted service, renamed,
 * cleared. Checks that directly follow a store call expect the toolbar to have updated within that
 * call; only the service's answer is waited for.
 */
#include "MainWindowFixture.h"

#include "MainWindow/MainWindowActions.h"
#include "MainWindow/MainWindowToolbar.h"
#include "MainWindow/RenameAllProgressButton.h"
#include "MainWindow/SymbolIcons.h"

#include <QSignalSpy>

namespace DossioTest {
namespace {

using State = PDFRenameItem::ProcessingState;

using ToolbarTest = MainWindowTest;

TEST(RenameAllButton, TitleProgressAndFillFollowTheStates)
{
    // The items differ in nothing but their state, so a changed result can only come from the
    // states.
    const auto items = [](QList<State> states) {
        QList<PDFRenameItem> list;
        for (const State &state : states) {
            PDFRenameItem item =
                PDFRenameItem::makeNew(QStringLiteral("/docs/x"), PDFRenameItem::FileKind::pdf);
            item.state = state;
            list.append(item);
        }
        return list;
    };
    EXPECT_EQ(RenameAllProgressButton::title(0), QStringLiteral("Rename 0 Files"));
    EXPECT_EQ(RenameAllProgressButton::title(1), QStringLiteral("Rename 1 File"));
    EXPECT_EQ(RenameAllProgressButton::title(12), QStringLiteral("Rename 12 Files"));

    const auto four =
        items({State::ready(), State::failed(QStringLiteral("x")), State::queued(), State::processing()});
    // Only the ready item counts; failed, queued and processing ones do not.
    EXPECT_EQ(RenameAllProgressButton::renamableItemCount(four), 1);
    // Progress is the share of items that are no longer waiting or being read. A failed item
    // counts as finished, so ready and failed make 2 of 4, or 0.5.
    EXPECT_DOUBLE_EQ(RenameAllProgressButton::renameProgress(four), 0.5);
    EXPECT_FALSE(RenameAllProgressButton::usesFilledTextColor(true, 0.5));
    // An empty list has to give 0 rather than divide zero by zero.
    EXPECT_DOUBLE_EQ(RenameAllProgressButton::renameProgress({}), 0);

    auto eight = items({State::ready(), State::renamed(), State::renamed(), State::renamed(),
                        State::renamed(), State::renamed(), State::renamed(), State::queued()});
    // One ready and six renamed items are finished and one is queued: 7 / 8 = 0.875. Renamed items
    // stay in the sum, so renaming does not move the bar backwards.
    EXPECT_DOUBLE_EQ(RenameAllProgressButton::renameProgress(eight), 0.875);
    // Together with the 0.5 case above, this places the colour switch somewhere above 0.5 and no
    // later than 0.875.
    EXPECT_TRUE(RenameAllProgressButton::usesFilledTextColor(true, 0.875));
    EXPECT_FALSE(RenameAllProgressButton::usesFilledTextColor(false, 0.875)) << "no fill, no colour change";

    // Item 0 is the only ready one in this list, so blanking its name takes the count to zero.
    eight[0].editableBaseName = QStringLiteral("   ");
    EXPECT_EQ(RenameAllProgressButton::renamableItemCount(eight), 0) << "a blank name is not counted";

    // The fill's trailing edge is straight until it is complete.
    const QRectF rect(0, 0, 100, 20);
    const QPainterPath partial = RenameAllProgressButton::progressFillPath(rect, 10, false);
    const QPainterPath full = RenameAllProgressButton::progressFillPath(rect, 10, true);
    // With radius 10 the rounded corner's centre is (90, 10). The probe point lies about 13.4 away
    // from it, outside the arc, so only a straight edge can contain it.
    EXPECT_TRUE(partial.contains(QPointF(99.5, 0.5)));
    EXPECT_FALSE(full.contains(QPointF(99.5, 0.5)));
    EXPECT_FALSE(partial.contains(QPointF(0.5, 0.5))) << "the leading corners are always rounded";
}

TEST_F(ToolbarTest, ToolbarFollowsTheStore)
{
    // The toolbar is handed the actions object, so that one is declared first and destroyed last.
    MainWindowActions commands(m_store.get());
    MainWindowToolbar toolbar(m_store.get(), commands);
    RenameAllProgressButton *renameAll = toolbar.renameAllButton();
    EXPECT_EQ(renameAll->text(), QStringLiteral("Rename 0 Files"));
    EXPECT_FALSE(renameAll->isEnabled());
    EXPECT_FALSE(renameAll->showsProgressFill());
    EXPECT_FALSE(toolbar.exportCSVAction()->isEnabled());
    EXPECT_FALSE(toolbar.cancelOrClearAction()->isEnabled());
    EXPECT_EQ(toolbar.cancelOrClearAction()->text(), QStringLiteral("Clear List"));

    m_store->addFiles({makeFile(QStringLiteral("a.pdf"))});
    // The scripted service holds the file until it is released below, so the batch is still
    // running and the same action now offers to cancel.
    EXPECT_EQ(toolbar.cancelOrClearAction()->text(), QStringLiteral("Cancel Processing"));
    EXPECT_EQ(toolbar.cancelOrClearAction()->toolTip(), QStringLiteral("Cancel current batch"));
    EXPECT_FALSE(renameAll->isEnabled());
    m_service->release(m_store->items().at(0).fileURL, suggestion(QStringLiteral("Shop")));
    // The answer arrives through the event loop, so the ready state has to be waited for before
    // the button is checked.
    ASSERT_TRUE(waitFor([&] { return m_store->items().at(0).state.is(State::Kind::ready); }));
    EXPECT_EQ(renameAll->text(), QStringLiteral("Rename 1 File"));
    EXPECT_TRUE(renameAll->isEnabled());
    EXPECT_TRUE(renameAll->showsProgressFill());
    // The one item of the list is finished, 1 / 1, although it has not been renamed yet.
    EXPECT_DOUBLE_EQ(renameAll->progress(), 1.0);
    EXPECT_TRUE(toolbar.exportCSVAction()->isEnabled());

    // The rename completes within the click, which is why the next line checks the state without
    // waiting.
    renameAll->click();
    EXPECT_TRUE(m_store->items().at(0).state.is(State::Kind::renamed));
    EXPECT_EQ(renameAll->text(), QStringLiteral("Rename 0 Files"));
    EXPECT_FALSE(renameAll->showsProgressFill()) << "nothing left to rename: no fill although progress is 1";

    // Nothing is being processed any more, so the action clears the list this time instead of
    // cancelling.
    toolbar.cancelOrClearAction()->trigger();
    EXPECT_TRUE(m_store->items().isEmpty());
    EXPECT_FALSE(toolbar.cancelOrClearAction()->isEnabled());

    // Without a form address "Feedback" could never act: it is hidden and sends nothing.
    QList<QUrl> opened;
    toolbar.setOpenURLHandler([&](const QUrl &url) { opened.append(url); });
    EXPECT_FALSE(toolbar.feedbackAction()->isVisible());
    toolbar.feedbackAction()->trigger();
    EXPECT_EQ(eventCount(QStringLiteral("feedback_form_opened")), 0);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ToolbarTest, FeedbackOpensTheConfiguredFormOnly)
{
    struct Case
    {
        const char *address;
        bool shown;
    };
    // Only http and https addresses count as a form, a local one with a port included. A blank
    // value and other schemes hide the action.
    const QList<Case> cases = {{"https://forms.example/dossio", true},
                               {"http://127.0.0.1:8080/form", true},
                               {"   ", false},
                               {"ftp://forms.example/dossio", false},
                               {"file:///etc/passwd", false}};
    // The variable belongs to the whole process, so it is removed on leaving the test; otherwise
    // later tests would see the last case's address.
    const auto restore = qScopeGuard([] { qunsetenv("DOSSIO_FEEDBACK_FORM_URL"); });
    for (const Case &test : cases) {
        SCOPED_TRACE(test.address);
        // Set before the actions and toolbar are built, so that even a value read during
        // construction is this case's own.
        qputenv("DOSSIO_FEEDBACK_FORM_URL", test.address);
        MainWindowActions commands(m_store.get());
        MainWindowToolbar toolbar(m_store.get(), commands);
        QList<QUrl> opened;
        toolbar.setOpenURLHandler([&](const QUrl &url) { opened.append(url); });
        // The fixture's analytics keep the events of earlier cases: the third case already starts
        // at 2. Only the difference belongs to this one.
        const int eventsBefore = eventCount(QStringLiteral("feedback_form_opened"));
        EXPECT_EQ(toolbar.feedbackAction()->isVisible(), test.shown);
        toolbar.feedbackAction()->trigger();
        EXPECT_EQ(eventCount(QStringLiteral("feedback_form_opened")) - eventsBefore, test.shown ? 1 : 0);
        EXPECT_EQ(opened, test.shown ? QList<QUrl>{QUrl(QString::fromLatin1(test.address))} : QList<QUrl>{});
    }
}

TEST_F(ToolbarTest, ToolbarButtonsEachHaveTheirOwnSymbolAndHelp)
{
    MainWindowActions commands(m_store.get());
    MainWindowToolbar toolbar(m_store.get(), commands);
    const QList<QAction *> buttons = {toolbar.addFilesAction(),      toolbar.exportCSVAction(),
                                      toolbar.listModeAction(),      toolbar.tableModeAction(),
                                      toolbar.cancelOrClearAction(), toolbar.feedbackAction(),
                                      toolbar.inspectorAction()};
    QSet<QString> helps;
    for (QAction *button : buttons) {
        SCOPED_TRACE(qPrintable(button->text()));
        // Looked up before it is inserted, or every button would collide with itself.
        EXPECT_FALSE(helps.contains(button->toolTip())) << "help text shared with another button";
        helps.insert(button->toolTip());
    }
    // QIcon has no equality operator, so both icons are rendered at the same size and compared as
    // images.
    const auto pixels = [](QAction *action) { return action->icon().pixmap(QSize(18, 18)).toImage(); };
    EXPECT_NE(pixels(toolbar.exportCSVAction()), pixels(toolbar.tableModeAction()))
        << "Export CSV must not look like the table view's button";
    EXPECT_EQ(toolbar.listModeAction()->toolTip(), QStringLiteral("Switch file view to list"));
    EXPECT_EQ(toolbar.tableModeAction()->toolTip(), QStringLiteral("Switch file view to table"));
}

TEST(SymbolImages, EveryNamedSymbolHasAnImageOfOurOwn)
{
    for (const QString &name : SymbolIcons::symbolNames()) {
        SCOPED_TRACE(qPrintable(name));
        const QPixmap pixmap = SymbolIcons::ownPixmap(name, Qt::black, QSize(16, 16));
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_FALSE(SymbolIcons::icon(name, Qt::black).isNull());
    }
    // An unknown name gives a null pixmap, which shows that the null check in the loop can tell a
    // missing symbol.
    EXPECT_TRUE(SymbolIcons::ownPixmap(QStringLiteral("no.such.symbol"), Qt::black, QSize(16, 16)).isNull());
}

// Every window draws its symbols through the one tint: dark ink takes the colour and its alpha, the
// white mark inside a filled shape is cut out rather than filled along with it.
TEST(SymbolImages, TheTintColoursTheInkAndCutsOutTheWhiteMarks)
{
    // Three different channel values reveal swapped colours, and the half-transparent alpha
    // reveals ink drawn opaque.
    const QColor tint(200, 40, 0, 128);
    const QImage image =
        SymbolIcons::ownPixmap(QStringLiteral("checkmark.circle.fill"), tint, QSize(24, 24)).toImage();
    // The fixed coordinates probed below hold only for an image of exactly this size.
    ASSERT_EQ(image.size(), QSize(24, 24));
    int offColour = 0;
    int tooOpaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The comparison adds 0 or 1. One step of rounding is allowed: alpha 129 passes, 130
            // is counted.
            tooOpaque += pixel.alpha() > tint.alpha() + 1;
            // Faint edge pixels lose colour precision to premultiplied storage.
            if (pixel.alpha() >= 64)
                offColour += std::abs(pixel.red() - tint.red()) > 3 ||
                             std::abs(pixel.green() - tint.green()) > 3 ||
                             std::abs(pixel.blue() - tint.blue()) > 3;
        }
    EXPECT_EQ(offColour, 0) << "ink in another colour than the tint";
    EXPECT_EQ(tooOpaque, 0) << "ink more opaque than the tint";
    EXPECT_NEAR(image.pixelColor(12, 5).alpha(), tint.alpha(), 2) << "inside the circle";
    EXPECT_LT(image.pixelColor(10, 14).alpha(), 16) << "on the check mark";
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "outside the circle";
}

// A selected row draws its symbols in the selection's text colour: the processing symbol shares the
// selection's own colour and would vanish into it.
TEST(SymbolImages, SelectedStatusSymbolsTakeTheSelectionsTextColour)
{
    const QIcon icon =
        SymbolIcons::ownIcon(QStringLiteral("arrow.triangle.2.circlepath"), Qt::blue, Qt::white);
    // Skips pixels with an alpha of 200 or less, so blended edges do not decide the result. Pure
    // blue has a qGray of 255 * 5 / 32 = 39 and white has 255, well to either side of the limits
    // below.
    const auto darkestPixel = [](const QImage &image) {
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 200)
                    darkest = std::min(darkest, qGray(image.pixel(x, y)));
        return darkest;
    };
    const QImage normal = icon.pixmap(QSize(16, 16), QIcon::Normal).toImage();
    const QImage selected = icon.pixmap(QSize(16, 16), QIcon::Selected).toImage();
    EXPECT_LT(darkestPixel(normal), 128);
    EXPECT_GT(darkestPixel(selected), 180);
}

} // namespace
} // namespace DossioTest
