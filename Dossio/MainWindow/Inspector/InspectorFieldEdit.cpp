/*
 * Paints the field's text in one of two ways and filters drags, leaving typing, selection and
 * scrolling to QLineEdit. Focus changes go through the base class first and are then announced as
 * signals, on which the inspector swaps the text between its stored and its display form.
 */
#include "MainWindow/Inspector/InspectorFieldEdit.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

void InspectorFieldEdit::paintEvent(QPaintEvent *event)
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    QRect textArea = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    textArea = textArea.marginsRemoved(textMargins());
    // A small inner margin, as the line edit keeps beside its text.
    textArea.adjust(2, 0, -2, 0);
    // With focus the base class must paint, as it draws the cursor and selection. Without focus, a
    // 90-pixel text in a 120-pixel area also goes this way, while a 150-pixel one is elided below.
    if (hasFocus() || fontMetrics().horizontalAdvance(text()) <= textArea.width()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(textArea, static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())),
                     fontMetrics().elidedText(text(), Qt::ElideRight, textArea.width()));
}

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
    // An ignored drag is offered to the parent widget. URL drags often carry plain text too, which
    // QLineEdit would accept.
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
    if (event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    QLineEdit::dropEvent(event);
}
