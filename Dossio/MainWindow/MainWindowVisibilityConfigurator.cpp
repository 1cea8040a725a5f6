/*
 * Turns the wanted visibility into show and hide calls through queued passes. A pass reads
 * m_isVisible when it runs, so two changes in one turn queue two passes that both see the later
 * value. The last applied value and the request flag keep repeated passes from raising the window
 * or emitting again.
 */
#include "MainWindowVisibilityConfigurator.h"

#include <QSettings>
#include <QTimer>

MainWindowVisibilityConfigurator::MainWindowVisibilityConfigurator(bool isVisible, QObject *parent)
    : QObject(parent)
    , m_isVisible(isVisible)
{}

MainWindowVisibilityConfigurator::~MainWindowVisibilityConfigurator() = default;

bool MainWindowVisibilityConfigurator::storedOnboardingCompleted()
{
    return QSettings().value(onboardingCompletedKey(), false).toBool();
}

void MainWindowVisibilityConfigurator::attachToWindow(QWidget *window)
{
    m_window = window;
    scheduleApply();
}

void MainWindowVisibilityConfigurator::setVisible(bool isVisible)
{
    m_isVisible = isVisible;
    scheduleApply();
}

void MainWindowVisibilityConfigurator::scheduleApply()
{
    QTimer::singleShot(0, this, &MainWindowVisibilityConfigurator::applyVisibility);
}

void MainWindowVisibilityConfigurator::applyVisibility()
{
    QWidget *window = m_window;
    if (!window)
        return;
    const std::optional<bool> previous = m_appliedVisibility;
    m_appliedVisibility = m_isVisible;
    if (m_isVisible) {
        m_didRequestOnboarding = false;
        // An empty optional also differs from true, so the first visible pass brings the window
        // forward.
        if (previous != true)
            orderFront(window);
        return;
    }
    orderOut(window);
    if (!m_didRequestOnboarding) {
        // Set before the emit, so a slot that runs another pass doesn't trigger a second signal.
        m_didRequestOnboarding = true;
        emit hiddenForOnboarding();
    }
}
