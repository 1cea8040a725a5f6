#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

// Where a new top-level window goes: a remembered frame is kept only while it lies fully on one
// screen; otherwise the window is centred over the window it belongs to (the main window, when
// shown) on the screen that shows most of that window, else centred on the primary screen. A
// window larger than its screen is made to fit, and a centred window is pushed inside the
// screen's edges. Left alone, a window manager may put a new window anywhere, even partly off
// the screen; and the frame it puts around the window is known only once the window is shown,
// so the new window is checked again then, with its real frame (keptOnScreen). Main thread.
namespace WindowPlacement {

// The frame of a new window whose frame is `frameSize`. `screens` are the screens' available
// areas (without panels and docks), the primary screen first; `anchor` is the frame of the window
// to centre over; `remembered` a frame the window had before.
QRect placedFrame(const QSize &frameSize, const QList<QRect> &screens, const std::optional<QRect> &anchor,
                  const std::optional<QRect> &remembered = std::nullopt);

// The frame moved into the screen that shows most of it (else the primary screen, the first of
// `screens`), and made smaller only where it is larger than that screen. A frame fully on one
// screen is returned as it is.
QRect keptOnScreen(const QRect &frame, const QList<QRect> &screens);

// The available areas of the screens now, the primary one first.
QList<QRect> availableScreenAreas();

// The frame a QWidget::saveGeometry() result remembers; none for data that is not one.
std::optional<QRect> rememberedFrame(const QByteArray &savedGeometry);

// Moves (and if needed shrinks) a window that is about to be shown by placedFrame's rule. A
// hidden `anchor`, or none, counts as no window to centre over. The frame's decoration is
// reckoned from the anchor's, or the window's own once it was shown; before anything was shown
// the window manager's decoration is not known and counts as none. When the window is shown next,
// its real frame is kept on its screen by keptOnScreen's rule until the window manager has put
// its decoration around it (or, without one, until the window is hidden); moves after that are
// the user's.
void placeNewWindow(QWidget *window, const QWidget *anchor,
                    const std::optional<QRect> &remembered = std::nullopt);

} // namespace WindowPlacement
