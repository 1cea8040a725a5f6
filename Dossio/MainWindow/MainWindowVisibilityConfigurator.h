#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

// Keeps the main window off screen while onboarding is incomplete and reports that, once per
// hidden period, so the shell can open the onboarding window; once the window may be visible it
// brings it to the front once (without focusing it). Each change (setVisible, attachToWindow)
// schedules one pass on a later event-loop turn, after the widgets' own updates; a pass for a
// configurator or window that is gone by then does nothing.
//
// States: never applied; applied visible; applied hidden and reported. A visible pass ends a hidden
// period, so resetting onboarding after it was completed hides the window and reports again.
//
// Placement: owned by the main window (parent it to the window and attach it); the shell passes
// whether onboarding is complete (the stored flag "hasCompletedOnboarding", see
// storedOnboardingCompleted) and connects hiddenForOnboarding to opening the onboarding window.
// Main thread only.
class MainWindowVisibilityConfigurator final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindowVisibilityConfigurator)

public:
    explicit MainWindowVisibilityConfigurator(bool isVisible, QObject *parent = nullptr);
    ~MainWindowVisibilityConfigurator() override;

    // The settings key of the onboarding flag, and its stored value (false when absent).
    static QString onboardingCompletedKey() { return QStringLiteral("hasCompletedOnboarding"); }
    static bool storedOnboardingCompleted();

    // The window to act on (the view "moved into a window"); schedules a pass. Null detaches.
    void attachToWindow(QWidget *window);
    QWidget *window() const { return m_window; }

    // An update of the input; schedules a pass.
    void setVisible(bool isVisible);
    bool isVisible() const { return m_isVisible; }

    bool didRequestOnboarding() const { return m_didRequestOnboarding; }
    std::optional<bool> appliedVisibility() const { return m_appliedVisibility; }

    // How the window is ordered out and to the front; replaceable for tests.
    std::function<void(QWidget *)> orderOut = [](QWidget *window) { window->hide(); };
    std::function<void(QWidget *)> orderFront = [](QWidget *window) {
        window->show();
        window->raise();
    };

    void scheduleApply();
    // One pass, at once.
    void applyVisibility();

signals:
    // The window was ordered out for a new hidden period; emitted after it was.
    void hiddenForOnboarding();

private:
    QPointer<QWidget> m_window;
    bool m_isVisible = true;
    bool m_didRequestOnboarding = false;
    std::optional<bool> m_appliedVisibility;
};
