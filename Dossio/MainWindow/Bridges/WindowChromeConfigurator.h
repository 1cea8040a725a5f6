#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// Sets a window's chrome for its style: `main` shows its toolbars icon only; `onboarding` and
// `video` remove the toolbars and let the window be dragged by its background. The window keeps
// its native frame, its title and its close button: Linux window managers draw the title bar and
// name the window by its title in their window lists, there is no transparent title bar to draw
// content under, and closing the onboarding window is how a user leaves onboarding (the
// application quits). Passes only set, never undo, and repeat idempotently; each change
// (setStyle, attachToWindow) schedules one pass on a later event-loop turn, which does nothing
// once the configurator or window is gone.
//
// Dragging by the background: a left-button press that reaches the window itself (on its
// background or on a child that does not take the press, such as a label) starts a system move
// of the window (QWindow::startSystemMove).
//
// Placement: owned by the window it styles (the onboarding window with `onboarding`, the video
// window with `video`): parent it to that window and attach it. Main thread only.
class WindowChromeConfigurator final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowChromeConfigurator)

public:
    enum class Style { main, onboarding, video };

    explicit WindowChromeConfigurator(Style style = Style::main, QObject *parent = nullptr);
    ~WindowChromeConfigurator() override;

    void attachToWindow(QWidget *window);
    QWidget *window() const { return m_window; }
    void setStyle(Style style);
    Style style() const { return m_style; }
    bool dragsByBackground() const { return m_dragsByBackground; }

    void scheduleApply();
    // One pass, at once.
    void applyWindowChrome();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    Style m_style = Style::main;
    bool m_dragsByBackground = false;
    bool m_filterInstalled = false;
};
