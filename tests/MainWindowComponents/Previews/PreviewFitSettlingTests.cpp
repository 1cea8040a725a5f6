#include "ComponentsTestSupport.h"
#include "PreviewPictureSupport.h"

#include "MainWindow/Previews/PDFPageColumn.h"
#include "MainWindow/Previews/PreviewZoomMath.h"
#include "MainWindow/Previews/WidthFittingImageScrollView.h"
#include "MainWindow/Previews/WidthFittingPDFView.h"
#include "MainWindow/Previews/ZoomableImageDocumentView.h"

#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

using namespace ComponentsTest;

namespace {

// Every scroll bar that comes or goes resizes the viewport: counting its resizes counts the layout
// passes a change of the pane sets off. A pane resized more than `stuckAfter` times is stuck in a
// cycle that would run within one delivery of posted events for ever; from then on the counter
// keeps the resizes from the view, which ends the cycle, so that the test fails instead of hanging.
class ViewportResizeCounter final : public QObject
{
    Q_DISABLE_COPY_MOVE(ViewportResizeCounter)

public:
    static constexpr int stuckAfter = 200;

    explicit ViewportResizeCounter(QAbstractScrollArea &area) { area.viewport()->installEventFilter(this); }
    ~ViewportResizeCounter() override = default;

    bool isStuck() const { return count > stuckAfter; }

    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Resize)
            return false;
        ++count;
        return isStuck();
    }
};

// Runs single turns of the event loop until two in a row leave the viewport alone. The number of
// turns that still resized it; nothing when the pane got stuck or was still being resized after
// `limit` turns.
std::optional<int> turnsUntilSettled(ViewportResizeCounter &resizes, int limit = 40)
{
    int busyTurns = 0;
    int quietTurns = 0;
    for (int turn = 0; turn < limit && quietTurns < 2 && !resizes.isStuck(); ++turn) {
        const int before = resizes.count;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (resizes.count == before) {
            ++quietTurns;
        } else {
            quietTurns = 0;
            busyTurns = turn + 1;
        }
    }
    if (quietTurns < 2 || resizes.isStuck())
        return std::nullopt;
    return busyTurns;
}

// A pane as tall as the fitted document plus `pixels` and `barWidths` widths of a scroll bar
// (less when negative: the document then scrolls).
struct PaneHeightCase
{
    const char *name;
    int pixels;
    double barWidths;
};

const PaneHeightCase paneHeightCases[] = {
    {"a bar's width shorter than the document", 0, -1},
    {"a pixel shorter than the document", -1, 0},
    {"exactly the document's height", 0, 0},
    {"a pixel taller than the document", 1, 0},
    {"half a bar's width taller", 0, 0.5},
    {"a bar's width less a pixel taller", -1, 1},
    {"a bar's width taller", 0, 1},
    {"a bar's width and a half taller", 0, 1.5},
    {"two bars' widths taller", 0, 2},
};

// Scans and PDFs of A4 paper, 1 : 1.41, the shape the fit to the width meets most.
const QSize a4ScanPixels(1080, 1527);
const QSizeF a4PagePoints(595, 842);
constexpr int paneWidth = 520;
constexpr int shortPaneHeight = 200;
constexpr int tallPaneHeight = 1400;
// One pass for the new size of the pane, one for the vertical bar that comes or goes with it.
constexpr int maxBusyTurns = 2;
constexpr int maxViewportResizes = 2;

