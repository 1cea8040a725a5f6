/*
 * Keeps track of the application's windows by identifier and makes them on demand. openWindow() is
 * the central path: it looks for a live window, else runs the registered factory, places and
 * records the result, announces it, and finally brings it to the front. The main window is held
 * apart from the others and is expected from setMainWindow().
 */
#include "App/Shell/ShellWindows.h"

#include "Documents/Analytics/Analytics.h"
#include "MainWindow/Bridges/WindowPlacement.h"

#include <QApplication>

ShellWindows::ShellWindows(QObject *parent)
    : QObject(parent)
{}

void ShellWindows::setMainWindow(QWidget *window)
{
    m_main = window;
    if (window && window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("main"));
}

void ShellWindows::setFactory(const QString &identifier, Factory factory)
{
    m_factories.insert(identifier, std::move(factory));
}

QWidget *ShellWindows::window(const QString &identifier) const
{
    if (identifier == QLatin1String("main"))
        return m_main;
    // The stored QPointer turns null once a window has deleted itself, so a closed window reads as
    // none and openWindow() makes a fresh one over the stale entry.
    return m_windows.value(identifier);
}

QWidget *ShellWindows::openWindow(const QString &identifier)
{
    QWidget *existing = window(identifier);
    if (!existing) {
        const Factory factory = m_factories.value(identifier);
        if (!factory)
            return nullptr;
        existing = factory();
        if (!existing)
            return nullptr;
        existing->setObjectName(identifier);
        // Over the main window; while that is hidden (during onboarding), over the window the
        // request came from.
        WindowPlacement::placeNewWindow(
            existing, m_main && m_main->isVisible() ? m_main.data() : QApplication::activeWindow());
        m_windows.insert(identifier, existing);
        // Sent after the window is recorded, so listeners can find it by identifier, and before
        // front(), so they can prepare it first.
        emit windowOpened(identifier, existing);
    }
    front(existing);
    return existing;
}

void ShellWindows::openSettingsWindow(const QString &source)
{
    // Recorded for each request, also when the window is already open and is only raised.
    captureAnalyticsEvent(QStringLiteral("settings_opened"), {{QStringLiteral("source"), source}});
    openWindow(QStringLiteral("settings"));
}

void ShellWindows::openGettingStartedVideoWindow(const QString &source)
{
    captureAnalyticsEvent(QStringLiteral("getting_started_video_opened"),
                          {{QStringLiteral("source"), source}});
    openWindow(QStringLiteral("getting-started-video"));
}

void ShellWindows::front(QWidget *window)
{
    if (!window)
        return;
    // A minimised window is restored in the state it had (maximised or not).
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}
