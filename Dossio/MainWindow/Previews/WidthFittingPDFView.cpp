#include "MainWindow/Previews/WidthFittingPDFView.h"

#include "MainWindow/Previews/PreviewFitWidth.h"
#include "MainWindow/Previews/PreviewZoomInput.h"

#include "Extraction/DocumentReading.h"
#include "Extraction/PDFPreviewReading.h"
#include "Extraction/PreviewImageSource.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using Answer = PreviewImageSource::Answer;
using Wish = PreviewImageSource::Wish;

// A page fitted to the width fills the viewport less the column's margins exactly, so nothing
// scrolls sideways at the fit: the room the fit leaves is the column's two margins.
static_assert(2 * PDFPageColumn::margin == PreviewZoom::fitMargin);

// How far below and beside a page its shadow reaches; the margins and the spacing leave room.
constexpr int shadowSpread = 3;

void drawShadow(QPainter &painter, const QRect &page)
{
    // Layered so that it darkens towards the page.
    for (int spread = shadowSpread; spread >= 1; --spread)
        painter.fillRect(page.adjusted(-spread, -spread + 1, spread, spread + 1), QColor(0, 0, 0, 14));
}

qint64 bytesOf(const QImage &image)
{
    return image.sizeInBytes();
}

} // namespace

WidthFittingPDFView::WidthFittingPDFView(std::shared_ptr<PreviewImageSource> source, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_source(std::move(source))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The pages lie on the pane's own background.
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents, false);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));

    m_renderSettle.setSingleShot(true);
    m_renderSettle.setInterval(renderSettleMilliseconds);
    connect(&m_renderSettle, &QTimer::timeout, this, [this] {
        m_renderScale = scaleFactor();
        updateWishes();
    });

    new PreviewZoomInput(this);
}

WidthFittingPDFView::~WidthFittingPDFView()
{
    if (m_source)
        m_source->withdraw(this);
}

void WidthFittingPDFView::setDocumentURL(const QString &path)
{
    if (path.isEmpty()) {
        ++m_loadGeneration;
        m_loadingPath.clear();
        clearDocument();
        return;
    }
    // The document on screen (or on its way) stays where the user left it: a refit and the way
    // back to the top follow only a new document and a change of the pane's size.
    if ((!m_loadedPath.isEmpty() && m_loadedPath == path) || m_loadingPath == path)
        return;
    startLoad(path);
}

void WidthFittingPDFView::clearDocument()
{
    if (m_source)
        m_source->withdraw(this);
    m_column.setPages({});
    m_pictures.clear();
    m_failedPages.clear();
    m_loadedPath.clear();
    m_lastFitScale.reset();
    m_renderScale = 0;
    m_renderSettle.stop();
    updateScrollRanges();
    viewport()->update();
}

void WidthFittingPDFView::beginLoad(const QString &path)
{
    clearDocument();
    ++m_loadGeneration;
    m_loadingPath = path;
    ++m_loadCount;
}

void WidthFittingPDFView::startLoad(const QString &path)
{
    beginLoad(path);
    askForLayout();
}

void WidthFittingPDFView::askForLayout()
{
    const quint64 generation = m_loadGeneration;
    const QString path = m_loadingPath;
    if (!m_source) {
        // Nothing can read it: it fails as a file that cannot be opened, on a later turn as any load.
        QTimer::singleShot(0, this, [this, generation, path] { finishLoad(generation, path, {}); });
        return;
    }
    std::vector<Wish> wishes;
    wishes.push_back(Wish{path, PreviewRequest::layout(), [this, generation, path](const Answer &answer) {
                              finishLoad(generation, path,
                                         answer.isPDF() ? answer.pageSizes : QList<QSizeF>());
                          }});
    m_source->ask(this, std::move(wishes));
}

void WidthFittingPDFView::showLayout(const QString &path, const QList<QSizeF> &pageSizes)
{
    if (path.isEmpty() || (!m_loadedPath.isEmpty() && m_loadedPath == path))
        return;
    beginLoad(path);
    finishLoad(m_loadGeneration, path, pageSizes);
}

void WidthFittingPDFView::finishLoad(quint64 generation, const QString &path, const QList<QSizeF> &pageSizes)
{
    if (generation != m_loadGeneration || path != m_loadingPath)
        return;
    m_loadingPath.clear();
    if (pageSizes.isEmpty()) {
        emit loadFinished(false);
        return;
    }
    m_loadedPath = path;
    m_column.setPages(pageSizes);
    m_lastFitScale.reset();
    updateScrollRanges();
    viewport()->update();
    scheduleRefit(true);
    emit loadFinished(true);
}

