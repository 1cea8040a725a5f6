#pragma once

#include "MainWindow/Previews/PDFPageColumn.h"
#include "MainWindow/Previews/PreviewZoomMath.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>

class PreviewImageSource;
class QPainter;

// The PDF preview with zoom: every page in one continuous column (PDFPageColumn) with a shadow
// under each, the width of the first page fitted to the pane with 18 points to spare, newly loaded
// documents shown from the top of their first page. While the user has not zoomed the fit follows
// the pane; zoom steps (×1.2, ÷1.2) and pinches move within limits derived from the fit, keeping
// the visible centre. Listens to the three commands of PreviewZoomCommands for as long as it lives,
// while it is shown. Scales are in points per point, as in PreviewZoomMath.
//
// This process never parses the PDF: its layout (the page sizes) and the picture of each page come
// from a PreviewImageSource, that is from a reader process. The view draws the pages it has
// pictures for and a plain white page for the others; it asks for the pages in view, the most
// visible first, and those half a pane above and below, at the size they are drawn at (in device
// pixels; a page drawn larger than the reader renders is scaled up). A page scrolled away is no
// longer asked for, so its read is dropped or canceled. After a zoom the pictures are scaled until
// the zoom has rested for renderSettleMilliseconds, then rendered again at the new scale. Pictures
// of pages more than a pane and a half away are dropped, and so are the farthest ones while the
// pictures held take more than pictureBudgetBytes. On a page the reader cannot render (its reader
// died or ran out of its budget) the view writes that it could not be shown, and why; it asks for
// that page once more when the page comes into view again or the zoom asks for another size, not
// while it stays in view as it is. A hidden view asks for no page.
//
// Loading: setDocumentURL asks for the layout; loadFinished tells when it came (or could not). A
// path that failed to load is tried again on the next setDocumentURL; the path shown already never
// loads again, and giving it again changes nothing (neither scale nor position). Fits are deferred
// to the next event-loop turn, after the layout pass that asked for them. Main thread only.
class WidthFittingPDFView final : public QAbstractScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WidthFittingPDFView)

public:
    static constexpr int renderSettleMilliseconds = 200;
    static constexpr qint64 pictureBudgetBytes = qint64(192) * 1024 * 1024;

    // `source`: where the layout and the pages come from (the application's); without one no
    // document loads.
    explicit WidthFittingPDFView(std::shared_ptr<PreviewImageSource> source, QWidget *parent = nullptr);
    ~WidthFittingPDFView() override;

    // The file to show; an empty path shows nothing. A file that is no PDF fails to load.
    void setDocumentURL(const QString &path);
    // Shows the file with the layout its owner already read (a PDF's PreviewAnswer), as a load
    // that ended at once would; the same path shown already changes nothing.
    void showLayout(const QString &path, const QList<QSizeF> &pageSizes);
    // The path of the document shown now; empty while none is (loading, failed, none asked for).
    const QString &loadedPath() const { return m_loadedPath; }
    bool isLoading() const { return !m_loadingPath.isEmpty(); }
    // How many loads were started (for tests of the reload rules).
    int loadCount() const { return m_loadCount; }

    // The pages laid out (no more than PDFPreviewReading::maximumPageCount) and their sizes in
    // points; none while no document shows.
    int pageCount() const { return m_column.count(); }
    QSizeF pagePointSize(int page) const { return m_column.pointSize(page); }
    // Where the page is drawn now, in the viewport's coordinates.
    QRect pageRect(int page) const;
    // The size of the picture held for the page; nothing while it shows blank.
    std::optional<QSize> pictureSize(int page) const;
    // Why the page could not be shown (the reader's words, or pageFailureText when it gave none);
    // nothing while it shows or waits for its first picture. It stays while the page is asked for
    // again, until the answer.
    std::optional<QString> pageFailure(int page) const;
    // What is written on a page that could not be shown, above the reason.
    static QString pageFailureText();
    // The bytes of all pictures held.
    qint64 pictureBytes() const;

    std::optional<double> lastFitScale() const { return m_lastFitScale; }
    PreviewZoom::ScaleLimits scaleLimits() const { return m_limits; }
    // The current scale in points per point.
    double scaleFactor() const { return m_column.scale(); }
    // Keeps the visible centre; the limits are the caller's to apply.
    void setScaleFactor(double scale);

    void scheduleRefit(bool force);
    void fitToWidth(bool force);
    void zoomIn();
    void zoomOut();
    void resetZoom();
    void magnify(double magnification);

    // The width the fit divides (previewFitWidth): the widest viewport less a vertical scroll
    // bar, whether or not the bar shows, so the bar coming and going never changes the fit.
    int fitWidth() const;

signals:
    // A load ended: with the document shown, or with nothing (the file could not be opened).
    void loadFinished(bool succeeded);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Picture
    {
        QImage image;
        // The width it was asked for at; it is current while that is the width wanted now.
        int askedWidth = 0;
    };
    // A page the reader could not render.
    struct FailedPage
    {
        QString reason;
        int askedWidth = 0;
        // It has been out of view since it failed: back in view, it is asked for again.
        bool leftView = false;
        // It is being asked for again; the reason stays on it until the answer.
        bool askedAgain = false;
    };

    // Forgets the document shown and counts a load of the path.
    void beginLoad(const QString &path);
    void startLoad(const QString &path);
    void askForLayout();
    void finishLoad(quint64 generation, const QString &path, const QList<QSizeF> &pageSizes);
    void clearDocument();
    void applyScale(double scale, bool keepCentre);
    void updateScrollRanges();
    void goToTopOfFirstPage();
    // The pages to ask for and the pictures to keep follow what is in view.
    void updateWishes();
    void pageArrived(const QString &path, int page, int askedWidth, const QImage &picture,
                     const QString &failure);
    // Whether to ask for the page, wanted at `pixelWidth`, now: yes unless it failed (see
    // FailedPage).
    bool asksFor(int page, bool inView, int pixelWidth);
    void drawFailure(QPainter &painter, const QRect &page, const QString &reason) const;
    void dropFarPictures();
    int wantedPixelWidth(int page) const;
    // The part of the document in view, in its own coordinates.
    QRect visibleDocumentRect() const;
    int columnWidth() const;

    std::shared_ptr<PreviewImageSource> m_source;
    PDFPageColumn m_column;
    QString m_loadedPath;
    QString m_loadingPath;
    quint64 m_loadGeneration = 0;
    int m_loadCount = 0;
    std::map<int, Picture> m_pictures;
    std::map<int, FailedPage> m_failedPages;
    // The scale pictures are asked for at: the scale once the zoom has rested.
    double m_renderScale = 0;
    QTimer m_renderSettle;
    std::optional<double> m_lastFitScale;
    PreviewZoom::ScaleLimits m_limits = PreviewZoom::initialLimits;
    bool m_refitScheduled = false;
    bool m_refitForced = false;
};
