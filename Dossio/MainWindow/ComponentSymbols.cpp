/*
 * Builds icons that are drawn as vector shapes each time they are needed, so nothing is cached
 * here. icon() wraps a symbol and an optional colour in an engine, which Qt asks to paint or to
 * fill a pixmap. Both ways end in paint(), which settles the colour, fits a 24 × 24 grid into the
 * target and lets drawSymbol() stroke the shape.
 */
#include "ComponentSymbols.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

namespace ComponentSymbols {
namespace {

// The hand of a thumbs-up on a 24 × 24 grid; thumbs down is the same shape upside down.
QPainterPath thumbPath()
{
    QPainterPath hand;
    hand.moveTo(9, 10.5);
    hand.lineTo(11.8, 4);
    hand.quadTo(13.2, 2.4, 14.6, 3.8);
    hand.quadTo(15.2, 4.6, 14.8, 6);
    hand.lineTo(14, 9.2);
    hand.lineTo(19, 9.2);
    hand.quadTo(21.2, 9.6, 20.6, 11.8);
    hand.lineTo(18.8, 18.8);
    hand.quadTo(18.2, 20.6, 16.4, 20.6);
    hand.lineTo(9, 20.6);
    hand.closeSubpath();
    // The cuff is a subpath of its own; its right edge at 7.2 leaves a gap before the hand at 9.
    hand.addRoundedRect(QRectF(3.4, 10.2, 3.8, 10.4), 1, 1);
    return hand;
}

void drawSymbol(QPainter &painter, Symbol symbol, const QColor &color)
{
    QPen pen(color, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (symbol) {
    case Symbol::fitWidth:
    case Symbol::zoomOut:
    case Symbol::zoomIn: {
        painter.drawEllipse(QPointF(10, 10), 6.4, 6.4);
        // The painter holds a copy of the pen, so each new width needs another setPen(); the
        // handle is thicker than the mark inside the lens.
        pen.setWidthF(2.6);
        painter.setPen(pen);
        painter.drawLine(QPointF(14.8, 14.8), QPointF(20.4, 20.4));
        pen.setWidthF(1.7);
        painter.setPen(pen);
        if (symbol == Symbol::fitWidth) {
            painter.drawLine(QPointF(10.4, 6.8), QPointF(10.4, 13.4));
            painter.drawLine(QPointF(10.4, 6.8), QPointF(8.6, 8.4));
        } else {
            painter.drawLine(QPointF(7, 10), QPointF(13, 10));
            if (symbol == Symbol::zoomIn)
                painter.drawLine(QPointF(10, 7), QPointF(10, 13));
        }
        break;
    }
    case Symbol::thumbsUp:
    case Symbol::thumbsUpFill:
    case Symbol::thumbsDown:
    case Symbol::thumbsDownFill: {
        const bool down = symbol == Symbol::thumbsDown || symbol == Symbol::thumbsDownFill;
        const bool filled = symbol == Symbol::thumbsUpFill || symbol == Symbol::thumbsDownFill;
        if (down) {
            // Together these map y to 24 - y, so the point (11.8, 4) lands at (11.8, 20). The flip
            // stays on the painter until paint() restores it.
            painter.translate(0, 24);
            painter.scale(1, -1);
        }
        if (filled)
            painter.setBrush(color);
        painter.drawPath(thumbPath());
        break;
    }
    case Symbol::checkmark: {
        pen.setWidthF(2.4);
        painter.setPen(pen);
        const QPointF points[] = {{5, 12.6}, {10, 17.6}, {19.2, 6.4}};
        painter.drawPolyline(points, 3);
        break;
    }
    }
}

class SymbolEngine final : public QIconEngine
{
public:
    SymbolEngine(Symbol symbol, std::optional<QColor> color)
        : m_symbol(symbol)
        , m_color(color)
    {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // Read at paint time, so without a fixed colour a changed application palette shows at the
        // next repaint.
        QColor color = m_color.value_or(QGuiApplication::palette().color(QPalette::ButtonText));
        // Scales the alpha instead of replacing it, so a colour already at 0.5 drops to 0.175.
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.35);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The largest centred square keeps the proportions: in a 32 × 20 rectangle the side is 20,
        // shifted right by 6.
        const qreal side = std::min(rect.width(), rect.height());
        painter->translate(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2);
        painter->scale(side / 24.0, side / 24.0);
        drawSymbol(*painter, m_symbol, color);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new pixmap's content is undefined, so it is cleared before the symbol is drawn.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine *clone() const override { return new SymbolEngine(m_symbol, m_color); }

private:
    Symbol m_symbol;
    // Empty means the palette decides; clones carry the empty value on.
    std::optional<QColor> m_color;
};

} // namespace

QIcon icon(Symbol symbol, std::optional<QColor> color)
{
    // The QIcon takes ownership of the engine and deletes it.
    return QIcon(new SymbolEngine(symbol, color));
}

} // namespace ComponentSymbols
