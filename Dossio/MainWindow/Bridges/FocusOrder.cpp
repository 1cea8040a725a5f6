/*
 * Works out keyboard focus steps without moving the focus itself. controlTabStep gives the
 * direction, tabStops the ordered list, and neighbour picks the target from such a list. Nothing
 * is kept between calls, so the list reflects the window at the moment it is built.
 */
#include "MainWindow/Bridges/FocusOrder.h"

#include <QKeyEvent>
#include <QWidget>

namespace FocusOrder {

std::optional<bool> controlTabStep(const QKeyEvent &event)
{
    if (!(event.modifiers() & Qt::ControlModifier))
        return std::nullopt;
    // Shift+Tab may arrive as Key_Backtab or as Key_Tab with Shift; both step backward.
    if (event.key() == Qt::Key_Backtab ||
        (event.key() == Qt::Key_Tab && (event.modifiers() & Qt::ShiftModifier)))
        return false;
    if (event.key() == Qt::Key_Tab)
        return true;
    return std::nullopt;
}

QList<QWidget *> tabStops(QWidget *window, const QList<QWidget *> &parts)
{
    // The extra last list takes the widgets that belong to no part.
    QList<QList<QWidget *>> byPart(parts.size() + 1);
    for (QWidget *widget = window->nextInFocusChain(); widget && widget != window;
         widget = widget->nextInFocusChain()) {
        // As Qt's own Tab would: a widget whose focus goes to a proxy is not a stop of its own.
        const bool stop = (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy() &&
                          widget->isVisibleTo(window) && widget->isEnabled() && widget->window() == window;
        if (!stop)
            continue;
        // The first matching part wins, so a widget inside two nested parts is listed once;
        // without a match, `part` ends at parts.size().
        qsizetype part = 0;
        while (part < parts.size() &&
               !(parts.at(part) && (parts.at(part) == widget || parts.at(part)->isAncestorOf(widget))))
            ++part;
        byPart[part].append(widget);
    }
    QList<QWidget *> stops;
    for (const QList<QWidget *> &part : std::as_const(byPart))
        stops.append(part);
    return stops;
}

QWidget *neighbour(const QList<QWidget *> &stops, const QWidget *current, bool forward)
{
    const qsizetype at = stops.indexOf(current);
    if (at < 0)
        return nullptr;
    const qsizetype count = stops.size();
    // Adding count - 1 steps back without going negative: with 3 stops, back from 0 gives (0 + 2)
    // % 3 = 2.
    return stops.at((at + (forward ? 1 : count - 1)) % count);
}

} // namespace FocusOrder
