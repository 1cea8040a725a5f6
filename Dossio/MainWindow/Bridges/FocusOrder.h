#pragma once

#include <QList>

#include <optional>

class QKeyEvent;
class QWidget;

// How the keyboard focus goes round the main window. The document list and the file table keep
// the arrow keys for moving between rows and give Tab to the window, so every control is reached
// from them by keyboard; Ctrl+Tab and Ctrl+Shift+Tab, which other controls take for that when Tab
// is theirs, leave them the same way. Main thread.
namespace FocusOrder {

// true for Ctrl+Tab (forward), false for Ctrl+Shift+Tab (backward); none for any other key.
std::optional<bool> controlTabStep(const QKeyEvent &event);

// The controls of `window` that Tab stops at now (shown, enabled, taking focus by Tab), part by
// part in the order of `parts` (the controls inside each, in the window's focus chain order),
// then those in no part. A control made after the others joins its part all the same.
QList<QWidget *> tabStops(QWidget *window, const QList<QWidget *> &parts);

// The stop after (`forward`) or before `current` in `stops`, round from the last to the first;
// none when `current` is not a stop.
QWidget *neighbour(const QList<QWidget *> &stops, const QWidget *current, bool forward);

} // namespace FocusOrder
