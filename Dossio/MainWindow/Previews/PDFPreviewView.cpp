#include "MainWindow/Previews/PDFPreviewView.h"

#include "MainWindow/CurrentDocument.h"
#include "MainWindow/Previews/WidthFittingImageScrollView.h"
#include "MainWindow/Previews/WidthFittingPDFView.h"
#include "MainWindow/Previews/ZoomableImageDocumentView.h"

#include "Extraction/DocumentReading.h"
#include "Extraction/PreviewImageSource.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// The rounded, nearly opaque backing of the badge.
class BadgeFrame final : public QFrame
{
public:
    explicit BadgeFrame(QWidget *parent)
        : QFrame(parent)
    {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Window);
        fill.setAlphaF(0.94);
        QColor stroke = palette().color(QPalette::WindowText);
        stroke.setAlphaF(0.12);
        painter.setPen(QPen(stroke, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

} // namespace

PDFPreviewView::PDFPreviewView(std::shared_ptr<PreviewImageSource> source, QWidget *parent)
    : QWidget(parent)
    , m_stack(new QStackedLayout(this))
    , m_message(new QLabel(this))
    , m_imageSource(std::move(source))
    , m_badge(new BadgeFrame(this))
    , m_watcher(new QFileSystemWatcher(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_message);

    QFont callout = m_message->font();
    callout.setPointSizeF(12);
    QPalette secondary = m_message->palette();
    QColor text = secondary.color(QPalette::WindowText);
    text.setAlphaF(0.6);
    secondary.setColor(QPalette::WindowText, text);

    m_message->setObjectName(QStringLiteral("previewMessage"));
    m_message->setFont(callout);
    m_message->setPalette(secondary);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setContentsMargins(24, 24, 24, 24);

    auto *badgeLayout = new QVBoxLayout(m_badge);
    badgeLayout->setContentsMargins(18, 18, 18, 18);
    badgeLayout->setSpacing(10);
    auto *progress = new QProgressBar(m_badge);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(120);
    progress->setMaximumHeight(8);
    auto *label = new QLabel(QStringLiteral("Processing locally"), m_badge);
    label->setFont(callout);
    label->setPalette(secondary);
    label->setAlignment(Qt::AlignCenter);
    badgeLayout->addWidget(progress, 0, Qt::AlignHCenter);
    badgeLayout->addWidget(label, 0, Qt::AlignHCenter);
    m_badge->hide();

    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &PDFPreviewView::fileChangedOnDisk);
}

PDFPreviewView::~PDFPreviewView() = default;

PDFPreviewView::Reading PDFPreviewView::readingOf(const PDFRenameItem &item)
{
    using Kind = PDFRenameItem::ProcessingState::Kind;
    // Fields are what a finished reading leaves, whatever happened afterwards (a failed rename,
    // a cancel, a new run with another model).
    if (item.extractedFields)
        return Reading::finished;
    if (item.state.is(Kind::queued) || item.state.is(Kind::processing))
        return Reading::pending;
    return Reading::notRead;
}

QString PDFPreviewView::textFor(Content content)
{
    switch (content) {
    case Content::nothing:
    case Content::document:
        return {};
    case Content::notReadYet:
        return QStringLiteral("This document has not been read yet.");
    case Content::notRead:
        return QStringLiteral("This document was not read, so it has no preview.");
    case Content::missing:
        return QStringLiteral("This file is missing. It may have been moved or deleted.");
    case Content::couldNotOpen:
        return documentReadFailureMessage(DocumentReadFailure::couldNotBeRead);
    }
    return {};
}

QWidget *PDFPreviewView::processingBadge() const
{
    return m_badge;
}

bool PDFPreviewView::isShowingBadge() const
{
    return !m_badge->isHidden();
}

PDFPreviewView::Content PDFPreviewView::content() const
{
    return m_openFailed ? Content::couldNotOpen : m_shown.content;
}

QString PDFPreviewView::messageText() const
{
    return m_stack->currentWidget() == m_message ? m_message->text() : QString();
}

void PDFPreviewView::setShowsProcessingBadge(bool shows)
{
    m_showsBadge = shows;
    if (m_request)
        present(*m_request, false);
}

WidthFittingPDFView *PDFPreviewView::ensurePDFView()
{
    if (!m_pdfView) {
        m_pdfView = new WidthFittingPDFView(m_imageSource, this);
        m_stack->addWidget(m_pdfView);
        connect(m_pdfView, &WidthFittingPDFView::loadFinished, this, &PDFPreviewView::pdfLoadFinished);
    }
    return m_pdfView;
}

WidthFittingImageScrollView *PDFPreviewView::ensureImageView()
{
    if (!m_imageView) {
        m_imageView = new WidthFittingImageScrollView(m_imageSource, this);
        m_stack->addWidget(m_imageView);
    }
    return m_imageView;
}

void PDFPreviewView::setItem(const std::optional<PDFRenameItem> &item)
{
    if (!item) {
        clear();
        return;
    }
    present(
        {item->fileURL, readingOf(*item), item->state.is(PDFRenameItem::ProcessingState::Kind::processing)},
        false);
}

void PDFPreviewView::showFile(const QString &path, Reading reading, bool processing)
{
    present({path, reading, processing}, true);
}

std::optional<PDFPreviewView::Found> PDFPreviewView::knownFor(const Request &request) const
{
    const bool opensPDF = request.reading == Reading::finished;
    // A file told only as a PDF, unopened, is asked again for its layout once it may be opened.
    if (m_found && m_found->path == request.path &&
        !(opensPDF && m_found->asked == PreviewRequest::Kind::picture && m_found->kind != PreviewKind::image))
        return m_found;
    if (m_imageView && !m_imageView->isLoading() && m_imageView->imageURL() == request.path &&
        m_imageView->imageView()->hasImage())
        return Found{request.path, PreviewRequest::Kind::picture, PreviewKind::image, {}};
    if (opensPDF && m_pdfView && m_pdfView->loadedPath() == request.path)
        return Found{request.path, PreviewRequest::Kind::layout, PreviewKind::pdf, {}};
    return std::nullopt;
}

PDFPreviewView::Shown PDFPreviewView::shownFor(const Request &request) const
{
    if (!QFileInfo::exists(request.path))
        return {request.path, std::nullopt, Content::missing};
    const std::optional<Found> found = knownFor(request);
    // Until the reader tells, the document is on its way.
    if (!found)
        return {request.path, std::nullopt, Content::document};
    if (!found->kind)
        return {request.path, std::nullopt, Content::couldNotOpen};
    if (*found->kind == PreviewKind::image || request.reading == Reading::finished)
        return {request.path, found->kind, Content::document};
    return {request.path, found->kind,
            request.reading == Reading::pending ? Content::notReadYet : Content::notRead};
}

void PDFPreviewView::present(const Request &request, bool isUpdate)
{
    m_request = request;
    // What the reader told is kept for the file shown; a failure is asked again by an update.
    if (m_found && (m_found->path != request.path || (isUpdate && !m_found->kind)))
        m_found.reset();
    const Shown shown = shownFor(request);

    if (isUpdate || shown != m_shown) {
        m_shown = shown;
        watch(shown.path);
        showDocument(shown);
    } else if (shown.waitsForReader() && !m_asked) {
        // The answer told too little for how far the reading has come now: a file told as a PDF
        // before its reading ended is not opened from that answer. The question the document needs
        // now follows it. (One question at a time: the one out is not dropped for this, since
        // its answer may well be an image, and an image's picture is all there is to read.)
        askWhatTheFileIs(request);
    }
    m_badge->setVisible(m_showsBadge && request.processing);
    if (isShowingBadge()) {
        placeBadge();
        m_badge->raise();
    }
    showMessage();
}

PDFPreviewView::Asked PDFPreviewView::questionFor(const Request &request)
{
    return {request.path, request.reading == Reading::finished ? PreviewRequest::Kind::layout
                                                               : PreviewRequest::Kind::picture};
}

void PDFPreviewView::askWhatTheFileIs(const Request &request)
{
    m_asked = questionFor(request);
    const PreviewRequest::Kind asked = m_asked->kind;
    const QString path = request.path;
    if (!m_imageSource) {
        // Nothing can read it: it fails as a file that cannot be read, on a later turn as any answer.
        QMetaObject::invokeMethod(
            this,
            [this, path, asked] {
                answered(
                    path, asked,
                    PreviewAnswer::failure(documentReadFailureMessage(DocumentReadFailure::couldNotBeRead)));
            },
            Qt::QueuedConnection);
        return;
    }
    std::vector<PreviewImageSource::Wish> wishes;
    wishes.push_back(
        {path, asked == PreviewRequest::Kind::layout ? PreviewRequest::layout() : PreviewRequest::picture(),
         [this, path, asked](const PreviewAnswer &answer) { answered(path, asked, answer); }});
    m_imageSource->ask(this, std::move(wishes));
}

void PDFPreviewView::withdrawQuestion()
{
    if (m_imageSource)
        m_imageSource->withdraw(this);
    m_asked.reset();
}

void PDFPreviewView::answered(const QString &path, PreviewRequest::Kind asked, const PreviewAnswer &answer)
{
    // Only the question out now is answered: the answer to one dropped since (another file shown,
    // the pane cleared) shows nothing.
    if (!m_request || m_request->path != path || m_asked != Asked{path, asked})
        return;
    m_asked.reset();
    m_found = Found{path, asked, answer.kind, answer.message};
    // The view for what the file is gets what was read for it, so nothing is read twice.
    if (answer.isImage())
        ensureImageView()->showPicture(path, answer.picture);
    else if (answer.isPDF() && !answer.pageSizes.isEmpty())
        ensurePDFView()->showLayout(path, answer.pageSizes);
    present(*m_request, false);
}

void PDFPreviewView::showDocument(const Shown &shown)
{
    m_openFailed = false;
    // A picture still being read is no longer wanted once another document shows.
    if (m_imageView && shown.kind != PreviewKind::image)
        m_imageView->stopLoading();
    // Asked only while the file shown is not known yet.
    if (!shown.waitsForReader())
        withdrawQuestion();
    if (shown.waitsForReader()) {
        if (m_pdfView)
            m_pdfView->setDocumentURL(QString());
        // Nothing of the document before stays on screen meanwhile.
        m_stack->setCurrentWidget(m_message);
        askWhatTheFileIs(*m_request);
        return;
    }
    if (shown.content != Content::document) {
        if (m_pdfView)
            m_pdfView->setDocumentURL(QString());
        if (shown.content == Content::missing && m_imageView)
            m_imageView->setImageURL(QString());
        m_stack->setCurrentWidget(m_message);
        return;
    }
    if (shown.kind == PreviewKind::image) {
        if (m_pdfView)
            m_pdfView->setDocumentURL(QString());
        WidthFittingImageScrollView *view = ensureImageView();
        // The image already loaded is not read again, but coming back to it refits it unless the
        // user has zoomed it.
        view->setImageURL(shown.path);
        view->fitImageToWidth(false);
        m_stack->setCurrentWidget(view);
    } else {
        WidthFittingPDFView *view = ensurePDFView();
        view->setDocumentURL(shown.path);
        m_stack->setCurrentWidget(view);
    }
}

void PDFPreviewView::showMessage()
{
    const Content shown = content();
    QString text = textFor(shown);
    // While the badge shows, it tells what is happening.
    if (shown == Content::notReadYet && isShowingBadge())
        text.clear();
    else if (shown == Content::couldNotOpen && !m_openFailed && m_found && !m_found->message.isEmpty())
        text = m_found->message;
    m_message->setText(text);
    if (shown != Content::document && shown != Content::nothing)
        m_stack->setCurrentWidget(m_message);
}

void PDFPreviewView::pdfLoadFinished(bool succeeded)
{
    if (succeeded || m_shown.content != Content::document || m_shown.kind != PreviewKind::pdf)
        return;
    m_openFailed = true;
    showMessage();
}

void PDFPreviewView::watch(const QString &path)
{
    if (m_watcher->files() == QStringList{path})
        return;
    if (!m_watcher->files().isEmpty())
        m_watcher->removePaths(m_watcher->files());
    if (!path.isEmpty() && QFileInfo::exists(path))
        m_watcher->addPath(path);
}

void PDFPreviewView::fileChangedOnDisk()
{
    // A pane following a document that is hidden catches up when it shows again.
    if (!m_request || (m_document && !isVisible()))
        return;
    present(*m_request, false);
}

void PDFPreviewView::clear()
{
    withdrawQuestion();
    m_request.reset();
    m_found.reset();
    m_shown = {};
    m_openFailed = false;
    watch(QString());
    if (m_pdfView)
        m_pdfView->setDocumentURL(QString());
    if (m_imageView)
        m_imageView->stopLoading();
    m_message->clear();
    m_stack->setCurrentWidget(m_message);
    m_badge->hide();
}

void PDFPreviewView::stopLoading()
{
    withdrawQuestion();
    if (m_shown.waitsForReader())
        m_shown = {};
    if (m_imageView)
        m_imageView->stopLoading();
}

void PDFPreviewView::follow(CurrentDocument *document)
{
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = document;
    if (!document) {
        clear();
        return;
    }
    connect(document, &CurrentDocument::changed, this, &PDFPreviewView::showFollowedDocument);
    showFollowedDocument();
}

void PDFPreviewView::showFollowedDocument()
{
    // A preview the window hides (the list-mode pane while the table shows) loads nothing; it
    // catches up when it shows again.
    if (m_document && isVisible())
        setItem(m_document->item());
}

void PDFPreviewView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        showFollowedDocument();
}

void PDFPreviewView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBadge();
}

void PDFPreviewView::placeBadge()
{
    m_badge->adjustSize();
    const QSize size = m_badge->sizeHint();
    m_badge->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                         size.height());
}
