/*
 * Shows one picture in a scroll area and keeps its path, scale and scroll position in step. A
 * picture comes either from the source, through the callback setImageURL registers, or ready made
 * through showPicture; both put it in the image view and then force a fit. fitImageToWidth takes
 * the scale limits and the fit from PreviewZoom. Fits, zoom steps and pinches all change the scale
 * through setImageScale, which clamps it to those limits, resizes the image view and, when asked,
 * restores the centre.
 */
#include "MainWindow/Previews/WidthFittingImageScrollView.h"

#include "MainWindow/Previews/PreviewFitWidth.h"
#include "MainWindow/Previews/PreviewZoomInput.h"
#include "MainWindow/Previews/PreviewZoomMath.h"
#include "MainWindow/Previews/ZoomableImageDocumentView.h"

#include "Extraction/PreviewImageSource.h"

#include <QScrollBar>

#include <cmath>

WidthFittingImageScrollView::WidthFittingImageScrollView(std::shared_ptr<PreviewImageSource> source,
                                                         QWidget *parent)
    : QScrollArea(parent)
    , m_imageView(new ZoomableImageDocumentView)
    , m_source(std::move(source))
{
    setFrameShape(QFrame::NoFrame);
    setBackgroundRole(QPalette::Window);
    // This class sizes the image view itself through updateDocumentSize; a resizable widget would
    // be resized by the scroll area as well.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setSizePolicy(policy);
    setWidget(m_imageView);
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents, false);

    new PreviewZoomInput(this);
}

WidthFittingImageScrollView::~WidthFittingImageScrollView() = default;

double WidthFittingImageScrollView::imageScale() const
{
    return m_imageView->scale();
}

void WidthFittingImageScrollView::setImageURL(const QString &path)
{
    // m_hasURL tells "no path set yet" from "empty path set". Without it a first call with an
    // empty path would match the empty m_imageURL and return early.
    if (m_hasURL && m_imageURL == path)
        return;
    m_hasURL = true;
    m_imageURL = path;
    // The picture goes in before the fit, which reads its size. The last fit belongs to the
    // previous picture, so it is forgotten first.
    const auto show = [this](const QImage &image) {
        m_imageView->setImage(image);
        m_lastFitScale.reset();
        fitImageToWidth(true);
    };
    if (path.isEmpty() || !m_source) {
        // An earlier read must not deliver its picture into a view that was just emptied.
        if (m_source)
            m_source->withdraw(this);
        show(QImage());
        return;
    }
    ++m_readCount;
    // Until the picture arrives nothing shows, neither the last file's picture nor the message.
    m_imageView->setLoading();
    m_lastFitScale.reset();
    fitImageToWidth(true);
    // Asking again replaces this view's earlier wish, whose answer then never comes.
    std::vector<PreviewImageSource::Wish> wishes;
    // The path is compared again on arrival, so an answer for a path no longer set is ignored. An
    // answer that is no image becomes a null picture.
    wishes.push_back({path, PreviewRequest::picture(), [this, path, show](const PreviewAnswer &answer) {
                          if (m_imageURL == path)
                              show(answer.isImage() ? answer.picture : QImage());
                      }});
    m_source->ask(this, std::move(wishes));
}

void WidthFittingImageScrollView::showPicture(const QString &path, const QImage &picture)
{
    // While the same path is still being read the call goes on: the read is withdrawn and the
    // given picture takes its place.
    if (path.isEmpty() || (m_hasURL && m_imageURL == path && !isLoading()))
        return;
    if (m_source)
        m_source->withdraw(this);
    m_hasURL = true;
    m_imageURL = path;
    ++m_readCount;
    m_imageView->setImage(picture);
    m_lastFitScale.reset();
    fitImageToWidth(true);
}

void WidthFittingImageScrollView::stopLoading()
{
    if (!isLoading())
        return;
    // No null check is needed: loading is started only in setImageURL, after it has found a
    // source.
    m_source->withdraw(this);
    // Forgetting the path gets the next setImageURL for the same file past its early return.
    m_hasURL = false;
    m_imageURL.clear();
}

bool WidthFittingImageScrollView::isLoading() const
{
    return m_imageView->isLoading();
}

