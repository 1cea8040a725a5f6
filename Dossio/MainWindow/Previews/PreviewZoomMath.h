#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// The zoom rules the PDF and image previews share, as pure functions, so both previews and their
// tests apply the same numbers. Scales are in points per point (1 = the document's own size); the
// PDF view converts them to its zoom factor with pdfZoomFactorForScale.
namespace PreviewZoom {

// What a step or a pinch may reach for a given fit.
struct ScaleLimits
{
    double minimum = 0.05;
    double maximum = 6;

    bool operator==(const ScaleLimits &) const = default;
};

// The limits before the first fit.
inline constexpr ScaleLimits initialLimits{0.05, 6};

// 18 points of the available width stay free beside the document.
inline constexpr double fitMargin = 18;
inline constexpr double zoomInFactor = 1.2;
inline constexpr double zoomOutFactor = 0.8333333333333334;
// A scale closer than this to the last fit counts as "not zoomed by the user".
inline constexpr double zoomedTolerance = 0.01;

// max(0.1, max(1, available − 18) / content); nothing when either width is not above 0.
std::optional<double> fitScale(double availableWidth, double contentWidth);

// minimum max(0.05, 0.25 × fit), maximum the larger of 6 × fit and 1 + fit.
ScaleLimits limitsForFit(double fit);

// Raised to the minimum when not above it, then lowered to the maximum when above it.
double clampScale(double scale, const ScaleLimits &limits);

// The scale of one pinch: current × max(0.1, 1 + magnification), clamped.
double pinchScale(double current, double magnification, const ScaleLimits &limits);

// One fit pass: the fit for the current widths, the limits for it, and whether the scale is set
// back to the fit (forced, or the user has not zoomed since the last fit). Nothing when a width is
// not above 0: then scale, limits and the last fit stay.
struct FitDecision
{
    double fit = 0;
    ScaleLimits limits;
    bool appliesFit = false;

    bool operator==(const FitDecision &) const = default;
};
std::optional<FitDecision> decideFit(double availableWidth, double contentWidth,
                                     std::optional<double> lastFitScale, double currentScale, bool force);

// The relative position of the visible centre in the document, 0.5 on an axis of size 0.
QPointF relativeCentre(const QRectF &visible, const QSizeF &documentSize);

// A scroll position limited to [0, max(0, document − clip)] on each axis.
QPointF clampScrollPosition(const QPointF &position, const QSizeF &documentSize, const QSizeF &clipSize);

// Where to scroll after a zoom so the relative centre stays: (newW × fx − visW / 2,
// newH × fy − visH / 2), clamped to the new document.
QPointF centreKeepingScrollPosition(const QPointF &relativeCentre, const QSizeF &newDocumentSize,
                                    const QSizeF &visibleSize, const QSizeF &clipSize);

// The document covers at least the visible area: max(visible, image × scale) per axis.
QSizeF documentSizeForImage(const QSizeF &imageSize, double scale, const QSizeF &visibleSize);

// The PDF view draws a page at its point size × logical dpi / 72 × its zoom factor.
double pdfZoomFactorForScale(double scale, double logicalDpi);
double scaleForPdfZoomFactor(double zoomFactor, double logicalDpi);

} // namespace PreviewZoom
