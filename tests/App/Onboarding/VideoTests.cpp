/*
 * Tests of the getting-started video, from the address that enables it to the controls, the
 * onboarding step and the separate window that play it. The address comes from DOSSIO_VIDEO_URL;
 * without one the factory makes no player and the step shows a placeholder. Tests that need real
 * playback have ffmpeg generate a clip and are skipped when that fails. The media player, window
 * system and press animation work asynchronously, so the tests wait for a visible state before
 * checking what depends on it.
 */
#include "ShellTestSupport.h"
#include "TestTime.h"

#include "App/Onboarding/GettingStartedVideo.h"
#include "App/Onboarding/OnboardingPrimaryButton.h"
#include "App/Onboarding/OnboardingState.h"
#include "App/Onboarding/OnboardingViews.h"
#include "App/Onboarding/OnboardingWindow.h"
#include "App/Onboarding/VideoPlayerControls.h"

#include "MainWindow/Bridges/WindowChromeConfigurator.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QLabel>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QProcess>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVideoSink>

namespace {

// Debian's GStreamer backend needs plugin packages the build machines lack; the FFmpeg backend
// of the same Qt package needs none. Chosen before the first player exists.
const bool mediaBackendChosen = [] {
    // A value set from outside wins, so another backend can be tried without rebuilding. The
    // lambda runs while the constant is initialized, ahead of the test bodies that create players.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    return true;
}();

using ShellTest = DossioTest::ShellTest;

// A silent clip of FFmpeg's test picture, made for the test; empty where ffmpeg is missing.
QString makeTestClip(const QTemporaryDir &folder, int seconds)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return {};
    const QString path = folder.filePath(QStringLiteral("clip.mp4"));
    QProcess process;
    // The picture comes from FFmpeg's own generator, so no input file is needed, and with no audio
    // source the clip has no sound track. At 10 frames a second, 3 seconds make 30 frames. The
    // last argument is the output file.
    process.start(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                           QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("testsrc=size=160x90:rate=10:duration=%1").arg(seconds),
                           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path});
    // Waiting also fails when the process never started or ran out of time. In each case the
    // caller gets an empty path, never a half-written clip.
    if (!process.waitForFinished(DossioTest::resultWaitMs()) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return path;
}

TEST_F(ShellTest, VideoAddressDecidesTheVideo)
{
    EXPECT_FALSE(hasGettingStartedVideo());
    // With no address the factory returns null, so callers must check the result before using it.
    EXPECT_EQ(makeGettingStartedPlayer(nullptr), nullptr);
    qputenv("DOSSIO_VIDEO_URL", "not a url");
    EXPECT_FALSE(hasGettingStartedVideo());
    qputenv("DOSSIO_VIDEO_URL", "https://videos.example.com/start.mp4");
    EXPECT_TRUE(hasGettingStartedVideo());
    // No parent is passed, which leaves the unique_ptr as the sole owner.
    std::unique_ptr<QMediaPlayer> player(makeGettingStartedPlayer(nullptr));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->source(), QUrl(QStringLiteral("https://videos.example.com/start.mp4")));
    // Both sides are booleans, so the check holds on machines with a sound device and on those
    // without.
    EXPECT_EQ(player->audioOutput() != nullptr, !QMediaDevices::defaultAudioOutput().isNull())
        << "sound only where there is a sound device";
}

