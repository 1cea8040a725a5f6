#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class OnboardingFlag;
class OnboardingState;
class ShellWindows;

// Keeps the main window out of sight until onboarding is complete and switches between the
// main and onboarding windows:
// - while the flag is false, every pass hides the main window, and the first pass of each hidden
//   period opens the onboarding window (through ShellWindows, identifier "onboarding");
// - when OnboardingState::didComplete becomes true, the flag is stored, and on the next turn the
//   main window is shown and fronted before the onboarding window is closed (so closing it never
//   leaves the process without a window);
// - resetOnboarding (the menu's "Reset Onboarding") returns to the recap and hides the main window,
//   which reopens onboarding.
// The onboarding window's quitRequested (closed by the user) quits the application.
// Passes run on a later turn of the event loop, after the flag change or start().
// Wiring: construct after the main window is registered with ShellWindows and the "onboarding"
// factory is set; call start() once before the event loop runs.
class OnboardingGate final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingGate)

public:
    OnboardingGate(ShellWindows &windows, OnboardingFlag &flag, OnboardingState &state,
                   QObject *parent = nullptr);

    void start();
    void resetOnboarding();

    // The quit action; QCoreApplication::quit unless replaced (tests).
    void setQuitFunction(std::function<void()> quit) { m_quit = std::move(quit); }

    // State of the visibility passes, for tests.
    std::optional<bool> appliedVisibility() const { return m_appliedVisibility; }
    bool didRequestOnboarding() const { return m_didRequestOnboarding; }

signals:
    // After a completion has fronted the main window.
    void mainWindowShown();

private:
    void scheduleApply();
    void applyVisibility();
    void completeOnboarding(bool done);
    void connectOnboardingWindow(QObject *window);

    ShellWindows &m_windows;
    OnboardingFlag &m_flag;
    OnboardingState &m_state;
    std::function<void()> m_quit;
    std::optional<bool> m_appliedVisibility;
    bool m_didRequestOnboarding = false;
    bool m_applyScheduled = false;
};
