/*
 * Paints one image at a given scale from the top left corner, or a centred message when there is
 * none. setImage and setLoading change the pixmap and the loading flag together, and paintEvent
 * chooses what to draw from those two. Neither they nor setScale resize the widget, so
 * updateDocumentSize has to follow for its size to match.
 */
#include "MainWindow/Previews/ZoomableImageDocumentView.h"

#include "MainWindow/Previews/PreviewZoomMath.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

ZoomableImageDocumentView::ZoomableImageDocumentView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
}

ZoomableImageDocumentView::~ZoomableImageDocumentView() = default;

void ZoomableImageDocumentView::setImage(QImage image)
{
    m_loading = false;
    m_pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(std::move(image));
    update();
}

void ZoomableImageDocumentView::setLoading()
{
    m_loading = true;
    // paintEvent looks at the pixmap before the loading flag, so an image kept here would stay on
    // screen.
    m_pixmap = QPixmap();
    update();
}

void ZoomableImageDocumentView::setScale(double scale)
{
    m_scale = scale;
    update();
}

void ZoomableImageDocumentView::updateDocumentSize(const QSize &visibleSize)
{
    const QSizeF size = PreviewZoom::documentSizeForImage(hasImage() ? QSizeF(m_pixmap.size()) : QSizeF(),
                                                          m_scale, QSizeF(visibleSize));
    // Rounding up keeps the last partial pixel inside the widget: 1001 pixels at scale 0.5 are
    // 500.5 wide and need 501.
    resize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
    update();
}

void ZoomableImageDocumentView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    if (hasImage()) {
        // Smooth scaling keeps the small print of a scan legible when the fit shrinks it.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(QRectF(0, 0, m_pixmap.width() * m_scale, m_pixmap.height() * m_scale), m_pixmap,
                           QRectF(m_pixmap.rect()));
        return;
    }
    Q_UNUSED(event);
    if (m_loading)
        return;
    QFont callout = font();
    callout.setPointSizeF(12);
    painter.setFont(callout);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.55);
    painter.setPen(secondary);
    const QString text = missingImageText();
    const QSizeF textSize = painter.fontMetrics().size(Qt::TextSingleLine, text);
    // In a widget narrower than the text the left edge is negative, and the text overhangs both
    // sides equally.
    const QRectF box((width() - textSize.width()) / 2, (height() - textSize.height()) / 2, textSize.width(),
                     textSize.height());
    painter.drawText(box, Qt::AlignCenter, text);
}