TEST(VideoTimeTest, MinutesAndSecondsThenHours)
{
    // Fractions of a second are cut off, not rounded: 999 ms stays 0:00. 3'725'000 ms is 3725 s,
    // which is 1 h, 2 min and 5 s, so 1:02:05; minutes get a leading zero once there is an hour.
    // Negative input counts as zero.
    const struct
    {
        qint64 milliseconds;
        const char *text;
    } cases[] = {{0, "0:00"},        {999, "0:00"},          {59'999, "0:59"},       {61'000, "1:01"},
                 {600'000, "10:00"}, {3'600'000, "1:00:00"}, {3'725'000, "1:02:05"}, {-5, "0:00"}};
    for (const auto &c : cases)
        EXPECT_EQ(formattedVideoTime(c.milliseconds), QString::fromLatin1(c.text)) << c.milliseconds;
}

TEST_F(ShellTest, VideoControlsFollowThePlayerSeekAndStartOverAtTheEnd)
{
    QTemporaryDir folder;
    const QString clip = makeTestClip(folder, 3);
    if (clip.isEmpty())
        GTEST_SKIP() << "ffmpeg makes the test clip";
    QMediaPlayer player;
    // Frames are taken off the player as a video widget would.
    QVideoSink frames;
    player.setVideoSink(&frames);
    // The controls are built before the player has a source, so they must enable themselves from
    // the player's later changes.
    VideoPlayerControls controls(&player);
    EXPECT_FALSE(controls.playPauseButton()->isEnabled()) << "nothing to play yet";
    EXPECT_FALSE(controls.positionSlider()->isEnabled());

    player.setSource(QUrl::fromLocalFile(clip));
    // Loading is asynchronous; the slider becoming enabled is the sign that the duration has
    // arrived.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return controls.positionSlider()->isEnabled(); }, DossioTest::resultWaitMs()));
    // The length of an encoded clip may be slightly off 3 seconds, but the slider's range must
    // match whatever the player reports exactly.
    EXPECT_NEAR(double(player.duration()), 3000.0, 200.0);
    EXPECT_EQ(controls.positionSlider()->maximum(), player.duration());
    EXPECT_EQ(controls.timeLabel()->text(), QStringLiteral("0:00 / 0:03"));
    EXPECT_TRUE(controls.playPauseButton()->isEnabled());
    EXPECT_EQ(controls.playPauseButton()->text(), QStringLiteral("Play"));

    // As a drag of the handle or a click on the groove does.
    controls.positionSlider()->setValue(2000);
    // A seek completes later and may land on a nearby frame, so any position from 1701 to 2299 ms
    // counts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(player.position() - 2000) < 300; },
                                DossioTest::resultWaitMs()));
    EXPECT_EQ(controls.timeLabel()->text(), QStringLiteral("0:02 / 0:03"));

    controls.playPauseButton()->click();
    EXPECT_EQ(player.playbackState(), QMediaPlayer::PlayingState);
    EXPECT_EQ(controls.playPauseButton()->text(), QStringLiteral("Pause"));
    // After the seek about one second is left to play. A time-out prints the player's state to
    // show where it got stuck.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.mediaStatus() == QMediaPlayer::EndOfMedia; },
                                DossioTest::resultWaitMs()))
        << player.position() << " " << player.mediaStatus() << " " << player.playbackState();
    EXPECT_EQ(controls.playPauseButton()->text(), QStringLiteral("Play"));
    EXPECT_GE(controls.positionSlider()->value(), 2000) << "the handle followed the video";

    controls.playPauseButton()->click();
    EXPECT_EQ(player.playbackState(), QMediaPlayer::PlayingState);
    // Had playback resumed where it stopped, the position would still be close to 3000.
    EXPECT_LT(player.position(), 2000) << "Play at the end starts over";
    controls.togglePlayback();
    EXPECT_EQ(player.playbackState(), QMediaPlayer::PausedState);
    EXPECT_EQ(controls.playPauseButton()->text(), QStringLiteral("Play"));
}

TEST_F(ShellTest, VideoMuteFollowsTheAudioOutput)
{
    QMediaPlayer player;
    VideoPlayerControls controls(&player);
    EXPECT_FALSE(controls.muteButton()->isEnabled()) << "nothing to mute without an audio output";
    // The output arrives after the controls were built, so the mute button has to notice the
    // change. The player is the parent and deletes it.
    auto *output = new QAudioOutput(&player);
    player.setAudioOutput(output);
    ASSERT_TRUE(controls.muteButton()->isEnabled());
    EXPECT_EQ(controls.muteButton()->text(), QStringLiteral("Mute"));
    controls.muteButton()->click();
    EXPECT_TRUE(output->isMuted());
    EXPECT_EQ(controls.muteButton()->text(), QStringLiteral("Unmute"));
    // Muting changed on the output itself, not through the button, must still update the button's
    // text.
    output->setMuted(false);
    EXPECT_EQ(controls.muteButton()->text(), QStringLiteral("Mute"));
}

