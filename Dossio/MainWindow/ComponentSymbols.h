#pragma once

#include <QColor>
#include <QIcon>

#include <optional>

// The small line symbols of the main window's controls, drawn in code at any size so they look the
// same on every desktop and need no icon theme. Without a colour they follow the palette of the
// widget that draws them (its button text colour), so they suit light and dark themes.
namespace ComponentSymbols {

enum class Symbol {
    fitWidth,
    zoomOut,
    zoomIn,
    thumbsUp,
    thumbsUpFill,
    thumbsDown,
    thumbsDownFill,
    checkmark,
};

QIcon icon(Symbol symbol, std::optional<QColor> color = std::nullopt);

} // namespace ComponentSymbols
