/*
 * Computes zoom scales and scroll positions from its arguments alone, keeping no state.
 * decideFit() combines the fit with its limits, and pinchScale() stays within such limits. For a
 * zoom, relativeCentre() is taken before the change and centreKeepingScrollPosition() turns it
 * into the new position.
 */
#include "MainWindow/Previews/PreviewZoomMath.h"

#include <algorithm>
#include <cmath>

namespace PreviewZoom {

std::optional<double> fitScale(double availableWidth, double contentWidth)
{
    // Written as negations so that NaN is refused too.
    if (!(contentWidth > 0) || !(availableWidth > 0))
        return std::nullopt;
    // 618 available for a content width of 1200 gives 600 / 1200 = 0.5; 10 available gives 1 /
    // 1200, raised to 0.1.
    return std::max(0.1, std::max(1.0, availableWidth - fitMargin) / contentWidth);
}

ScaleLimits limitsForFit(double fit)
{
    // A fit of 0.5 gives 0.125 to 3. Below a fit of 0.2 the sum is the larger maximum: 0.1 gives
    // 0.05 to 1.1.
    return ScaleLimits{std::max(0.05, 0.25 * fit), std::max(6 * fit, 1 + fit)};
}

double clampScale(double scale, const ScaleLimits &limits)
{
    double clamped = scale;
    // NaN fails this comparison and ends at the minimum.
    if (!(clamped > limits.minimum))
        clamped = limits.minimum;
    if (clamped > limits.maximum)
        clamped = limits.maximum;
    return clamped;
}

double pinchScale(double current, double magnification, const ScaleLimits &limits)
{
    // The floor of 0.1 keeps a magnification of -1 or less from giving a zero or negative scale.
    return clampScale(current * std::max(0.1, 1 + magnification), limits);
}

std::optional<FitDecision> decideFit(double availableWidth, double contentWidth,
                                     std::optional<double> lastFitScale, double currentScale, bool force)
{
    const std::optional<double> fit = fitScale(availableWidth, contentWidth);
    if (!fit)
        return std::nullopt;
    // Compared with the last fit, not the new one: at scale 0.5 with last fit 0.5, a wider pane
    // whose fit is 0.8 still refits.
    const double previous = lastFitScale.value_or(*fit);
    const bool notZoomed = std::abs(currentScale - previous) < zoomedTolerance;
    return FitDecision{*fit, limitsForFit(*fit), force || notZoomed};
}

QPointF relativeCentre(const QRectF &visible, const QSizeF &documentSize)
{
    const double fx = documentSize.width() > 0 ? visible.center().x() / documentSize.width() : 0.5;
    const double fy = documentSize.height() > 0 ? visible.center().y() / documentSize.height() : 0.5;
    return {fx, fy};
}

QPointF clampScrollPosition(const QPointF &position, const QSizeF &documentSize, const QSizeF &clipSize)
{
    // Never below 0, since std::clamp needs ordered bounds; a document smaller than the clip stays
    // at 0.
    const double maxX = std::max(0.0, documentSize.width() - clipSize.width());
    const double maxY = std::max(0.0, documentSize.height() - clipSize.height());
    return {std::clamp(position.x(), 0.0, maxX), std::clamp(position.y(), 0.0, maxY)};
}

QPointF centreKeepingScrollPosition(const QPointF &relative, const QSizeF &newDocumentSize,
                                    const QSizeF &visibleSize, const QSizeF &clipSize)
{
    // A centre of 0.5 in a new width of 2000 with 600 visible gives 1000 - 300 = 700.
    const QPointF wanted(newDocumentSize.width() * relative.x() - visibleSize.width() / 2,
                         newDocumentSize.height() * relative.y() - visibleSize.height() / 2);
    return clampScrollPosition(wanted, newDocumentSize, clipSize);
}

QSizeF documentSizeForImage(const QSizeF &imageSize, double scale, const QSizeF &visibleSize)
{
    // A default QSizeF is invalid (-1 by -1) and counts as nothing drawn.
    const QSizeF drawn = imageSize.isValid() ? imageSize * scale : QSizeF(0, 0);
    return {std::max(visibleSize.width(), drawn.width()), std::max(visibleSize.height(), drawn.height())};
}

double pdfZoomFactorForScale(double scale, double logicalDpi)
{
    // At 96 dpi a scale of 1 becomes a zoom factor of 0.75.
    return logicalDpi > 0 ? scale * 72.0 / logicalDpi : scale;
}

double scaleForPdfZoomFactor(double zoomFactor, double logicalDpi)
{
    return logicalDpi > 0 ? zoomFactor * logicalDpi / 72.0 : zoomFactor;
}

} // namespace PreviewZoom
