/*
 * Checks where new windows are put, first as pure arithmetic on rectangles and then with real
 * widgets. The arithmetic tests pass their own list of screens, so their expected frames do not
 * depend on the machine. The widget tests take the primary screen's free area and compute
 * positions from it. Across both, a remembered frame wins if it lies fully on one screen,
 * otherwise the window is centred over its anchor or on a screen and pushed inside.
 */
#include "ComponentsTestSupport.h"

#include "MainWindow/Bridges/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

using namespace ComponentsTest;

namespace {

// A 1400 x 900 screen under a 30-point top panel, and a 1920 x 1080 one to its right.
const QRect primary(0, 30, 1400, 870);
// The screens meet at x = 1400 but span different heights, y from 30 to 900 and from 0 to 1080, so
// the vertical limits depend on which screen is chosen.
const QRect second(1400, 0, 1920, 1080);

// An empty anchor means there is no main window, and an empty remembered frame means nothing was
// saved. The expected frame includes the size, since a window too large for its screen is shrunk.
struct PlacementCase
{
    const char *name;
    QSize frameSize;
    std::optional<QRect> anchor;
    std::optional<QRect> remembered;
    QRect expected;
};

TEST(WindowPlacementTest, NewWindowsGoOverTheMainWindowAndStayOnTheirScreen)
{
    const QSize settings(700, 540);
    // Centring comes first, then the push inside. With the anchor at (-300, 400) sized 1100 x 700,
    // x is -300 + 200 = -100 and y is 400 + 80 = 480; the screen allows x from 0 and y up to 900 -
    // 540 = 360, giving (0, 360). With the anchor at x = 1000, 400 pixels lie on the first screen
    // and 700 on the second, so the second is chosen and x = 1200 becomes 1400.
    const PlacementCase cases[] = {
        {"no main window: centred on the primary screen", settings, std::nullopt, std::nullopt,
         QRect(350, 195, 700, 540)},
        {"main window on the screen: centred over it", settings, QRect(100, 100, 1100, 700), std::nullopt,
         QRect(300, 180, 700, 540)},
        {"main window partly off the screen: the window stays inside the screen", settings,
         QRect(-300, 400, 1100, 700), std::nullopt, QRect(0, 360, 700, 540)},
        {"main window on the second screen: centred over it there", settings, QRect(1500, 100, 1100, 700),
         std::nullopt, QRect(1700, 180, 700, 540)},
        {"main window across two screens: on the one that shows most of it", settings,
         QRect(1000, 100, 1100, 700), std::nullopt, QRect(1400, 180, 700, 540)},
        {"main window at the bottom-left corner: pushed up and right into the screen", settings,
         QRect(-20, 500, 600, 415), std::nullopt, QRect(0, 360, 700, 540)},
        {"remembered fully on the screen: kept", settings, QRect(100, 100, 1100, 700),
         QRect(50, 60, 700, 540), QRect(50, 60, 700, 540)},
        {"remembered fully on the second screen: kept", settings, std::nullopt, QRect(2000, 300, 700, 540),
         QRect(2000, 300, 700, 540)},
        {"remembered exactly the screen's free area: kept", QSize(1400, 870), std::nullopt, primary, primary},
        {"remembered partly below the screen: centred over the main window", settings,
         QRect(100, 100, 1100, 700), QRect(200, 400, 700, 540), QRect(300, 180, 700, 540)},
        {"remembered partly under the panel, no main window: centred on that screen", settings, std::nullopt,
         QRect(200, 10, 700, 540), QRect(350, 195, 700, 540)},
        {"remembered across two screens, no main window: centred on the one that showed most", settings,
         std::nullopt, QRect(1300, 100, 700, 540), QRect(2010, 270, 700, 540)},
        {"remembered on a screen that is gone: centred on the primary screen", settings, std::nullopt,
         QRect(3500, 100, 700, 540), QRect(350, 195, 700, 540)},
        {"larger than its screen: made to fit it", QSize(1600, 1000), std::nullopt, std::nullopt, primary},
        {"Quick Look over a main window low on the screen: pushed up, its size kept", QSize(682, 845),
         QRect(100, 280, 1102, 725), std::nullopt, QRect(310, 55, 682, 845)},
    };
    for (const PlacementCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed =
            WindowPlacement::placedFrame(c.frameSize, {primary, second}, c.anchor, c.remembered);
        EXPECT_EQ(placed, c.expected);
        // Checked apart from the expected value, so a wrong number in the table that lies off the
        // screens fails too.
        EXPECT_TRUE(primary.contains(placed) || second.contains(placed)) << "fully on one screen";
    }
}

TEST(WindowPlacementTest, AShownWindowsRealFrameIsKeptFullyOnItsScreen)
{
    // Each inner pair is the frame before and after. There is no centring here: the frame moves
    // just as far as needed. A bottom edge at 70 + 845 = 915 passes 900 by 15, so y becomes 55. A
    // frame on no screen is pushed to the primary's nearest corner, 1400 - 300 = 1100 and 900 -
    // 200 = 700.
    const std::pair<const char *, std::pair<QRect, QRect>> cases[] = {
        {"15 px past the bottom: moved up, its size kept",
         {QRect(361, 70, 682, 845), QRect(361, 55, 682, 845)}},
        {"fully on the screen: left as it is", {QRect(50, 60, 700, 540), QRect(50, 60, 700, 540)}},
        {"under the top panel: moved down", {QRect(50, 10, 700, 540), QRect(50, 30, 700, 540)}},
        {"past the right edge of the second screen: moved left",
         {QRect(2900, 100, 700, 540), QRect(2620, 100, 700, 540)}},
        {"across two screens: into the one that shows most of it",
         {QRect(1300, 100, 700, 540), QRect(1400, 100, 700, 540)}},
        {"taller than its screen: made as tall as the screen",
         {QRect(100, 0, 700, 1000), QRect(100, 30, 700, 870)}},
        {"on no screen: onto the primary one", {QRect(5000, 5000, 300, 200), QRect(1100, 700, 300, 200)}},
    };
    for (const auto &[name, frames] : cases) {
        SCOPED_TRACE(name);
        const QRect kept = WindowPlacement::keptOnScreen(frames.first, {primary, second});
        EXPECT_EQ(kept, frames.second);
        EXPECT_TRUE(primary.contains(kept) || second.contains(kept)) << "fully on one screen";
    }
    // With an empty screen list there is nothing to fit into, so the frame comes back unchanged.
    EXPECT_EQ(WindowPlacement::keptOnScreen(QRect(5000, 0, 10, 10), {}), QRect(5000, 0, 10, 10))
        << "no screens";
}

TEST(WindowPlacementTest, ANewWindowShownPartlyOffItsScreenIsBroughtBackOnIt)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.resize(200, 100);
    WindowPlacement::placeNewWindow(&window, nullptr);
    // Where a window manager might put it after all: 15 px past the bottom of the screen.
    const QPoint pastTheBottom(screen.left() + 40, screen.bottom() - 100 + 16);
    window.move(pastTheBottom);
    window.show();
    EXPECT_TRUE(waitUntil([&] { return screen.contains(window.frameGeometry()); }))
        << window.frameGeometry().y();
    EXPECT_EQ(window.size(), QSize(200, 100)) << "moved, not made smaller";
    // The left edge is unchanged, so the correction is a shift upwards and not a new centring.
    EXPECT_EQ(window.frameGeometry().left(), pastTheBottom.x());