TEST_F(ShellTest, VideoStepFillsTheWindowWithA16By9Video)
{
    OnboardingState state(
        settings, [] { return false; }, [] { return true; });
    OnboardingWindow window(state, onboardingModelStore());
    window.show();
    // The state starts at the recap step; the first advance leads to the download step and the
    // second to the video.
    state.advance();
    state.advance();
    ASSERT_EQ(state.currentStep(), OnboardingState::Step::video);
    GettingStartedVideoView *video = window.container()->videoStep();
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(window.container()->currentPage(), static_cast<QWidget *>(video));
    // The layout settles after the window is shown. At a width of 920, 16:9 gives 920 * 9 / 16 =
    // 517.5, and as widget heights are whole pixels the next check allows one pixel either way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return video->width() == 920; }, DossioTest::resultWaitMs()));
    EXPECT_NEAR(video->panel()->height(), 517.5, 1.0);
    // No address: the placeholder instead of a player.
    EXPECT_TRUE(video->panel()->showsPlaceholder());
    auto *back = video->findChild<QToolButton *>(QStringLiteral("back"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->pos(), QPoint(40, 72));
    // Going back drops the video step from the container, so neither video nor back may be used
    // after this click.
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
    ASSERT_NE(window->panel()->controls(), nullptr);
    ASSERT_NE(window->chrome(), nullptr);
    EXPECT_EQ(window->chrome()->style(), WindowChromeConfigurator::Style::video);
    // Closing makes the window delete itself, so the test never deletes it; the guarded pointer
    // turns null once that has happened.
    QPointer<QWidget> guard(window);
    window->show();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->chrome()->dragsByBackground(); }, DossioTest::resultWaitMs()));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Getting Started Video"))
        << "window lists show the title";
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::CustomizeWindowHint))
        << "the frame keeps its close button";
    window->close();
    // The player is read before the pending deletions run on the next line.
    EXPECT_NE(player->playbackState(), QMediaPlayer::PlayingState);
    // Deferred deletions wait for the event loop, which this test does not return to, so they are
    // delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST_F(ShellTest, VideoWindowPlaysWhenShownAndSpacePausesAndPlays)
{
    QTemporaryDir folder;
    // 30 seconds keep the clip from ending while the window is activated and the keys are sent.
    const QString clip = makeTestClip(folder, 30);
    if (clip.isEmpty())
        GTEST_SKIP() << "ffmpeg makes the test clip";
    auto *player = new QMediaPlayer;
    player->setSource(QUrl::fromLocalFile(clip));
    // The unique_ptr can own this window because the test hides it and does not close it; a close
    // would delete it a second time.
    std::unique_ptr<GettingStartedVideoWindow> window(new GettingStartedVideoWindow(player));
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), DossioTest::resultWaitMs()));
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PausedState);
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);
    window->hide();
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PausedState);
}

TEST_F(ShellTest, PrimaryButtonOpacityAndDefaultAction)
{
    OnboardingState state(
        settings, [] { return false; }, [] { return false; });
    OnboardingWindow window(state, onboardingModelStore());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, DossioTest::resultWaitMs()));
    OnboardingPrimaryButton *button = window.container()->recapStep()->continueButton();
    EXPECT_DOUBLE_EQ(button->targetOpacity(), 1.0);
    button->setEnabled(false);
    EXPECT_DOUBLE_EQ(button->targetOpacity(), 0.35);
    // Return presses the button at once (and clicks it when the press animation ends).
    QSignalSpy pressed(button, &QAbstractButton::pressed);
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(pressed.size(), 0) << "a disabled button ignores Return";
    EXPECT_EQ(state.currentStep(), OnboardingState::Step::recap);
    button->setEnabled(true);
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(pressed.size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.currentStep() == OnboardingState::Step::download; },
                                DossioTest::resultWaitMs()));
    EXPECT_TRUE(OnboardingRecapImagePanel().hasImage());
}

} // namespace