QRect WidthFittingPDFView::pageRect(int page) const
{
    return m_column.pageRect(page, viewport()->width())
        .translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

std::optional<QSize> WidthFittingPDFView::pictureSize(int page) const
{
    const auto found = m_pictures.find(page);
    if (found == m_pictures.end())
        return std::nullopt;
    return found->second.image.size();
}

std::optional<QString> WidthFittingPDFView::pageFailure(int page) const
{
    const auto found = m_failedPages.find(page);
    if (found == m_failedPages.end())
        return std::nullopt;
    return found->second.reason;
}

QString WidthFittingPDFView::pageFailureText()
{
    return QStringLiteral("Could not preview this page");
}

qint64 WidthFittingPDFView::pictureBytes() const
{
    qint64 bytes = 0;
    for (const auto &[page, picture] : m_pictures)
        bytes += bytesOf(picture.image);
    return bytes;
}

int WidthFittingPDFView::columnWidth() const
{
    return std::max(viewport()->width(), m_column.documentSize().width());
}

QRect WidthFittingPDFView::visibleDocumentRect() const
{
    return QRect(QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()), viewport()->size());
}

void WidthFittingPDFView::setScaleFactor(double scale)
{
    applyScale(scale, true);
}

void WidthFittingPDFView::applyScale(double scale, bool keepCentre)
{
    const QRect visible = visibleDocumentRect();
    const QPointF relative = PreviewZoom::relativeCentre(QRectF(visible), QSizeF(m_column.documentSize()));
    const bool changed = scale != m_column.scale();
    m_column.setScale(scale);
    updateScrollRanges();
    if (keepCentre) {
        const QPointF target = PreviewZoom::centreKeepingScrollPosition(
            relative, QSizeF(m_column.documentSize()), QSizeF(visible.size()), QSizeF(viewport()->size()));
        horizontalScrollBar()->setValue(int(std::lround(target.x())));
        verticalScrollBar()->setValue(int(std::lround(target.y())));
    }
    // With nothing drawn yet there is nothing to scale meanwhile: ask at once. That holds also
    // for the same scale, as for a new document of the page width of the last one, which has no
    // picture yet and no scale to render at.
    if (m_pictures.empty()) {
        m_renderSettle.stop();
        m_renderScale = scale;
    } else if (changed) {
        m_renderSettle.start();
    }
    viewport()->update();
    updateWishes();
}

void WidthFittingPDFView::updateScrollRanges()
{
    const QSize document = m_column.documentSize();
    const QSize clip = viewport()->size();
    QScrollBar *horizontal = horizontalScrollBar();
    QScrollBar *vertical = verticalScrollBar();
    horizontal->setRange(0, std::max(0, document.width() - clip.width()));
    horizontal->setPageStep(std::max(1, clip.width()));
    horizontal->setSingleStep(20);
    vertical->setRange(0, std::max(0, document.height() - clip.height()));
    vertical->setPageStep(std::max(1, clip.height()));
    vertical->setSingleStep(20);
}

int WidthFittingPDFView::fitWidth() const
{
    return previewFitWidth(*this);
}

void WidthFittingPDFView::scheduleRefit(bool force)
{
    m_refitForced = m_refitForced || force;
    if (m_refitScheduled)
        return;
    m_refitScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_refitScheduled = false;
        const bool forced = std::exchange(m_refitForced, false);
        fitToWidth(forced);
    });
}

void WidthFittingPDFView::fitToWidth(bool force)
{
    if (m_column.count() < 1)
        return;
    const auto decision = PreviewZoom::decideFit(fitWidth(), m_column.pointSize(0).width(), m_lastFitScale,
                                                 scaleFactor(), force);
    if (!decision) {
        // Nothing to fit against yet; the fit the load asked for waits for a width.
        m_refitForced = m_refitForced || force;
        return;
    }
    m_limits = decision->limits;
    if (decision->appliesFit) {
        applyScale(decision->fit, false);
        goToTopOfFirstPage();
    }
    m_lastFitScale = decision->fit;
}

