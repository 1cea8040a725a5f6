#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

// The symbol images the windows name ("plus", "checkmark.circle.fill", ...). A symbol is drawn from
// the freedesktop icon theme when the theme has a fitting icon, else from our own small SVG in the
// resources (":/Symbols/<name>.svg"), tinted with the caller's colour: black strokes take the tint,
// white marks inside filled shapes are cut out. Main thread (pixmaps are cached per size and tint).
namespace SymbolIcons {

// Every symbol name the main window uses; each has an SVG of our own.
const QStringList &symbolNames();

// The freedesktop icon name that fits the symbol, or an empty text when none does.
QString themeIconName(const QString &symbol);

// The theme icon when the current theme has it, else our own symbol in `tint`.
QIcon icon(const QString &symbol, const QColor &tint);

// Always our own symbol in `tint` (for state icons whose colour carries meaning).
QIcon ownIcon(const QString &symbol, const QColor &tint);
// The same, drawn in `selectedTint` where a view paints it selected (QIcon::Selected).
QIcon ownIcon(const QString &symbol, const QColor &tint, const QColor &selectedTint);
// Our own symbol drawn at `size` logical pixels for the device pixel ratio; null for unknown names.
QPixmap ownPixmap(const QString &symbol, const QColor &tint, const QSize &size, qreal devicePixelRatio = 1);

} // namespace SymbolIcons
