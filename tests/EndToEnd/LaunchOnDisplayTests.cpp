/*
 * Runs the whole application in-process and drives it through Qt's event loop: launch, poll for
 * the window, wait for exposure, click, then check the analytics events the fixture recorded.
 */
#include "ShellTestSupport.h"
#include "TestTime.h"

#include "App/DossioApp.h"
#include "App/Onboarding/OnboardingWindow.h"
#include "App/Shell/ShellWindows.h"

#include "MainWindow/ContentView.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QTest>

namespace {

using LaunchOnDisplayTest = DossioTest::ShellTest;

// The first launch on a real display: the onboarding window is the one window on screen, active,
// and its first step answers a real click.
TEST_F(LaunchOnDisplayTest, AFreshLaunchShowsOnlyTheOnboardingWindowAndItTakesClicks)
{
    // A failed ASSERT returns from the test body; the local unique_ptr still destroys the
    // application then.
    auto app = std::make_unique<DossioApp>(applicationAnalytics());
    app->launch();
    // Looked up afresh on every poll, so it stays null until the window is registered.
    QWidget *onboarding = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            onboarding = app->windows().window(OnboardingWindow::identifier);
            return onboarding != nullptr && onboarding->isVisible();
        },
        DossioTest::resultWaitMs()));
    EXPECT_FALSE(app->mainWindow().isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(onboarding, DossioTest::resultWaitMs()));

    QAbstractButton *continueButton = nullptr;
    // Hidden buttons with the same text are skipped; among several visible matches the last one
    // wins.
    for (QAbstractButton *button : onboarding->findChildren<QAbstractButton *>())
        if (button->isVisible() && button->text() == QStringLiteral("Continue"))
            continueButton = button;
    ASSERT_NE(continueButton, nullptr);
    QTest::mouseClick(continueButton, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !continueButton->isVisible(); }, DossioTest::resultWaitMs()));
    // Counted after the click, so a repeat sent by then fails too.
    EXPECT_EQ(analytics->eventsNamed(QStringLiteral("onboarding_started")).size(), 1);
    app.reset();
}

} // namespace
