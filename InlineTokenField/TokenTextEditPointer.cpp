/*
 * Turns pointer positions over the editor into a hovered close button, a cursor shape and a
 * context menu. Mouse and context-menu events that reach the editor itself are sent again to the
 * viewport in its coordinates, so the hit tests work in one coordinate system. A move refreshes
 * the hover first and the shape after it; leaving the viewport resets both, along with the
 * remembered position. The hover is kept as a chip's serial, and the viewport is repainted only
 * when that serial changes.
 */
#include "TokenTextEdit.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScopedValueRollback>

void TokenTextEdit::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    m_lastPointer = point;
    updateHoveredCloseButton(point);
    QTextEdit::mouseMoveEvent(event);
    // Comes after the base handler so that the shape chosen here is the one that stays.
    updateCursor(point);
}

bool TokenTextEdit::event(QEvent *event)
{
    // The margins that centre the line belong to the editor, not to its viewport; pointer events
    // there are handled as if the viewport reached the editor's edges, as the chips' widened
    // close-button areas and clicks above or below the line expect. An event the viewport
    // ignores comes back here on its way to the parent widgets and goes on there.
    if (m_forwardingPointerEvent)
        return QTextEdit::event(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        QMouseEvent forwarded(mouse->type(), viewport()->mapFrom(this, mouse->position()),
                              mouse->scenePosition(), mouse->globalPosition(), mouse->button(),
                              mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
        // Without the flag, an ignored event that returns here would be forwarded again without
        // end. The rollback restores it when the block is left.
        const QScopedValueRollback forwarding(m_forwardingPointerEvent, true);
        QCoreApplication::sendEvent(viewport(), &forwarded);
        // Qt hands an ignored pointer event on to the parent widget, so the original must carry
        // the answer the copy received.
        event->setAccepted(forwarded.isAccepted());
        return true;
    }
    case QEvent::ContextMenu: {
        const auto *menu = static_cast<QContextMenuEvent *>(event);
        QContextMenuEvent forwarded(menu->reason(), viewport()->mapFrom(this, menu->pos()), menu->globalPos(),
                                    menu->modifiers());
        const QScopedValueRollback forwarding(m_forwardingPointerEvent, true);
        QCoreApplication::sendEvent(viewport(), &forwarded);
        event->setAccepted(forwarded.isAccepted());
        return true;
    }
    default:
        return QTextEdit::event(event);
    }
}

bool TokenTextEdit::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Leave) {
        m_lastPointer.reset();
        clearHoveredCloseButton();
        setPointerShape(Qt::ArrowCursor);
    }
    return QTextEdit::viewportEvent(event);
}

void TokenTextEdit::updateHoveredCloseButton(const QPointF &point)
{
    const std::optional<TokenHit> hit = closeButtonAt(point);
    if (!hit) {
        clearHoveredCloseButton();
        return;
    }
    const quint64 serial = tokenAttachmentSerial(hit->format);
    // Moves within one button stop here without a repaint. An empty hover equals no serial, so the
    // first entry passes, as does a direct step from one chip's button to another's.
    if (m_hoveredCloseSerial == serial)
        return;
    m_hoveredCloseSerial = serial;
    viewport()->update();
}

void TokenTextEdit::clearHoveredCloseButton()
{
    if (!m_hoveredCloseSerial)
        return;
    m_hoveredCloseSerial.reset();
    viewport()->update();
}

void TokenTextEdit::updateCursor(const QPointF &point)
{
    // The visible area is the whole editor, margins included, in viewport coordinates.
    const QRectF visible(QPointF(viewport()->mapFrom(this, QPoint(0, 0))), QSizeF(size()));
    // While a button is held, moves keep arriving from outside the editor, so this test comes
    // before the hit tests.
    if (!visible.contains(point)) {
        clearHoveredCloseButton();
        setPointerShape(Qt::ArrowCursor);
    } else if (closeButtonAt(point)) {
        // Tested before the chip as a whole, or the arrow would win wherever both areas contain
        // the point.
        setPointerShape(Qt::PointingHandCursor);
    } else if (tokenAt(point)) {
        setPointerShape(Qt::ArrowCursor);
    } else {
        setPointerShape(Qt::IBeamCursor);
    }
}

void TokenTextEdit::setPointerShape(Qt::CursorShape shape)
{
    // The margins show the editor's own cursor and the line shows the viewport's; setting both
    // keeps the shape the same across their border.
    viewport()->setCursor(shape);
    setCursor(shape);
}

void TokenTextEdit::contextMenuEvent(QContextMenuEvent *event)
{
    if (const std::optional<TokenHit> hit = tokenAt(event->pos())) {
        const std::optional<QString> name = tokenAttachmentName(hit->format);
        if (name && m_contextMenuTokens.contains(*name)) {
            auto *menu = new QMenu(this);
            // popup() returns at once, so the menu has to outlive this method. Closing it
            // schedules its deletion, and the action it owns goes with it.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            QAction *action = menu->addAction(tr("Edit Prompt..."));
            action->setData(*name);
            connect(action, &QAction::triggered, this, [this, action] { editTokenPrompt(action); });
            menu->popup(event->globalPos());
            event->accept();
            return;
        }
    }
    QTextEdit::contextMenuEvent(event);
}

void TokenTextEdit::editTokenPrompt(const QAction *action)
{
    // Anything but a string in the action's data emits nothing.
    const QVariant name = action->data();
    if (name.typeId() == QMetaType::QString)
        emit tokenContextMenuRequested(name.toString());
}
