/*
 * Applies a style to a window in deferred passes and starts window moves from an event filter.
 * attachToWindow and setStyle only record their value and schedule applyWindowChrome, which reads
 * the state current when it runs. The filter is installed at most once per attachment, tracked by
 * m_filterInstalled.
 */
#include "MainWindow/Bridges/WindowChromeConfigurator.h"

#include <QMainWindow>
#include <QMouseEvent>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

WindowChromeConfigurator::WindowChromeConfigurator(Style style, QObject *parent)
    : QObject(parent)
    , m_style(style)
{}

WindowChromeConfigurator::~WindowChromeConfigurator() = default;

void WindowChromeConfigurator::attachToWindow(QWidget *window)
{
    if (m_window && m_filterInstalled)
        m_window->removeEventFilter(this);
    // Cleared so that the next pass installs the filter on the new window.
    m_filterInstalled = false;
    m_window = window;
    scheduleApply();
}

void WindowChromeConfigurator::setStyle(Style style)
{
    m_style = style;
    scheduleApply();
}

void WindowChromeConfigurator::scheduleApply()
{
    // With `this` as context, the pass is dropped if the configurator is destroyed first. Several
    // calls in one turn queue several passes, which is harmless.
    QTimer::singleShot(0, this, &WindowChromeConfigurator::applyWindowChrome);
}

namespace {

void removeToolBars(QWidget *window)
{
    auto *mainWindow = qobject_cast<QMainWindow *>(window);
    if (!mainWindow)
        return;
    // Direct children only: a toolbar nested inside another widget stays.
    const QList<QToolBar *> toolBars = mainWindow->findChildren<QToolBar *>(Qt::FindDirectChildrenOnly);
    for (QToolBar *toolBar : toolBars) {
        // This takes the toolbar out of the layout without deleting it, so pointers to it held
        // elsewhere stay valid.
        mainWindow->removeToolBar(toolBar);
        toolBar->hide();
    }
}

} // namespace

void WindowChromeConfigurator::applyWindowChrome()
{
    QWidget *window = m_window;
    if (!window)
        return;
    switch (m_style) {
    case Style::main:
        if (auto *mainWindow = qobject_cast<QMainWindow *>(window))
            mainWindow->setToolButtonStyle(Qt::ToolButtonIconOnly);
        break;
    case Style::onboarding:
    case Style::video:
        removeToolBars(window);
        // Stays set if the style later becomes `main`.
        m_dragsByBackground = true;
        break;
    }
    if (m_dragsByBackground && !m_filterInstalled) {
        window->installEventFilter(this);
        m_filterInstalled = true;
    }
}

bool WindowChromeConfigurator::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && m_dragsByBackground && event->type() == QEvent::MouseButtonPress) {
        auto *press = static_cast<QMouseEvent *>(event);
        QWindow *handle = m_window->windowHandle();
        // The press is consumed only once a system move has started; with another button, no
        // native window yet or a refused move, it goes on to normal handling.
        if (press->button() == Qt::LeftButton && handle && handle->startSystemMove())
            return true;
    }
    return QObject::eventFilter(watched, event);
}
