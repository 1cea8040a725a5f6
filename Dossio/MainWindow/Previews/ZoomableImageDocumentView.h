#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

// The document of the image preview: draws its image at `scale` from the top left corner, nothing
// while an image is being loaded, or "Could not preview image" centred when there is no image. Its
// size is set by its scroll view (updateDocumentSize), never by a layout. Main thread only.
class ZoomableImageDocumentView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ZoomableImageDocumentView)

public:
    explicit ZoomableImageDocumentView(QWidget *parent = nullptr);
    ~ZoomableImageDocumentView() override;

    bool hasImage() const { return !m_pixmap.isNull(); }
    // The image's size in its own pixels (after its EXIF orientation); empty without an image.
    QSize imageSize() const { return m_pixmap.size(); }
    // Shows the image (a null one: the message); ends the loading state.
    void setImage(QImage image);
    // Drops the image shown and draws nothing until the next setImage.
    void setLoading();
    bool isLoading() const { return m_loading; }

    double scale() const { return m_scale; }
    void setScale(double scale);

    // The drawn size (image × scale) but at least the visible size on each axis.
    void updateDocumentSize(const QSize &visibleSize);

    static QString missingImageText() { return QStringLiteral("Could not preview image"); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_pixmap;
    double m_scale = 1;
    bool m_loading = false;
};
