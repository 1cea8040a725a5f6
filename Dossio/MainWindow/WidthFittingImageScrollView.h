#pragma once

#include <QScrollArea>

#include <memory>
#include <optional>

class DocumentReader;
class ZoomableImageDocumentView;

// The image preview with zoom. Shows one image file (read once per path, turned upright by its
// EXIF orientation), fitted to the width with 18 points to spare and shown from its top left
// corner when loaded or when the zoom is reset. While the user has not zoomed the fit follows the
// width; zoom steps (×1.2, ×1/1.2) and pinches keep the visible centre in place. Listens to the
// three commands of PreviewZoomCommands for as long as it lives. Fits are synchronous (on resize,
// on setImageURL, on reset). Main thread only.
//
// Placement: inside PDFPreviewView for image documents (and in the Quick Look window); needs only
// the file's path.
class WidthFittingImageScrollView final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WidthFittingImageScrollView)

public:
    explicit WidthFittingImageScrollView(QWidget *parent = nullptr);
    ~WidthFittingImageScrollView() override;

    // The reader process that decodes HEIC/HEIF photos (the application's); without one those
    // photos show nothing. Applies from the next file shown.
    void setDocumentReader(std::shared_ptr<const DocumentReader> reader) { m_reader = std::move(reader); }

    // The same path never reads the file again, also after a failed read; another path reads and
    // fits anew. An empty path shows nothing.
    void setImageURL(const QString &path);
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
    std::shared_ptr<const DocumentReader> m_reader;
    QString m_imageURL;
    bool m_hasURL = false;
    std::optional<double> m_lastFitScale;
    double m_minImageScale = 0.05;
    double m_maxImageScale = 6;
    // A forced fit that could not run yet (no width): the next fit is forced.
    bool m_forcePending = false;
    int m_readCount = 0;
};
