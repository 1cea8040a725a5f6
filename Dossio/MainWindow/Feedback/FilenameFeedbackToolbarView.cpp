/*
 * Keeps two rating buttons in step with the current document and turns their clicks into store
 * calls. Each change of the document runs showDocument, which keeps a copy of the item and derives
 * icons, colours and enabled state from it; the click handlers then work on that copy. A bad
 * rating is stored first, and only then does a popover open, whose submission goes back to the
 * store.
 */
#include "MainWindow/Feedback/FilenameFeedbackToolbarView.h"

#include "MainWindow/CurrentDocument.h"
#include "MainWindow/Feedback/FilenameFeedbackPopover.h"
#include "MainWindow/SymbolIcons.h"

#include "Documents/DocumentStore.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace {

// The title is not drawn in icon-only style, but serves as tooltip and accessible name. The icon
// comes later, from showDocument.
QToolButton *makeButton(const QString &title, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(title);
    button->setAccessibleName(title);
    button->setToolTip(title);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    return button;
}

} // namespace

FilenameFeedbackToolbarView::FilenameFeedbackToolbarView(CurrentDocument *document, QWidget *parent)
    : QWidget(parent)
    , m_store(document->store())
    , m_good(makeButton(QStringLiteral("Good filename"), this))
    , m_bad(makeButton(QStringLiteral("Suggest an improvement"), this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_good);
    layout->addWidget(m_bad);

    connect(m_good, &QToolButton::clicked, this, &FilenameFeedbackToolbarView::rateGood);
    connect(m_bad, &QToolButton::clicked, this, &FilenameFeedbackToolbarView::rateBadAndAskForDetails);
    connect(document, &CurrentDocument::changed, this, &FilenameFeedbackToolbarView::showDocument);
    // The signal reports only later changes, so the present document is shown by hand once.
    showDocument(document->item());
}

// Closing the popover explicitly sends it through closeEvent, so closed() is emitted before child
// clean-up could delete it.
FilenameFeedbackToolbarView::~FilenameFeedbackToolbarView()
{
    if (m_popover)
        m_popover->close();
}

void FilenameFeedbackToolbarView::showDocument(const std::optional<PDFRenameItem> &item)
{
    m_item = item;
    // Without a document both thumbs are drawn as unrated outlines and disabled below.
    const auto feedback = m_item ? m_item->filenameFeedback : PDFRenameItem::FilenameFeedback::none;
    QColor secondary = palette().color(QPalette::ButtonText);
    secondary.setAlphaF(0.6);
    const bool good = feedback == PDFRenameItem::FilenameFeedback::good;
    const bool bad = feedback == PDFRenameItem::FilenameFeedback::bad;
    m_good->setIcon(
        SymbolIcons::ownIcon(good ? QStringLiteral("hand.thumbsup.fill") : QStringLiteral("hand.thumbsup"),
                             good ? QColor(0x28, 0xa7, 0x45) : secondary));
    m_bad->setIcon(
        SymbolIcons::ownIcon(bad ? QStringLiteral("hand.thumbsdown.fill") : QStringLiteral("hand.thumbsdown"),
                             bad ? QColor(0x0a, 0x7a, 0xff) : secondary));
    const bool enabled = m_item && !m_item->state.is(PDFRenameItem::ProcessingState::Kind::processing);
    m_good->setEnabled(enabled);
    m_bad->setEnabled(enabled);
}

// Leaves the icons alone: they change when showDocument next runs with the updated item.
void FilenameFeedbackToolbarView::rateGood()
{
    if (m_store && m_item)
        m_store->rateFilenameGood(*m_item);
}

void FilenameFeedbackToolbarView::rateBadAndAskForDetails()
{
    if (!m_store || !m_item)
        return;
    // A change of document can replace m_item at any later point. The copy ties the rating, the
    // upload check and the eventual submission to the same document.
    const PDFRenameItem item = *m_item;
    m_store->rateFilenameBad(item);
    // A repeated call still rates, but never opens a second popover while one exists.
    if (m_popover)
        return;
    const bool uploadEnabled = m_store->isFeedbackUploadEnabled();
    const bool canUpload = m_store->feedbackUploadService().canUploadPDF(item.fileURL);
    QPointer<DocumentStore> store = m_store;
    // Captures the guarded store and the item by value and not this view, so it stays valid
    // without the view. If the store is gone, done still gets a default result, so the popover can
    // leave its sending face.
    auto submit = [store, item](const QString &comment, bool share,
                                std::function<void(FeedbackSubmissionResult)> done) {
        if (!store) {
            done(FeedbackSubmissionResult{});
            return;
        }
        store->submitFilenameFeedbackDetails(item, comment, share, std::move(done));
    };
    // The popover deletes itself on close, which clears the QPointer and lets the next click open
    // a new one.
    m_popover = new FilenameFeedbackPopover(uploadEnabled, canUpload, submit, this);
    m_popover->showBelow(m_bad);
}
