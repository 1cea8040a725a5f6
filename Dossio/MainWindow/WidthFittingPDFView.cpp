/*
 * Loads a PDF on a worker thread, shows it in the view and fits its first page to the pane's
 * width. A path goes from setDocumentURL through startLoad to the worker, returns to the main
 * thread in finishLoad, and ends in a deferred fitToWidth. m_loadGeneration ties each result to
 * its request, so late results are dropped. Each fit also sets the limits that the zoom steps and
 * pinches are clamped to.
 */
#include "WidthFittingPDFView.h"

#include "PreviewFitWidth.h"
#include "PreviewZoomInput.h"

#include <QApplication>
#include <QPdfDocument>
#include <QRunnable>
#include <QScreen>
#include <QScrollBar>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace {

// One thread for every preview: the PDF engine serialises its callers anyway.
QThreadPool &loadPool()
{
    // The pool is never deleted. A QThreadPool's destructor waits for its running tasks, so
    // deleting it at exit could hang on a slow load.
    static QThreadPool *const pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(1);
        return created;
    }();
    return *pool;
}

} // namespace

WidthFittingPDFView::WidthFittingPDFView(QWidget *parent)
    : QPdfView(parent)
{
    setPageMode(PageMode::MultiPage);
    setZoomMode(ZoomMode::Custom);
    // 9 + 9 points beside a fitted page: the 18 points the fit leaves free.
    setDocumentMargins(QMargins(9, 9, 9, 9));
    setPageSpacing(8);
    setFrameShape(QFrame::NoFrame);
    QPalette background = palette();
    // QPdfView paints the area around the pages with the Dark role, so this makes it match the
    // window.
    background.setColor(QPalette::Dark, background.color(QPalette::Window));
    setPalette(background);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setSizePolicy(policy);

    new PreviewZoomInput(this);
}

WidthFittingPDFView::~WidthFittingPDFView()
{
    setDocument(nullptr);
}

double WidthFittingPDFView::logicalDpi()
{
    // The screen QPdfView itself converts with.
    const QScreen *screen = QGuiApplication::primaryScreen();
    // With 72 dpi a point equals a logical pixel, so without a screen scale and zoom factor are
    // the same number.
    return screen ? screen->logicalDotsPerInch() : 72.0;
}

double WidthFittingPDFView::scaleFactor() const
{
    // At 96 dpi a zoom factor of 1 is a scale of 96 / 72, about 1.33.
    return PreviewZoom::scaleForPdfZoomFactor(zoomFactor(), logicalDpi());
}

void WidthFittingPDFView::setScaleFactor(double scale)
{
    setZoomFactor(PreviewZoom::pdfZoomFactorForScale(scale, logicalDpi()));
}

void WidthFittingPDFView::setDocumentURL(const QString &path)
{
    if (path.isEmpty()) {
        // Makes a load still under way obsolete; otherwise its document would appear after the
        // view was emptied.
        ++m_loadGeneration;
        m_loadingPath.clear();
        clearDocument();
        return;
    }
    // The document on screen (or on its way) stays where the user left it: a refit and the way
    // back to the top follow only a new document and a change of the pane's size.
    if ((m_document && m_loadedPath == path) || m_loadingPath == path)
        return;
    startLoad(path);
}

void WidthFittingPDFView::clearDocument()
{
    QPdfDocument *old = m_document;
    // The view lets go of the document before its deletion is queued. m_document turns null only
    // when that deletion runs, so the cleared path is what tells setDocumentURL that nothing is
    // shown.
    setDocument(nullptr);
    m_loadedPath.clear();
    m_lastFitScale.reset();
    if (old)
        old->deleteLater();
}

void WidthFittingPDFView::startLoad(const QString &path)
{
    clearDocument();
    const quint64 generation = ++m_loadGeneration;
    m_loadingPath = path;
    ++m_loadCount;
    QPointer<WidthFittingPDFView> self(this);
    QThread *mainThread = QApplication::instance()->thread();
    loadPool().start([self, generation, path, mainThread] {
        auto *document = new QPdfDocument;
        const bool opened = document->load(path) == QPdfDocument::Error::None && document->pageCount() > 0;
        if (!opened) {
            delete document;
            document = nullptr;
        } else {
            // A QObject can be moved only from the thread it lives in, so the worker that created
            // the document must do it before handing it over.
            document->moveToThread(mainThread);
        }
        // Back on the main thread, where the view pointer may be read.
        QMetaObject::invokeMethod(
            QApplication::instance(),
            [self, generation, path, document] {
                if (self)
                    self->finishLoad(generation, path, document);
                else
                    delete document;
            },
            Qt::QueuedConnection);
    });
}

void WidthFittingPDFView::finishLoad(quint64 generation, const QString &path, QPdfDocument *document)
{
    // If A is requested as generation 1 and B as 2, A's result arrives with 1, differs from 2 and
    // is deleted. Returning before m_loadingPath is cleared keeps B marked as loading.
    if (generation != m_loadGeneration) {
        delete document;
        return;
    }
    m_loadingPath.clear();
    if (!document) {
        emit loadFinished(false);
        return;
    }
    // From here on the view owns the document; until now the queued call was responsible for
    // deleting it.
    document->setParent(this);
    m_document = document;
    m_loadedPath = path;
    m_lastFitScale.reset();
    setDocument(document);
    scheduleRefit(true);
    emit loadFinished(true);
}

int WidthFittingPDFView::fitWidth() const
{
    return previewFitWidth(*this);
}

void WidthFittingPDFView::scheduleRefit(bool force)
{
    // Requests made before the timer fires merge into one fit, and a single forced one makes it
    // forced: a resize followed by a finished load gives one forced fit.
    m_refitForced = m_refitForced || force;
    if (m_refitScheduled)
        return;
    m_refitScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Both flags are cleared before the fit runs, since the fit may set m_refitForced again or
        // cause a resize that schedules another turn.
        m_refitScheduled = false;
        const bool forced = std::exchange(m_refitForced, false);
        fitToWidth(forced);
    });
}

void WidthFittingPDFView::fitToWidth(bool force)
{
    if (!m_document || m_document->pageCount() < 1)
        return;
    const auto decision = PreviewZoom::decideFit(fitWidth(), m_document->pagePointSize(0).width(),
                                                 m_lastFitScale, scaleFactor(), force);
    if (!decision) {
        // Nothing to fit against yet; the fit the load asked for waits for a width.
        m_refitForced = m_refitForced || force;
        return;
    }
    // Taken over even when the fit is not applied: the user's own zoom stays, but the next step is
    // clamped to the new range.
    m_limits = decision->limits;
    if (decision->appliesFit) {
        setScaleFactor(decision->fit);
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
    // Divides by the factor zoomIn multiplies with, so one step each way returns to the start
    // unless a limit was hit: 1 to 1.2 and back to 1.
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

void WidthFittingPDFView::resizeEvent(QResizeEvent *event)
{
    // The base class goes first, so the viewport has its new size by the time the deferred fit
    // measures it.
    QPdfView::resizeEvent(event);
    scheduleRefit(false);
}
