#include "TokenTextEdit.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

void TokenTextEdit::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    m_lastPointer = point;
    updateHoveredCloseButton(point);
    QTextEdit::mouseMoveEvent(event);
    updateCursor(point);
}

bool TokenTextEdit::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Leave) {
        m_lastPointer.reset();
        clearHoveredCloseButton();
        viewport()->setCursor(Qt::ArrowCursor);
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
    if (!QRectF(viewport()->rect()).contains(point)) {
        clearHoveredCloseButton();
        viewport()->setCursor(Qt::ArrowCursor);
    } else if (closeButtonAt(point)) {
        viewport()->setCursor(Qt::PointingHandCursor);
    } else if (tokenAt(point)) {
        viewport()->setCursor(Qt::ArrowCursor);
    } else {
        viewport()->setCursor(Qt::IBeamCursor);
    }
}

void TokenTextEdit::contextMenuEvent(QContextMenuEvent *event)
{
    if (const std::optional<TokenHit> hit = tokenAt(event->pos())) {
        const std::optional<QString> name = tokenAttachmentName(hit->format);
        if (name && m_contextMenuTokens.contains(*name)) {
            auto *menu = new QMenu(this);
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
    const QVariant name = action->data();
    if (name.typeId() == QMetaType::QString)
        emit tokenContextMenuRequested(name.toString());
}
