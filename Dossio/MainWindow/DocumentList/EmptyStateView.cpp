/*
 * Builds what the pane shows when no document is listed: a large open button and, below it, one
 * button carrying a row of page thumbnails. Both clicks end in a call on the store, which is held
 * weakly and tested first. The sample list drives both the thumbnails and the names handed over by
 * openSampleInvoices. A thumbnail asks loadSampleInvoiceThumbnail for its page while it paints,
 * and draws a symbol instead when the image is null.
 */
#include "MainWindow/DocumentList/EmptyStateView.h"

#include "MainWindow/SymbolIcons.h"

#include "Documents/DocumentStore.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Size of the page frame alone; the widget adds a margin for the outline and the shadow.
constexpr int thumbnailWidth = 17;
constexpr int thumbnailHeight = 24;

// Looks in the SampleInvoices folder first, then at the resource root. An empty result means
// neither exists, which the loader turns into a null image.
QString sampleResourcePath(const QString &resourceName)
{
    const QString nested = QStringLiteral(":/SampleInvoices/%1.pdf").arg(resourceName);
    if (QFileInfo::exists(nested))
        return nested;
    const QString top = QStringLiteral(":/%1.pdf").arg(resourceName);
    return QFileInfo::exists(top) ? top : QString();
}

// One thumbnail: the page filling a 17 × 24 frame, clipped to radius 4, outlined, with a faint shadow.
class SampleInvoiceThumbnail final : public QWidget
{
public:
    SampleInvoiceThumbnail(const SampleInvoice &sample, QWidget *parent)
        : QWidget(parent)
        , m_sample(sample)
    {
        // The frame starts at (1, 1), so a 19 × 28 widget leaves a pixel at the left and right for
        // the outline. The frame ends at y = 25 and the shadow, one pixel lower, at 26, so neither
        // is cut off.
        setFixedSize(thumbnailWidth + 2, thumbnailHeight + 4);
        setAccessibleName(sample.accessibilityLabel);
        // Lets the mouse reach the button underneath, so the whole row behaves as one click
        // target.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // Paints from back to front: shadow, paper, page or symbol, outline. The order matters because
    // each layer partly covers the one before.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF frame(1, 1, thumbnailWidth, thumbnailHeight);
        QPainterPath rounded;
        rounded.addRoundedRect(frame, 4, 4);

        QPainterPath shadow;
        shadow.addRoundedRect(frame.translated(0, 1), 4, 4);
        painter.fillPath(shadow, QColor(0, 0, 0, 15));

        painter.fillPath(rounded, palette().color(QPalette::Base));
        // Limits the clip to the page or symbol. The outline comes after restore(), as the clip
        // would cut away the outer half of its stroke.
        painter.save();
        painter.setClipPath(rounded);
        // Opens and renders the PDF within the paint; no image is kept between paints.
        const QImage page = EmptyStateView::loadSampleInvoiceThumbnail(m_sample.resourceName);
        if (!page.isNull()) {
            // Fill the frame keeping the aspect ratio; the clip cuts off the overflow.
            const QSizeF scaled = QSizeF(page.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
            // Centres the enlarged page on the frame. A 111 × 144 image becomes 18.5 × 24 in the
            // 17 × 24 frame, so 0.75 is clipped at either side.
            const QRectF target(frame.center().x() - scaled.width() / 2,
                                frame.center().y() - scaled.height() / 2, scaled.width(), scaled.height());
            painter.drawImage(target, page);
        } else {
            QColor ink = palette().color(QPalette::Text);
            ink.setAlphaF(0.55f);
            // A 15 × 15 square, one pixel inside the frame at either side.
            const QRect icon(2, 5, thumbnailWidth - 2, thumbnailWidth - 2);
            painter.drawPixmap(icon, SymbolIcons::ownPixmap(QStringLiteral("doc.richtext"), ink, icon.size(),
                                                            devicePixelRatioF()));
        }
        painter.restore();
        QColor outline = palette().color(QPalette::Text);
        outline.setAlphaF(0.18f);
        painter.setPen(QPen(outline, 1));
        painter.drawPath(rounded);
    }

private:
    SampleInvoice m_sample;
};

} // namespace

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. Each resource name must match its PDF's base name, because the path is formed from it.
const QList<SampleInvoice> &SampleInvoice::defaultSamples()
{
    static const QList<SampleInvoice> samples = {
        {QStringLiteral("Scanned Document 0003"), QStringLiteral("Try scanned document 0003")},
        {QStringLiteral("My Scan 006"), QStringLiteral("Try my scan 006")},
        {QStringLiteral("Untitled Scan 0012"), QStringLiteral("Try untitled scan 0012")},
        {QStringLiteral("Document 0007"), QStringLiteral("Try document 0007")},
    };
    return samples;
}

