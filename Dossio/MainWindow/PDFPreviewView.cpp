/*
 * Shows one document at a time as a PDF page, an image page or an empty page of a stacked layout,
 * with a processing badge floating above. When following a store, the store's signals and the
 * widget's own show event lead to one slot, which fetches the selected item afresh and passes it
 * through setItem to showFile or clear. The item's state decides whether a PDF may be loaded and
 * whether the badge shows.
 */
#include "PDFPreviewView.h"

#include "WidthFittingImageScrollView.h"
#include "WidthFittingPDFView.h"

#include "Documents/DocumentStore.h"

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
        // A pen 1 wide straddles its path, so the half-pixel inset keeps the whole stroke inside
        // the widget: at a width of 100 the outline runs from 0.5 to 99.5.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

} // namespace

// The badge is a plain child and not a page of the stack, so no layout positions it; placeBadge
// does that by hand.
PDFPreviewView::PDFPreviewView(QWidget *parent)
    : QWidget(parent)
    , m_stack(new QStackedLayout(this))
    , m_empty(new QWidget(this))
    , m_badge(new BadgeFrame(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_empty);

    auto *badgeLayout = new QVBoxLayout(m_badge);
    badgeLayout->setContentsMargins(18, 18, 18, 18);
    badgeLayout->setSpacing(10);
    auto *progress = new QProgressBar(m_badge);
    // An equal minimum and maximum of 0 puts QProgressBar in its busy mode, which shows activity
    // without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(120);
    progress->setMaximumHeight(8);
    auto *label = new QLabel(QStringLiteral("Processing locally"), m_badge);
    QFont callout = label->font();
    callout.setPointSizeF(12);
    label->setFont(callout);
    QPalette secondary = label->palette();
    QColor text = secondary.color(QPalette::WindowText);
    text.setAlphaF(0.6);
    secondary.setColor(QPalette::WindowText, text);
    label->setPalette(secondary);
    label->setAlignment(Qt::AlignCenter);
    badgeLayout->addWidget(progress, 0, Qt::AlignHCenter);
    badgeLayout->addWidget(label, 0, Qt::AlignHCenter);
    m_badge->hide();
}

PDFPreviewView::~PDFPreviewView() = default;

bool PDFPreviewView::mayOpenPDF(const PDFRenameItem &item)
{
    return item.state.is(PDFRenameItem::ProcessingState::Kind::ready) ||
           item.state.is(PDFRenameItem::ProcessingState::Kind::renamed);
}

QWidget *PDFPreviewView::processingBadge() const
{
    return m_badge;
}

bool PDFPreviewView::isShowingBadge() const
{
    // Asks for the badge's own hidden flag, because isVisible would also be false whenever the
    // preview or its window is off screen.
    return !m_badge->isHidden();
}

// The page is made on first use and then reused, so m_pdfView stays null until a PDF item is
// shown; other methods must check it.
WidthFittingPDFView *PDFPreviewView::ensurePDFView()
{
    if (!m_pdfView) {
        m_pdfView = new WidthFittingPDFView(this);
        m_stack->addWidget(m_pdfView);
    }
    return m_pdfView;
}

WidthFittingImageScrollView *PDFPreviewView::ensureImageView()
{
    if (!m_imageView) {
        m_imageView = new WidthFittingImageScrollView(this);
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
    showFile(item->fileURL, item->fileKind, mayOpenPDF(*item),
             item->state.is(PDFRenameItem::ProcessingState::Kind::processing));
}

void PDFPreviewView::showFile(const QString &path, PDFRenameItem::FileKind kind, bool mayOpen,
                              bool processing)
{
    // Images load in whatever state the item is; mayOpen only holds back PDFs.
    if (kind == PDFRenameItem::FileKind::image) {
        if (m_pdfView)
            m_pdfView->setDocumentURL(QString());
        ensureImageView()->setImageURL(path);
        m_stack->setCurrentWidget(m_imageView);
    } else {
        WidthFittingPDFView *view = ensurePDFView();
        // A file already on screen stays while it is read again (a rerun with another model).
        const bool alreadyShown = view->loadedPath() == path && !path.isEmpty();
        // With mayOpen false, a path that differs from the loaded one yields an empty URL, while
        // the path already loaded is passed again unchanged.
        view->setDocumentURL(mayOpen || alreadyShown ? path : QString());
        m_stack->setCurrentWidget(view);
    }
    m_badge->setVisible(processing);
    if (processing) {
        placeBadge();
        // Pages created after the badge stack above it as newer siblings, so it has to be raised
        // again.
        m_badge->raise();
    }
}

void PDFPreviewView::clear()
{
    if (m_pdfView)
        m_pdfView->setDocumentURL(QString());
    m_stack->setCurrentWidget(m_empty);
    m_badge->hide();
}

void PDFPreviewView::followSelectedItem(DocumentStore *store)
{
    // Drops the old store's connections first; without this, following the same store twice would
    // run the slot twice per signal.
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (!store) {
        clear();
        return;
    }
    connect(store, &DocumentStore::selectedItemIDChanged, this, &PDFPreviewView::showStoreSelection);
    connect(store, &DocumentStore::itemsChanged, this, &PDFPreviewView::showStoreSelection);
    connect(store, &DocumentStore::itemChanged, this, &PDFPreviewView::showStoreSelection);
    showStoreSelection();
}

void PDFPreviewView::showStoreSelection()
{
    // A preview the window hides (the list-mode pane while the table shows) loads nothing; it
    // catches up when it shows again.
    if (m_store && isVisible())
        setItem(m_store->selectedItem());
}

void PDFPreviewView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimized window.
    // isVisible stays true while minimized, so no update was skipped and there is nothing to catch
    // up on.
    if (!event->spontaneous())
        showStoreSelection();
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
    // Centres the badge with whole-pixel division: 160 wide in a 400 wide view starts at x = 120.
    // In a view narrower than the badge x turns negative and both sides are clipped.
    m_badge->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                         size.height());
}