void WidthFittingPDFView::goToTopOfFirstPage()
{
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void WidthFittingPDFView::zoomIn()
{
    setScaleFactor(PreviewZoom::clampScale(scaleFactor() * PreviewZoom::zoomInFactor, m_limits));
}

void WidthFittingPDFView::zoomOut()
{
    setScaleFactor(PreviewZoom::clampScale(scaleFactor() / PreviewZoom::zoomInFactor, m_limits));
}

void WidthFittingPDFView::resetZoom()
{
    scheduleRefit(true);
}

void WidthFittingPDFView::magnify(double magnification)
{
    setScaleFactor(PreviewZoom::pinchScale(scaleFactor(), magnification, m_limits));
}

int WidthFittingPDFView::wantedPixelWidth(int page) const
{
    const QSizeF points = m_column.pointSize(page);
    const double pixels = points.width() * m_renderScale * devicePixelRatioF();
    const long asked = std::clamp(std::lround(pixels), 1L, long(DocumentReading::previewMaximumSide));
    // What the reader renders for that wish: asking for more would bring the same picture again.
    return PDFPreviewReading::pagePixelSize(points, int(asked)).width();
}

void WidthFittingPDFView::updateWishes()
{
    if (!m_source || isLoading())
        return;
    if (m_loadedPath.isEmpty() || !isVisible() || m_renderScale <= 0) {
        m_source->withdraw(this);
        return;
    }
    const QRect visible = visibleDocumentRect();
    const double top = visible.top();
    const double bottom = top + visible.height();
    const int width = columnWidth();

    // The pages in view, the most visible first; then those within half a pane, the nearest first.
    std::vector<std::pair<double, int>> inView;
    const auto [first, end] = m_column.pagesBetween(top, bottom);
    for (int page = first; page < end; ++page) {
        const QRect rect = m_column.pageRect(page, width);
        const double shown =
            std::min<double>(rect.top() + rect.height(), bottom) - std::max<double>(rect.top(), top);
        inView.emplace_back(-shown, page);
    }
    std::stable_sort(inView.begin(), inView.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::pair<double, int>> nearby;
    const double reach = visible.height() / 2.0;
    const auto [nearFirst, nearEnd] = m_column.pagesBetween(top - reach, bottom + reach);
    for (int page = nearFirst; page < nearEnd; ++page) {
        if (page >= first && page < end)
            continue;
        const QRect rect = m_column.pageRect(page, width);
        nearby.emplace_back(page < first ? top - (rect.top() + rect.height()) : rect.top() - bottom, page);
    }
    std::stable_sort(nearby.begin(), nearby.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    inView.insert(inView.end(), nearby.begin(), nearby.end());

    // A failed page out of view has left it; one no longer wished for has lost its new read.
    for (auto &[page, failed] : m_failedPages) {
        failed.leftView = failed.leftView || page < first || page >= end;
        failed.askedAgain = failed.askedAgain && page >= nearFirst && page < nearEnd;
    }

    std::vector<Wish> wishes;
    for (const auto &[priority, page] : inView) {
        const int pixelWidth = wantedPixelWidth(page);
        const auto held = m_pictures.find(page);
        if (held != m_pictures.end() && held->second.askedWidth == pixelWidth)
            continue;
        if (!asksFor(page, page >= first && page < end, pixelWidth))
            continue;
        wishes.push_back(Wish{m_loadedPath, PreviewRequest::pageAt(page, pixelWidth),
                              [this, path = m_loadedPath, page = page, pixelWidth](const Answer &answer) {
                                  pageArrived(path, page, pixelWidth, answer.picture, answer.message);
                              }});
    }
    m_source->ask(this, std::move(wishes));
    dropFarPictures();
}

bool WidthFittingPDFView::asksFor(int page, bool inView, int pixelWidth)
{
    const auto failed = m_failedPages.find(page);
    if (failed == m_failedPages.end())
        return true;
    FailedPage &state = failed->second;
    // A page the reader could not render is not asked for again while it stays in view as it is:
    // it would take the reader as long again, while the other pages wait. Nor before it is in view:
    // asked for as a page nearby, it would fail again with every scroll.
    if (!state.askedAgain && (!inView || (!state.leftView && state.askedWidth == pixelWidth)))
        return false;
    state.askedAgain = true;
    return true;
}

void WidthFittingPDFView::pageArrived(const QString &path, int page, int askedWidth, const QImage &picture,
                                      const QString &failure)
{
    if (path != m_loadedPath || page >= m_column.count())
        return;
    if (picture.isNull()) {
        m_failedPages[page] = FailedPage{failure.isEmpty() ? pageFailureText() : failure, askedWidth};
    } else {
        m_failedPages.erase(page);
        m_pictures[page] = Picture{picture, askedWidth};
    }
    dropFarPictures();
    // Whole: a repaint of the page's rectangle alone left the placeholder on screen.
    viewport()->update();
}

void WidthFittingPDFView::dropFarPictures()
{
    if (m_pictures.empty())
        return;
    const QRect visible = visibleDocumentRect();
    const double reach = visible.height() * 1.5;
    const std::pair<int, int> kept =
        m_column.pagesBetween(visible.top() - reach, visible.top() + visible.height() + reach);
    std::erase_if(m_pictures,
                  [&](const auto &entry) { return entry.first < kept.first || entry.first >= kept.second; });

    qint64 bytes = pictureBytes();
    if (bytes <= pictureBudgetBytes)
        return;
    // Over the budget (many pages near at once, pictures of an earlier zoom): the farthest go first,
    // never one in view.
    const auto [first, end] = m_column.pagesBetween(visible.top(), visible.top() + visible.height());
    const double centre = visible.top() + visible.height() / 2.0;
    std::vector<std::pair<double, int>> byDistance;
    for (const auto &[page, picture] : m_pictures) {
        if (page >= first && page < end)
            continue;
        const QRect rect = m_column.pageRect(page, columnWidth());
        byDistance.emplace_back(std::abs(rect.center().y() - centre), page);
    }
    std::sort(byDistance.begin(), byDistance.end(), std::greater<>());
    for (const auto &[distance, page] : byDistance) {
        if (bytes <= pictureBudgetBytes)
            break;
        bytes -= bytesOf(m_pictures.at(page).image);
        m_pictures.erase(page);
    }
}

void WidthFittingPDFView::paintEvent(QPaintEvent *event)
{
    if (m_column.count() == 0)
        return;
    QPainter painter(viewport());
    // Scaled pictures (while a zoom settles, or beyond what the reader renders) stay legible.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect exposed = event->rect();
    const int top = verticalScrollBar()->value();
    const auto [first, end] = m_column.pagesBetween(
        top + exposed.top() - shadowSpread - 1, top + exposed.top() + exposed.height() + shadowSpread + 1);
    for (int page = first; page < end; ++page) {
        const QRect rect = pageRect(page);
        drawShadow(painter, rect);
        const auto held = m_pictures.find(page);
        if (held != m_pictures.end()) {
            painter.drawImage(QRectF(rect), held->second.image);
            continue;
        }
        painter.fillRect(rect, Qt::white);
        if (const auto failed = m_failedPages.find(page); failed != m_failedPages.end())
            drawFailure(painter, rect, failed->second.reason);
    }
}

void WidthFittingPDFView::drawFailure(QPainter &painter, const QRect &page, const QString &reason) const
{
    // As the pane says it of a document: in the callout size and the secondary colour, centred.
    QFont callout = font();
    callout.setPointSizeF(12);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6);
    // The page is white whatever the palette: on a dark palette its text colour would not show.
    if (secondary.lightnessF() > 0.5)
        secondary = QColor(0, 0, 0, 153);
    painter.save();
    painter.setFont(callout);
    painter.setPen(secondary);
    const QString text =
        reason == pageFailureText() ? reason : pageFailureText() + QStringLiteral("\n") + reason;
    // Within the part of the page in view, so that a page taller than the pane says it wherever
    // it is scrolled to.
    const QRect box = page.intersected(viewport()->rect()).adjusted(12, 12, -12, -12);
    painter.drawText(box, int(Qt::AlignCenter) | int(Qt::TextWordWrap), text);
    painter.restore();
}

void WidthFittingPDFView::scrollContentsBy(int dx, int dy)
{
    viewport()->scroll(dx, dy);
    updateWishes();
}

void WidthFittingPDFView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRanges();
    scheduleRefit(false);
    updateWishes();
}

void WidthFittingPDFView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    updateWishes();
}

void WidthFittingPDFView::hideEvent(QHideEvent *event)
{
    QAbstractScrollArea::hideEvent(event);
    // A hidden view has no page in view; what it shows stays, for when it comes back.
    if (m_source && !isLoading())
        m_source->withdraw(this);
}
