/*
 * Tests the getting started video and the onboarding window that contains it, through real widgets
 * and the environment variable that names the video. The address alone decides whether a player is
 * made. The window tests build an OnboardingState first and hand it to the window, then drive
 * either side and check the other: advancing the state changes the page, and a click or key press
 * changes the state. Layout and animation finish later, so those checks wait up to five seconds.
 */
#include "ShellTestSupport.h"

#include "GettingStartedVideo.h"
#include "OnboardingPrimaryButton.h"
#include "OnboardingState.h"
#include "OnboardingViews.h"
#include "OnboardingWindow.h"

#include <QMediaPlayer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// Debian's GStreamer backend needs plugin packages the build machines lack; the FFmpeg backend
// of the same Qt package needs none. Chosen before the first player exists.
const bool mediaBackendChosen = [] {
    // A backend already named in the environment wins, so a run can choose another one from
    // outside.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    return true;
}();

using ShellTest = DossioTest::ShellTest;

TEST_F(ShellTest, VideoAddressDecidesTheVideo)
{
    // Holds only if no address is set when the test starts. The variable is read again on each
    // call, so the later qputenv calls change the answer.
    EXPECT_FALSE(hasGettingStartedVideo());
    EXPECT_EQ(makeGettingStartedPlayer(nullptr), nullptr);
    qputenv("DOSSIO_VIDEO_URL", "not a url");
    EXPECT_FALSE(hasGettingStartedVideo());
    qputenv("DOSSIO_VIDEO_URL", "https://videos.example.com/start.mp4");
    EXPECT_TRUE(hasGettingStartedVideo());
    // Made without a parent, so the unique_ptr is the sole owner.
    std::unique_ptr<QMediaPlayer> player(makeGettingStartedPlayer(nullptr));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->source(), QUrl(QStringLiteral("https://videos.example.com/start.mp4")));
    EXPECT_NE(player->audioOutput(), nullptr);
}

TEST_F(ShellTest, VideoStepFillsTheWindowWithA16By9Video)
{
    OnboardingState state([] { return false; }, [] { return true; });
    OnboardingWindow window(state);
    window.show();
    // The first advance goes from recap to download, the second from download to video.
    state.advance();
    state.advance();
    ASSERT_EQ(state.currentStep(), OnboardingState::Step::video);
    GettingStartedVideoView *video = window.container()->videoStep();
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(window.container()->currentPage(), static_cast<QWidget *>(video));
    ASSERT_TRUE(QTest::qWaitFor([&] { return video->width() == 920; }, 5000));
    // 920 * 9 / 16 = 517.5, but widget heights are whole pixels, so 517 and 518 both pass.
    EXPECT_NEAR(video->panel()->height(), 517.5, 1.0);
    // No address: the placeholder instead of a player.
    EXPECT_TRUE(video->panel()->showsPlaceholder());
    auto *back = video->findChild<QToolButton *>(QStringLiteral("back"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->pos(), QPoint(40, 72));
    back->click();
    EXPECT_EQ(state.currentStep(), OnboardingState::Step::download);
    EXPECT_EQ(window.container()->videoStep(), nullptr) << "a later visit gets a new player";
}

TEST_F(ShellTest, VideoWindowShowsOnlyTheVideoAndPausesWhenClosed)
{
    auto *player = new QMediaPlayer;
    auto *window = new GettingStartedVideoWindow(player);
    EXPECT_EQ(window->objectName(), QStringLiteral("getting-started-video"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Getting Started Video"));
    EXPECT_EQ(window->minimumSize(), QSize(640, 360));
    EXPECT_EQ(window->findChild<QToolButton *>(QStringLiteral("back")), nullptr);
    EXPECT_EQ(window->findChild<OnboardingPrimaryButton *>(), nullptr);
    EXPECT_EQ(window->panel()->player(), player);
    // Nothing here deletes the window; the guard turns null once closing it has led to its
    // deletion.
    QPointer<QWidget> guard(window);
    window->show();
    window->close();
    EXPECT_NE(player->playbackState(), QMediaPlayer::PlayingState);
    // No event loop runs here, so the posted deletion has to be delivered by hand. The player must
    // be checked before this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST_F(ShellTest, PrimaryButtonOpacityAndDefaultAction)
{
    OnboardingState state([] { return false; }, [] { return false; });
    OnboardingWindow window(state);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    OnboardingPrimaryButton *button = window.container()->recapStep()->continueButton();
    EXPECT_DOUBLE_EQ(button->targetOpacity(), 1.0);
    button->setEnabled(false);
    EXPECT_DOUBLE_EQ(button->targetOpacity(), 0.35);
    // Return presses the button at once (and clicks it when the press animation ends).
    QSignalSpy pressed(button, &QAbstractButton::pressed);
    // The key goes to the window, not the button, so this tests the default action.
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(pressed.size(), 0) << "a disabled button ignores Return";
    EXPECT_EQ(state.currentStep(), OnboardingState::Step::recap);
    button->setEnabled(true);
    QTest::keyClick(&window, Qt::Key_Return);
    // The spy counts from its creation, so 1 also confirms that the earlier Return added nothing.
    EXPECT_EQ(pressed.size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.currentStep() == OnboardingState::Step::download; }, 5000));
    EXPECT_TRUE(OnboardingRecapImagePanel().hasImage());
}

} // namespace
