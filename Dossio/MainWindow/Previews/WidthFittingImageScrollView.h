#pragma once

#include <QImage>
#include <QScrollArea>
#include <QString>

#include <memory>
#include <optional>

class PreviewImageSource;
class ZoomableImageDocumentView;

// The image preview with zoom. Shows one image file (read once per path, turned upright by its
// EXIF orientation), fitted to the width with 18 points to spare and shown from its top left
// corner when loaded or when the zoom is reset. While the user has not zoomed the fit follows the
// width; zoom steps (×1.2, ×1/1.2) and pinches keep the visible centre in place. Listens to the
// three commands of PreviewZoomCommands for as long as it lives, while it is shown. Fits are
// synchronous (on resize, on setImageURL, on reset, when the picture arrives). Main thread only.
//
// The picture comes from a PreviewImageSource, later: from the moment another path is set until
// it arrives the view draws nothing, so no picture of another document stays on screen. A file
// that is no image (a PDF) shows as one that cannot be read.
//
// Placement: inside PDFPreviewView for image documents (and in the Quick Look window); needs the
// file's path and the application's PreviewImageSource, given when it is made.
class WidthFittingImageScrollView final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WidthFittingImageScrollView)

public:
    // `source`: where pictures come from (the application's); without one no image shows.
    explicit WidthFittingImageScrollView(std::shared_ptr<PreviewImageSource> source,
                                         QWidget *parent = nullptr);
    ~WidthFittingImageScrollView() override;

    // The same path never reads the file again, also after a failed read; another path reads and
    // fits anew. An empty path shows nothing.
    void setImageURL(const QString &path);
    // Shows the picture its owner already read for the path (an image's PreviewAnswer), as a read
    // that ended at once would; the same path shown already changes nothing.
    void showPicture(const QString &path, const QImage &picture);
    // Drops a picture still being read (the view is no longer on screen for it); the next
    // setImageURL reads again, also for the same path. A picture already shown stays.
    void stopLoading();
    bool isLoading() const;
    // How many times a file was read (for tests of the no-reload rule).
    int readCount() const { return m_readCount; }

    const QString &imageURL() const { return m_imageURL; }
    std::optional<double> lastFitScale() const { return m_lastFitScale; }
    double minImageScale() const { return m_minImageScale; }
    double maxImageScale() const { return m_maxImageScale; }
    double imageScale() const;
    ZoomableImageDocumentView *imageView() const { return m_imageView; }

    void fitImageToWidth(bool force);
    void setImageScale(double scale, bool keepCentre);
    void zoomIn();
    void zoomOut();
    void resetZoom();
    // Continuous zoom by a pinch's magnification delta.
    void magnify(double magnification);

    // The width the fit divides (previewFitWidth): the widest viewport less a vertical scroll
    // bar, whether or not the bar shows, so the bar coming and going never changes the fit.
    int fitWidth() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void scrollToClampedPoint(double x, double y);

    ZoomableImageDocumentView *m_imageView;
    std::shared_ptr<PreviewImageSource> m_source;
    QString m_imageURL;
    bool m_hasURL = false;
    std::optional<double> m_lastFitScale;
    double m_minImageScale = 0.05;
    double m_maxImageScale = 6;
    // A forced fit that could not run yet (no width): the next fit is forced.
    bool m_forcePending = false;
    int m_readCount = 0;
};
