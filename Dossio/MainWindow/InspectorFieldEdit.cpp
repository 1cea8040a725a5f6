/*
 * Announces focus changes as signals once QLineEdit has handled them, and leaves drags that carry
 * URLs to the parent widgets while other drags keep the line edit's behaviour.
 */
#include "InspectorFieldEdit.h"

#include <QDragEnterEvent>
#include <QMimeData>

void InspectorFieldEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    emit focusGained();
}

void InspectorFieldEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    emit focusLost();
}

void InspectorFieldEdit::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    QLineEdit::dragEnterEvent(event);
}

void InspectorFieldEdit::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    QLineEdit::dragMoveEvent(event);
}

void InspectorFieldEdit::dropEvent(QDropEvent *event)
{
    // Tests the dropped data itself, so no flag has to be carried over from the enter and move
    // events.
    if (event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    QLineEdit::dropEvent(event);
}
