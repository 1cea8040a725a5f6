#pragma once

#include <QColor>

// Contrast of colours as the web's accessibility guidelines measure it (relative luminance of
// sRGB, ratio (L1 + 0.05) / (L2 + 0.05), 1 to 21; body text wants at least 4.5).
namespace ColorContrast {

// The relative luminance of the colour's opaque sRGB value, 0 (black) to 1 (white).
double relativeLuminance(const QColor &color);
// The contrast ratio of two opaque colours, whichever is lighter.
double contrastRatio(const QColor &first, const QColor &second);
// `over`, with its alpha, painted on the opaque `under`: the opaque colour that shows.
QColor composited(const QColor &over, const QColor &under);

} // namespace ColorContrast
