#include "MainWindow/Previews/PreviewZoomInput.h"

#include <QNativeGestureEvent>

PreviewZoomInput::PreviewZoomInput(QAbstractScrollArea *view, std::function<void(double)> magnify)
    : QObject(view)
    , m_magnify(std::move(magnify))
{
    // Installed after the scroll area's own viewport filter, so a pinch on the viewport is seen
    // here first, as a viewportEvent override would.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
}

PreviewZoomInput::~PreviewZoomInput() = default;

bool PreviewZoomInput::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::NativeGesture)
        return QObject::eventFilter(watched, event);
    auto *gesture = static_cast<QNativeGestureEvent *>(event);
    if (gesture->gestureType() != Qt::ZoomNativeGesture)
        return QObject::eventFilter(watched, event);
    m_magnify(gesture->value());
    event->accept();
    return true;
}