// Resizes the pane of `area` around the height of its fitted document, coming from a pane that
// shows the vertical scroll bar and from one that does not: each size settles within a few layout
// passes, keeps the fit of the width with a bar's room kept free, shows the vertical bar exactly
// when the document is taller than the pane, and never a horizontal one.
void expectSettlingAroundTheDocumentHeight(QAbstractScrollArea &area, const std::function<double()> &scale,
                                           double expectedFit)
{
    ViewportResizeCounter resizes(area);
    area.resize(paneWidth, shortPaneHeight);
    ASSERT_TRUE(turnsUntilSettled(resizes));
    const int documentHeight = area.verticalScrollBar()->maximum() + area.viewport()->height();
    ASSERT_GT(documentHeight, shortPaneHeight);
    const int barWidth = area.verticalScrollBar()->sizeHint().width();

    for (const PaneHeightCase &test : paneHeightCases) {
        const int height =
            documentHeight + test.pixels + static_cast<int>(std::lround(test.barWidths * barWidth));
        for (const int from : {shortPaneHeight, tallPaneHeight}) {
            const std::string name = std::string(test.name) + " (" + std::to_string(paneWidth) + " x " +
                                     std::to_string(height) + ", coming from a height of " +
                                     std::to_string(from) + ")";
            area.resize(paneWidth, from);
            ASSERT_TRUE(turnsUntilSettled(resizes)) << name;
            resizes.count = 0;

            area.resize(paneWidth, height);
            const std::optional<int> busyTurns = turnsUntilSettled(resizes);
            ASSERT_TRUE(busyTurns.has_value()) << name << ": the scroll bar still comes and goes";
            EXPECT_LE(*busyTurns, maxBusyTurns) << name;
            EXPECT_LE(resizes.count, maxViewportResizes) << name;
            EXPECT_NEAR(scale(), expectedFit, 1e-9) << name << ": fitted to the width less a bar";
            EXPECT_EQ(area.verticalScrollBar()->isVisible(), height < documentHeight) << name;
            EXPECT_FALSE(area.horizontalScrollBar()->isVisible()) << name;
        }
    }
}

TEST(PreviewFitSettlingTest, AnA4ScanSettlesAtEveryPaneHeightAroundItsFittedHeight)
{
    Fixtures files;
    WidthFittingImageScrollView view(inProcessImageSource());
    view.resize(paneWidth, shortPaneHeight);
    view.show();
    view.setImageURL(files.image(QStringLiteral("a4-scan.png"), a4ScanPixels));
    ASSERT_TRUE(waitUntil([&] { return view.imageView()->hasImage(); }));
    const int barWidth = view.verticalScrollBar()->sizeHint().width();
    const double fit = *PreviewZoom::fitScale(paneWidth - barWidth, a4ScanPixels.width());
    expectSettlingAroundTheDocumentHeight(
        view, [&] { return view.imageScale(); }, fit);
}

TEST(PreviewFitSettlingTest, AnA4PageSettlesAtEveryPaneHeightAroundItsFittedHeight)
{
    Fixtures files;
    WidthFittingPDFView view(inProcessImageSource());
    view.resize(paneWidth, shortPaneHeight);
    view.show();
    view.setDocumentURL(files.pdf(QStringLiteral("a4-page.pdf"), a4PagePoints));
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && view.lastFitScale().has_value(); }));
    const int barWidth = view.verticalScrollBar()->sizeHint().width();
    const double fit = *PreviewZoom::fitScale(paneWidth - barWidth, a4PagePoints.width());
    expectSettlingAroundTheDocumentHeight(
        view, [&] { return view.scaleFactor(); }, fit);
}

// Panes of many widths, some tall enough for the whole fitted document (no vertical bar), some
// short (the bar shows): at the fit the document is never wider than the viewport, so nothing
// scrolls sideways, and the room the fit leaves beside it stays in view.
const int fitPaneWidths[] = {240, 333, 480, 519, 520, 521, 641, 700, 777, 1000, 1333};
constexpr int barPaneHeight = 200;
constexpr int noBarPaneHeight = 2600;

struct FitDocumentCase
{
    const char *name;
    QSizeF pagePoints;
};

const FitDocumentCase fitPageCases[] = {
    {"an A4 page", a4PagePoints},
    {"a Letter page", QSizeF(612, 792)},
};

std::string paneName(int width, int height)
{
    return std::to_string(width) + " x " + std::to_string(height) + (height == barPaneHeight ? " (bar)" : "");
}

// A style whose scroll bars are wider than Fusion's and stand apart from a frame drawn only round
// the viewport, as some desktops' styles lay them out.
class SpacedScrollBarStyle final : public QProxyStyle
{
public:
    SpacedScrollBarStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {}

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_ScrollBarExtent)
            return 21;
        if (metric == PM_ScrollView_ScrollBarSpacing)
            return 6;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ScrollView_FrameOnlyAroundContents)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The styles the fit is checked under: the application's, and the spaced one on the area and its