int WidthFittingImageScrollView::fitWidth() const
{
    return previewFitWidth(*this);
}

void WidthFittingImageScrollView::fitImageToWidth(bool force)
{
    const QSize clip = viewport()->size();
    // A fit needs both a picture and a viewport with some width; without them there is no
    // decision. A force left pending counts as if this call had been forced.
    const auto decision =
        m_imageView->hasImage() && clip.width() > 0
            ? PreviewZoom::decideFit(fitWidth(), m_imageView->imageSize().width(), m_lastFitScale,
                                     m_imageView->scale(), force || m_forcePending)
            : std::nullopt;
    if (!decision) {
        // Only a forced call changes the pending flag. If a picture arrives while the viewport is
        // 0 wide, the flag becomes true, and the unforced call from a later resize then runs as a
        // forced one. With no picture there is nothing to wait for.
        if (force)
            m_forcePending = m_imageView->hasImage();
        m_imageView->updateDocumentSize(clip);
        return;
    }
    m_forcePending = false;
    // Stored before the scale is applied, because setImageScale clamps against these members.
    m_minImageScale = decision->limits.minimum;
    m_maxImageScale = decision->limits.maximum;
    if (decision->appliesFit) {
        setImageScale(decision->fit, false);
        scrollToClampedPoint(0, 0);
    } else {
        m_imageView->updateDocumentSize(clip);
    }
    // Remembered even when the fit was not applied, so the next decision compares against the
    // latest fit.
    m_lastFitScale = decision->fit;
}

void WidthFittingImageScrollView::setImageScale(double scale, bool keepCentre)
{
    const QSize clip = viewport()->size();
    // Taken before the scale changes: the centre has to be measured against the old view size,
    // then placed in the new one.
    const QRectF visible(horizontalScrollBar()->value(), verticalScrollBar()->value(), clip.width(),
                         clip.height());
    const QPointF relative = PreviewZoom::relativeCentre(visible, QSizeF(m_imageView->size()));
    m_imageView->setScale(PreviewZoom::clampScale(scale, {m_minImageScale, m_maxImageScale}));
    m_imageView->updateDocumentSize(clip);
    if (keepCentre) {
        const QPointF target = PreviewZoom::centreKeepingScrollPosition(relative, QSizeF(m_imageView->size()),
                                                                        visible.size(), QSizeF(clip));
        scrollToClampedPoint(target.x(), target.y());
    }
}

void WidthFittingImageScrollView::scrollToClampedPoint(double x, double y)
{
    const QPointF point = PreviewZoom::clampScrollPosition(QPointF(x, y), QSizeF(m_imageView->size()),
                                                           QSizeF(viewport()->size()));
    // The scroll bars learn the new document size from its resize event; give them the range now.
    horizontalScrollBar()->setRange(0, std::max(0, m_imageView->width() - viewport()->width()));
    // A view 1200 high in a viewport 800 high gets the range 0 to 400; one 500 high gets max(0,
    // -300) = 0 and cannot scroll. The ranges come before the values because a scroll bar cuts a
    // value to its current range.
    verticalScrollBar()->setRange(0, std::max(0, m_imageView->height() - viewport()->height()));
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(point.x())));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(point.y())));
}

void WidthFittingImageScrollView::zoomIn()
{
    setImageScale(m_imageView->scale() * PreviewZoom::zoomInFactor, true);
}

void WidthFittingImageScrollView::zoomOut()
{
    setImageScale(m_imageView->scale() * PreviewZoom::zoomOutFactor, true);
}

void WidthFittingImageScrollView::resetZoom()
{
    fitImageToWidth(true);
}

void WidthFittingImageScrollView::magnify(double magnification)
{
    setImageScale(
        PreviewZoom::pinchScale(m_imageView->scale(), magnification, {m_minImageScale, m_maxImageScale}),
        true);
}

void WidthFittingImageScrollView::resizeEvent(QResizeEvent *event)
{
    // The base class adjusts its scroll bars to the new size first. The fit that follows is not
    // forced, so it can leave a zoomed scale as it is.
    QScrollArea::resizeEvent(event);
    fitImageToWidth(false);
}
