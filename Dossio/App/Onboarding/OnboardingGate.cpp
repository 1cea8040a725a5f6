/*
 * Turns the onboarding flag and state into which window is on screen. Flag changes and start()
 * lead to one deferred pass that shows or hides the main window; completion stores the flag and
 * then swaps the windows in a deferred step of its own. Both paths share m_appliedVisibility and
 * m_didRequestOnboarding, which record what has already been done.
 */
#include "App/Onboarding/OnboardingGate.h"

#include "App/Onboarding/OnboardingFlag.h"
#include "App/Onboarding/OnboardingState.h"
#include "App/Onboarding/OnboardingWindow.h"
#include "App/Shell/ShellWindows.h"

#include "Documents/Analytics/Analytics.h"

#include <QCoreApplication>
#include <QTimer>

OnboardingGate::OnboardingGate(ShellWindows &windows, OnboardingFlag &flag, OnboardingState &state,
                               QObject *parent)
    : QObject(parent)
    , m_windows(windows)
    , m_flag(flag)
    , m_state(state)
    , m_quit([] { QCoreApplication::quit(); })
{
    connect(&m_flag, &OnboardingFlag::changed, this, &OnboardingGate::scheduleApply);
    connect(&m_state, &OnboardingState::didCompleteChanged, this, &OnboardingGate::completeOnboarding);
    connect(&m_windows, &ShellWindows::windowOpened, this,
            [this](const QString &identifier, QWidget *window) {
                if (identifier == OnboardingWindow::identifier)
                    connectOnboardingWindow(window);
            });
}

void OnboardingGate::start()
{
    scheduleApply();
}

void OnboardingGate::connectOnboardingWindow(QObject *window)
{
    if (auto *onboarding = qobject_cast<OnboardingWindow *>(window)) {
        connect(
            onboarding, &OnboardingWindow::quitRequested, this,
            [this] {
                if (m_quit)
                    m_quit();
            });
    }
}

void OnboardingGate::scheduleApply()
{
    if (m_applyScheduled)
        return;
    m_applyScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the pass runs, so a request made during it schedules another pass.
        // Requests made while one is waiting are folded into it.
        m_applyScheduled = false;
        applyVisibility();
    });
}

void OnboardingGate::applyVisibility()
{
    QWidget *main = m_windows.mainWindow();
    if (!main)
        return;
    const bool visible = m_flag.isCompleted();
    const std::optional<bool> previous = m_appliedVisibility;
    m_appliedVisibility = visible;
    if (visible) {
        m_didRequestOnboarding = false;
        // An empty previous value counts as not shown, so the first pass shows the window too.
        // Later passes with the flag still true leave it alone.
        if (previous != true) {
            main->show();
            main->raise();
        }
        return;
    }
    main->hide();
    if (!m_didRequestOnboarding) {
        m_didRequestOnboarding = true;
        m_windows.openWindow(OnboardingWindow::identifier);
    }
}

void OnboardingGate::completeOnboarding(bool done)
{
    if (!done)
        return;
    // Held by QPointer because the window may be deleted before the deferred step runs.
    QPointer<QWidget> onboarding = m_windows.window(OnboardingWindow::identifier);
    m_flag.setCompleted(true);
    QTimer::singleShot(0, this, [this, onboarding] {
        // Main first: with the onboarding window gone and no other window visible, Qt would end
        // the event loop.
        if (QWidget *main = m_windows.mainWindow()) {
            // Recorded here so that a pass running after this step finds the window already shown
            // and does not raise it again.
            m_appliedVisibility = true;
            m_didRequestOnboarding = false;
            ShellWindows::front(main);
        }
        if (auto *window = qobject_cast<OnboardingWindow *>(onboarding.data()))
            window->closeForCompletion();
        else if (onboarding)
            onboarding->close();
        emit mainWindowShown();
    });
}

void OnboardingGate::resetOnboarding()
{
    // The state is put back before the flag, since the flag's change schedules the pass that
    // reopens onboarding and it should start from the recap.
    m_state.setCurrentStep(OnboardingState::Step::recap);
    m_state.setDidComplete(false);
    m_state.setSkippedModelDownload(false);
    m_flag.setCompleted(false);
    captureAnalyticsEvent(QStringLiteral("onboarding_reset"));
}