// bars.
struct FitStyleCase
{
    const char *name;
    bool spaced;
};
const FitStyleCase fitStyleCases[] = {{"", false}, {", wide spaced scroll bars", true}};

void applyStyle(QAbstractScrollArea &area, QStyle *style)
{
    if (!style)
        return;
    area.setStyle(style);
    area.verticalScrollBar()->setStyle(style);
    area.horizontalScrollBar()->setStyle(style);
}

TEST(PreviewFitWidthTest, AFittedPageNeverScrollsSideways)
{
    Fixtures files;
    SpacedScrollBarStyle spacedStyle;
    for (const auto &[styleName, spaced] : fitStyleCases)
        for (const FitDocumentCase &document : fitPageCases) {
            WidthFittingPDFView view(inProcessImageSource());
            applyStyle(view, spaced ? &spacedStyle : nullptr);
            view.resize(fitPaneWidths[0], barPaneHeight);
            view.show();
            view.setDocumentURL(
                files.pdf(QString::fromUtf8(document.name) + QStringLiteral(".pdf"), document.pagePoints));
            ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && view.lastFitScale().has_value(); }));
            for (const int width : fitPaneWidths) {
                for (const int height : {barPaneHeight, noBarPaneHeight}) {
                    const std::string name =
                        std::string(document.name) + " in " + paneName(width, height) + styleName;
                    view.resize(width, height);
                    ViewportResizeCounter resizes(view);
                    ASSERT_TRUE(turnsUntilSettled(resizes)) << name;
                    ASSERT_NEAR(view.scaleFactor(), *view.lastFitScale(), 1e-9) << name << ": at the fit";
                    EXPECT_EQ(view.verticalScrollBar()->isVisible(), height == barPaneHeight) << name;
                    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0) << name;
                    EXPECT_FALSE(view.horizontalScrollBar()->isVisible()) << name;
                    const QRect page = view.pageRect(0);
                    const int viewport = view.viewport()->width();
                    EXPECT_GE(page.left(), PDFPageColumn::margin - 1) << name;
                    EXPECT_LE(page.left() + page.width() + PDFPageColumn::margin - 1, viewport)
                        << name << ": the right margin shows";
                }
            }
        }
}

TEST(PreviewFitWidthTest, AFittedScanNeverScrollsSideways)
{
    Fixtures files;
    SpacedScrollBarStyle spacedStyle;
    for (const auto &[styleName, spaced] : fitStyleCases) {
        WidthFittingImageScrollView view(inProcessImageSource());
        applyStyle(view, spaced ? &spacedStyle : nullptr);
        view.resize(fitPaneWidths[0], barPaneHeight);
        view.show();
        view.setImageURL(files.image(QStringLiteral("a4-scan.png"), a4ScanPixels));
        ASSERT_TRUE(waitUntil([&] { return view.imageView()->hasImage(); }));
        for (const int width : fitPaneWidths) {
            for (const int height : {barPaneHeight, noBarPaneHeight}) {
                const std::string name = "an A4 scan in " + paneName(width, height) + styleName;
                view.resize(width, height);
                ViewportResizeCounter resizes(view);
                ASSERT_TRUE(turnsUntilSettled(resizes)) << name;
                ASSERT_NEAR(view.imageScale(), *view.lastFitScale(), 1e-9) << name << ": at the fit";
                EXPECT_EQ(view.verticalScrollBar()->isVisible(), height == barPaneHeight) << name;
                EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0) << name;
                EXPECT_FALSE(view.horizontalScrollBar()->isVisible()) << name;
                EXPECT_LE(view.imageView()->width(), view.viewport()->width()) << name;
                const double drawn = a4ScanPixels.width() * view.imageScale();
                EXPECT_LE(drawn + PreviewZoom::fitMargin, view.viewport()->width() + 1e-6)
                    << name << ": the room beside it shows";
            }
        }
    }
}

} // namespace
