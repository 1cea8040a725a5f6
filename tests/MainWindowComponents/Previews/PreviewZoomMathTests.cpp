/*
 * Checks the zoom arithmetic with plain numbers, without a widget or an event loop. The cases
 * follow the order in which a view needs the functions: a fit from the pane and content widths,
 * limits from that fit, a clamped scale for each step or pinch, and then the scroll position that
 * keeps the visible centre. Most tests run a table and attach the case's name or input to a
 * failure.
 */
#include "MainWindow/Previews/PreviewZoomMath.h"

#include <gtest/gtest.h>

#include <optional>

using namespace PreviewZoom;

namespace {

// One pane width and content width with the fit they should give; nullopt stands for widths that
// allow no fit.
struct FitCase
{
    const char *name;
    double available;
    double content;
    std::optional<double> expected;
};

TEST(PreviewZoomMath, FitLeavesEighteenPointsAndNeverGoesBelowOneTenth)
{
    // Traced: (613 - 18) / 595 = 1.0 and (1208 - 18) / 595 = 2.0. For a pane of 10 the difference
    // is negative and counts as 1, so 1 / 5 = 0.2. 82 / 5000 is about 0.016 and is raised to 0.1.
    const FitCase cases[] = {
        {"plain A4 in a 613 pt pane", 613, 595, 1.0},
        {"wide pane doubles", 1208, 595, 2.0},
        {"pane narrower than 19 pt counts as 1 pt", 10, 5, 0.2},
        {"pane of exactly 19 pt", 19, 2, 0.5},
        {"ratio below 0.1 is 0.1", 100, 5000, 0.1},
        {"zero-width page", 600, 0, std::nullopt},
        {"zero-width pane", 0, 595, std::nullopt},
        {"negative pane", -5, 595, std::nullopt},
    };
    for (const FitCase &c : cases) {
        const auto fit = fitScale(c.available, c.content);
        // Must come before the values are compared, as dereferencing an empty optional is
        // undefined.
        ASSERT_EQ(fit.has_value(), c.expected.has_value()) << c.name;
        if (!fit)
            continue;
        EXPECT_DOUBLE_EQ(*fit, *c.expected) << c.name;
    }
}

TEST(PreviewZoomMath, LimitsFollowTheFit)
{
    struct Case
    {
        double fit;
        ScaleLimits expected;
    };
    // The minimum is a quarter of the fit but not below 0.05: 0.1 gives 0.025 and is raised, while
    // 0.4 gives 0.1 and stays.
    const Case cases[] = {
        {1.0, {0.25, 6}},   {0.1, {0.05, 1.1}}, // 1 + fit beats 6 × fit below 0.2
        {0.2, {0.05, 1.2}},                     // both 1.2
        {0.4, {0.1, 2.4}},  {2.0, {0.5, 12}},
    };
    for (const Case &c : cases) {
        const ScaleLimits limits = limitsForFit(c.fit);
        EXPECT_DOUBLE_EQ(limits.minimum, c.expected.minimum) << c.fit;
        EXPECT_DOUBLE_EQ(limits.maximum, c.expected.maximum) << c.fit;
    }
    // The starting minimum is the absolute floor, lower than the 0.25 that a fit of 1.0 would
    // give.
    EXPECT_EQ(initialLimits, (ScaleLimits{0.05, 6}));
}

TEST(PreviewZoomMath, ClampRaisesThenLowers)
{
    const ScaleLimits limits{0.25, 6};
    const std::pair<double, double> cases[] = {{1, 1}, {0.25, 0.25}, {0.1, 0.25},
                                               {6, 6}, {7.2, 6},     {-1, 0.25}};
    for (const auto &[in, out] : cases)
        EXPECT_DOUBLE_EQ(clampScale(in, limits), out) << in;
}

TEST(PreviewZoomMath, RepeatedStepsStopAtTheLimits)
{
    const ScaleLimits limits = limitsForFit(1.0);
    double scale = 1.0;
    // Clamping after each step keeps the overshoot from adding up. Unclamped, 40 steps would reach
    // about 1470 and the 40 steps back would start from there instead of from 6.
    for (int i = 0; i < 40; ++i)
        scale = clampScale(scale * zoomInFactor, limits);
    EXPECT_DOUBLE_EQ(scale, 6);
    for (int i = 0; i < 40; ++i)
        scale = clampScale(scale * zoomOutFactor, limits);
    EXPECT_DOUBLE_EQ(scale, 0.25);
}

TEST(PreviewZoomMath, PinchMultipliesByAtLeastOneTenth)
{
    // The factor is 1 plus the magnification, at least 0.1: 1 - 3 = -2 becomes 0.1, and 5 × 2 = 10
    // is cut to 6.
    const ScaleLimits limits{0.05, 6};
    EXPECT_DOUBLE_EQ(pinchScale(1, 0.5, limits), 1.5);
    EXPECT_DOUBLE_EQ(pinchScale(1, -0.5, limits), 0.5);
    EXPECT_DOUBLE_EQ(pinchScale(1, -3, limits), 0.1);
    EXPECT_DOUBLE_EQ(pinchScale(5, 1, limits), 6);
}

// The fit applies when forced, or when the current scale is less than 0.01 away from the last fit.
// Without a last fit, the new fit is what the scale is compared with.
TEST(PreviewZoomMath, FitAppliesWhenForcedOrNotZoomed)
{
    struct Case
    {
        const char *name;
        std::optional<double> lastFit;
        double current;
        bool force;
        bool applies;
    };
    // available 613, content 595: fit 1.0
    const Case cases[] = {
        {"first fit, scale far from it, not forced", std::nullopt, 3.0, false, false},
        {"first fit forced", std::nullopt, 3.0, true, true},
        {"first fit at the fit already", std::nullopt, 1.0, false, true},
        {"not zoomed since the last fit", 0.8, 0.805, false, true},
        {"zoomed by exactly 0.01", 0.8, 0.81, false, false},
        {"zoomed in", 0.8, 0.96, false, false},
        {"zoomed in, reset", 0.8, 0.96, true, true},
    };
    for (const Case &c : cases) {
        const auto decision = decideFit(613, 595, c.lastFit, c.current, c.force);
        ASSERT_TRUE(decision.has_value()) << c.name;
        // The fit and its limits are returned even when the scale is to be left alone, so a zoomed
        // view can still update its limits.
        EXPECT_DOUBLE_EQ(decision->fit, 1.0) << c.name;
        EXPECT_EQ(decision->limits, limitsForFit(1.0)) << c.name;
        EXPECT_EQ(decision->appliesFit, c.applies) << c.name;
    }
    // Forcing does not help when either width is zero, since there is no fit to apply.
    EXPECT_FALSE(decideFit(0, 595, 1.0, 1.0, true).has_value());
    EXPECT_FALSE(decideFit(613, 0, 1.0, 1.0, true).has_value());
}

TEST(PreviewZoomMath, ZoomKeepsTheVisibleCentreUpToTheEdges)
{
    struct Case
    {
        const char *name;
        QRectF visible;
        QSizeF oldDocument;
        QSizeF newDocument;
        QPointF expected;
    };
    // First case: the centre (500, 350) is half of the old document, so half of 2000 × 1400 less
    // half the view gives (900, 650). Zooming out at the bottom right gives (620, 470), cut to the
    // furthest positions, 800 - 200 = 600 and 560 - 100 = 460.
    const Case cases[] = {
        {"centre of a large image stays centred",
         {400, 300, 200, 100},
         {1000, 700},
         {2000, 1400},
         {900, 650}},
        {"near the top left the view stops at the edge",
         {0, 0, 200, 100},
         {1000, 700},
         {1200, 840},
         {20, 10}},
        {"zooming out at the bottom right stops at the far edge",
         {800, 600, 200, 100},
         {1000, 700},
         {800, 560},
         {600, 460}},
        {"zooming in at the bottom right keeps the centre",
         {800, 600, 200, 100},
         {1000, 700},
         {1200, 840},
         {980, 730}},
        {"a document as small as the view cannot scroll", {0, 0, 200, 100}, {200, 100}, {200, 100}, {0, 0}},
        {"zero-size document counts as centred", {0, 0, 200, 100}, {0, 0}, {400, 200}, {100, 50}},
    };
    for (const Case &c : cases) {
        // The relative centre has to be taken with the old document size, before the new size is
        // used to place it.
        const QPointF relative = relativeCentre(c.visible, c.oldDocument);
        const QPointF scroll =
            centreKeepingScrollPosition(relative, c.newDocument, c.visible.size(), c.visible.size());
        EXPECT_NEAR(scroll.x(), c.expected.x(), 1e-9) << c.name;
        EXPECT_NEAR(scroll.y(), c.expected.y(), 1e-9) << c.name;
    }
}

TEST(PreviewZoomMath, ImageDocumentCoversTheVisibleArea)
{
    // Each side is decided separately: 100 × 2 = 200 is widened to the visible 300, while 50 × 2 =
    // 100 already exceeds 80. An empty image gives just the visible area.
    EXPECT_EQ(documentSizeForImage(QSizeF(100, 50), 2, QSizeF(300, 80)), QSizeF(300, 100));
    EXPECT_EQ(documentSizeForImage(QSizeF(), 2, QSizeF(300, 80)), QSizeF(300, 80));
    EXPECT_EQ(documentSizeForImage(QSizeF(1000, 2000), 0.5, QSizeF(300, 80)), QSizeF(500, 1000));
}

TEST(PreviewZoomMath, PdfZoomFactorConvertsPointsPerPointWithTheScreenDpi)
{
    // The factor is scale × 72 / dpi, as a point is 1/72 inch: 1.5 × 72 / 120 = 0.9. The second
    // check runs the same row backwards.
    const std::tuple<double, double, double> cases[] = {
        {1.0, 96, 0.75}, {1.0, 72, 1.0}, {2.0, 144, 1.0}, {1.5, 120, 0.9}};
    for (const auto &[scale, dpi, factor] : cases) {
        EXPECT_DOUBLE_EQ(pdfZoomFactorForScale(scale, dpi), factor);
        EXPECT_DOUBLE_EQ(scaleForPdfZoomFactor(factor, dpi), scale);
    }
}

} // namespace
