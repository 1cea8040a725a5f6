#pragma once

#include "PreviewZoomMath.h"

#include <QPdfView>
#include <QPointer>

#include <optional>

class QPdfDocument;

// The PDF preview with zoom: every page in one continuous column, the width of the first page
// fitted to the pane with 18 points to spare, newly loaded documents shown from the top of their
// first page. While the user has not zoomed the fit follows the pane; zoom steps (×1.2, ÷1.2) and
// pinches move within limits derived from the fit. Listens to the three commands of
// PreviewZoomCommands for as long as it lives.
//
// Scales here are in points per point, as in PreviewZoomMath; QPdfView draws a page at its point
// size × logical dpi / 72 × zoom factor, so every scale is converted on its way in and out.
//
// Loading: the file is opened on a pool thread and handed to the view when it is ready, so opening
// a large or slow file never blocks the window. Callers open only documents whose reading already
// succeeded (see PDFPreviewView): a file that sends the PDF engine into a loop would still hold the
// engine's process-wide lock. A path that failed to open is tried again on the next setDocumentURL;
// the path shown already never loads again, and giving it again changes nothing (neither scale nor
// position). Fits are deferred to the next event-loop turn, after the layout pass that asked for
// them. Main thread only.
class WidthFittingPDFView final : public QPdfView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WidthFittingPDFView)

public:
    explicit WidthFittingPDFView(QWidget *parent = nullptr);
    ~WidthFittingPDFView() override;

    // The file to show; an empty path shows nothing.
    void setDocumentURL(const QString &path);
    // The path of the document shown now; empty while none is (loading, failed, none asked for).
    const QString &loadedPath() const { return m_loadedPath; }
    bool isLoading() const { return !m_loadingPath.isEmpty(); }
    // How many loads were started (for tests of the reload rules).
    int loadCount() const { return m_loadCount; }

    std::optional<double> lastFitScale() const { return m_lastFitScale; }
    PreviewZoom::ScaleLimits scaleLimits() const { return m_limits; }
    // The current scale in points per point.
    double scaleFactor() const;
    void setScaleFactor(double scale);
    static double logicalDpi();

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

private:
    void startLoad(const QString &path);
    void finishLoad(quint64 generation, const QString &path, QPdfDocument *document);
    void goToTopOfFirstPage();
    void clearDocument();

    QPointer<QPdfDocument> m_document;
    QString m_loadedPath;
    QString m_loadingPath;
    quint64 m_loadGeneration = 0;
    int m_loadCount = 0;
    std::optional<double> m_lastFitScale;
    PreviewZoom::ScaleLimits m_limits = PreviewZoom::initialLimits;
    bool m_refitScheduled = false;
    bool m_refitForced = false;
};