    // The correction belongs to the first showing. After a hide and a second show, the same
    // off-screen position has to stand even once the event loop has turned.
    window.hide();
    window.show();
    window.move(pastTheBottom);
    nextTurn();
    EXPECT_EQ(window.pos(), pastTheBottom) << "once shown and hidden, where the window goes is the user's";
}

TEST(WindowPlacementTest, WithoutScreensTheWindowStillCentresOverTheMainWindow)
{
    EXPECT_EQ(WindowPlacement::placedFrame(QSize(100, 50), {}, QRect(0, 0, 300, 200)),
              QRect(100, 75, 100, 50));
    // Without a screen or an anchor no position can be derived, so only the size is checked.
    EXPECT_EQ(WindowPlacement::placedFrame(QSize(100, 50), {}, std::nullopt).size(), QSize(100, 50));
}

TEST(WindowPlacementTest, TheRememberedFrameIsReadFromSavedGeometry)
{
    QWidget window;
    window.setGeometry(120, 140, 300, 200);
    const std::optional<QRect> frame = WindowPlacement::rememberedFrame(window.saveGeometry());
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(*frame, window.frameGeometry());
    // Empty or unreadable bytes yield no frame, so a caller falls back to placing the window as if
    // nothing had been saved.
    EXPECT_EQ(WindowPlacement::rememberedFrame(QByteArray()), std::nullopt);
    EXPECT_EQ(WindowPlacement::rememberedFrame(QByteArray("not a geometry at all")), std::nullopt);
}

TEST(WindowPlacementTest, AWindowIsPlacedOverAShownAnchorOnly)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget anchor;
    anchor.setGeometry(QRect(screen.topLeft() + QPoint(20, 10), QSize(300, 200)));
    QWidget window;
    window.resize(120, 80);

    // The anchor already has a geometry but is not shown, so the window goes to the screen's
    // centre. The same call after show() centres it over the anchor.
    WindowPlacement::placeNewWindow(&window, &anchor);
    EXPECT_EQ(window.frameGeometry().center(), screen.center()) << "a hidden anchor counts as none";

    anchor.show();
    ASSERT_TRUE(waitUntil([&] { return anchor.isVisible(); }));
    WindowPlacement::placeNewWindow(&window, &anchor);
    const QPoint offset = window.frameGeometry().center() - anchor.frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 4) << "centred over the shown anchor, frames reckoned";
    EXPECT_EQ(window.size(), QSize(120, 80));
}

TEST(WindowPlacementTest, ARememberedFrameOnTheScreenIsKeptWithTheWindowsSize)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.resize(200, 100);
    const QRect remembered(screen.topLeft() + QPoint(5, 7), QSize(200, 100));
    WindowPlacement::placeNewWindow(&window, nullptr, remembered);
    EXPECT_EQ(window.pos(), remembered.topLeft());
    EXPECT_EQ(window.size(), QSize(200, 100));

    QWidget large;
    large.resize(screen.width() + 300, 100);
    // The remembered frame starts 10 pixels left of the screen's last column and is 500 wide, so
    // most of it is off the screen and it is rejected. The window is also 300 wider than the
    // screen, so placing it anew has to shrink it.
    WindowPlacement::placeNewWindow(&large, nullptr, QRect(screen.right() - 10, screen.top(), 500, 100));
    EXPECT_LE(large.width(), screen.width());
    EXPECT_TRUE(screen.contains(large.frameGeometry())) << "partly off the screen: placed anew";
}

} // namespace