EmptyStateView::EmptyStateView(DocumentStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_samples(SampleInvoice::defaultSamples())
{
    setObjectName(QStringLiteral("emptyState"));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(22);
    // This stretch and the equal one at the end keep the content vertically centred.
    layout->addStretch(1);

    m_openButton = new QPushButton(QStringLiteral("Drag in PDFs or images here\nor click to select"), this);
    m_openButton->setObjectName(QStringLiteral("openFilesButton"));
    m_openButton->setFlat(true);
    m_openButton->setCursor(Qt::PointingHandCursor);
    QFont title = font();
    title.setPointSizeF(title.pointSizeF() * 1.35);
    m_openButton->setFont(title);
    // Only the alpha changes, so the text keeps the theme's own hue while looking secondary.
    QPalette secondary = m_openButton->palette();
    QColor ink = secondary.color(QPalette::ButtonText);
    ink.setAlphaF(0.6f);
    secondary.setColor(QPalette::ButtonText, ink);
    m_openButton->setPalette(secondary);
    m_openButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 8px; background: transparent; }"));
    // The store may be destroyed before this view; the click then does nothing.
    connect(m_openButton, &QPushButton::clicked, this, [this] {
        if (m_store)
            m_store->presentOpenPanel();
    });
    layout->addWidget(m_openButton, 0, Qt::AlignHCenter);

    auto *section = new QVBoxLayout;
    section->setSpacing(8);
    auto *hint = new QLabel(QStringLiteral("No PDF? Try these"), this);
    hint->setAlignment(Qt::AlignCenter);
    QPalette hintPalette = hint->palette();
    QColor hintInk = hintPalette.color(QPalette::WindowText);
    hintInk.setAlphaF(0.6f);
    hintPalette.setColor(QPalette::WindowText, hintInk);
    hint->setPalette(hintPalette);
    section->addWidget(hint, 0, Qt::AlignHCenter);

    m_sampleButton = new QPushButton(this);
    m_sampleButton->setObjectName(QStringLiteral("sampleInvoicesButton"));
    m_sampleButton->setFlat(true);
    m_sampleButton->setCursor(Qt::PointingHandCursor);
    m_sampleButton->setAccessibleName(QStringLiteral("Open four sample invoices"));
    m_sampleButton->setToolTip(QStringLiteral("Open four sample invoices"));
    m_sampleButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 2px; background: transparent; }"));
    // The layout sits on the button itself, which makes the thumbnails its children.
    auto *row = new QHBoxLayout(m_sampleButton);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(6);
    for (const SampleInvoice &sample : std::as_const(m_samples))
        row->addWidget(new SampleInvoiceThumbnail(sample, m_sampleButton));
    // A push button's own size hint comes from its text and icon and ignores this layout, so the
    // size is fixed from the row. It must follow the loop: four thumbnails of 19, three gaps of 6
    // and margins of 2 give 98 × 32.
    m_sampleButton->setFixedSize(row->sizeHint());
    connect(m_sampleButton, &QPushButton::clicked, this, &EmptyStateView::openSampleInvoices);
    section->addWidget(m_sampleButton, 0, Qt::AlignHCenter);
    layout->addLayout(section);
    layout->addStretch(1);
}

// Each failure, whether a missing resource, a load error, no pages or an empty page size, returns
// a null image, so callers need a single isNull() test.
QImage EmptyStateView::loadSampleInvoiceThumbnail(const QString &resourceName)
{
    const QString path = sampleResourcePath(resourceName);
    if (path.isEmpty())
        return {};
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1)
        return {};
    const QSizeF page = document.pagePointSize(0);
    if (page.isEmpty())
        return {};
    // Fits the page inside the box and keeps its shape: 612 × 792 points become 111 × 144 pixels.
    const QSize size = page.scaled(QSizeF(144, 144), Qt::KeepAspectRatio).toSize();
    return document.render(0, size);
}

// Collects the names from the same list the thumbnails were built from, so what is added matches
// what is shown.
void EmptyStateView::openSampleInvoices()
{
    if (!m_store)
        return;
    QStringList names;
    for (const SampleInvoice &sample : std::as_const(m_samples))
        names.append(sample.resourceName);
    m_store->addSampleInvoices(names);
}
