#include "MainWindow/Inspector/DocumentInspectorView.h"

#include "MainWindow/CurrentDocument.h"
#include "MainWindow/DocumentList/MiddleTruncatedLabel.h"
#include "MainWindow/Inspector/InspectorFieldEdit.h"
#include "MainWindow/SymbolIcons.h"

#include "Documents/DocumentStore.h"
#include "Documents/Naming/AmountFormatting.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

QFont rowFont(const QFont &base)
{
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    return font;
}

// A grey bar where a value is missing.
class SkeletonValue final : public QWidget
{
public:
    SkeletonValue(int width, QWidget *parent)
        : QWidget(parent)
        , m_width(width)
    {
        setFixedSize(width, 11);
        setAccessibleName(QStringLiteral("No value"));
    }
    int barWidth() const { return m_width; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(path, withAlpha(palette().color(QPalette::WindowText), 0.16));
    }

private:
    int m_width;
};

// A row of a section: its own separator along the bottom, 12 in from the leading edge, and a
// hover flag for the field editor inside it.
class RowFrame final : public QWidget
{
public:
    explicit RowFrame(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_Hover);
    }
    QWidget *hoverTarget = nullptr;

protected:
    bool event(QEvent *event) override
    {
        if (hoverTarget && (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)) {
            hoverTarget->setProperty("rowHovered", event->type() == QEvent::HoverEnter);
            hoverTarget->style()->unpolish(hoverTarget);
            hoverTarget->style()->polish(hoverTarget);
        }
        return QWidget::event(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(12, height() - 1, width() - 12, 1),
                         withAlpha(palette().color(QPalette::Mid), 0.7));
    }
};

// The rounded background of a section's rows.
class SectionCard final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, withAlpha(palette().color(QPalette::Base), 0.56));
    }
};

} // namespace

// "Original" or "Generated": the title above the value (up to three lines) or a 170-point bar.
// "Generated" follows every edit of the fields below it, so its value keeps the height of its
// three lines whatever it shows (valueSlot): rows that moved under the pointer would take a click
// meant for a field.
struct DocumentInspectorView::NameRow
{
    RowFrame *frame = nullptr;
    QWidget *valueSlot = nullptr;
    MiddleTruncatedLabel *value = nullptr;
    SkeletonValue *skeleton = nullptr;
};

struct DocumentInspectorView::FieldRow
{
    QString title;
    RenameFieldKey key;
    RowFrame *frame = nullptr;
    QLabel *titleLabel = nullptr;
    InspectorFieldEdit *edit = nullptr;
    SkeletonValue *skeleton = nullptr;
};

DocumentInspectorView::DocumentInspectorView(CurrentDocument *document, QWidget *parent)
    : QScrollArea(parent)
    , m_document(document)
    , m_store(document->store())
{
    setObjectName(QStringLiteral("documentInspector"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar only when the rows do not fit ("No Selection" never needs one).
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The fields take the focus, by Tab or by a click on their rows; the view itself, which would
    // take a click beside them and swallow what is typed next, does not.
    setFocusPolicy(Qt::NoFocus);

    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("inspectorContent"));
    content->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(14);

    m_noSelection = new QLabel(QStringLiteral("No Selection"), content);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_noSelection->setFont(caption);
    QPalette secondary = m_noSelection->palette();
    secondary.setColor(QPalette::WindowText, withAlpha(secondary.color(QPalette::WindowText), 0.6));
    m_noSelection->setPalette(secondary);
    m_noSelection->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_noSelection);

    m_sections = new QWidget(content);
    auto *sections = new QVBoxLayout(m_sections);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(14);
    sections->addWidget(makeSection(QStringLiteral("Document"), &m_documentRows));
    sections->addWidget(makeSection(QStringLiteral("Extracted Fields"), &m_fieldRows));
    QVBoxLayout *failureRows = nullptr;
    m_failureSection = makeSection(QString(), &failureRows);
    sections->addWidget(m_failureSection);
    layout->addWidget(m_sections);
    layout->addStretch(1);
    setWidget(content);
    viewport()->setAutoFillBackground(false);

    for (const QString &title : {QStringLiteral("Original"), QStringLiteral("Generated")}) {
        auto *row = new NameRow;
        row->frame = new RowFrame(m_sections);
        auto *rowLayout = new QVBoxLayout(row->frame);
        rowLayout->setContentsMargins(12, 10, 12, 10);
        rowLayout->setSpacing(7);
        auto *titleLabel = new QLabel(title, row->frame);
        titleLabel->setFont(rowFont(font()));
        rowLayout->addWidget(titleLabel);
        row->valueSlot = new QWidget(row->frame);
        auto *slotLayout = new QVBoxLayout(row->valueSlot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        slotLayout->setSpacing(0);
        // Up to three lines, cut in the middle; a long name never widens the inspector.
        row->value = new MiddleTruncatedLabel(row->valueSlot);
        row->value->setMaximumLines(3);
        row->value->setFont(rowFont(font()));
        row->value->setPalette(secondary);
        row->value->setAccessibleName(title);
        slotLayout->addWidget(row->value, 0, Qt::AlignTop);
        row->skeleton = new SkeletonValue(170, row->valueSlot);
        slotLayout->addWidget(row->skeleton, 0, Qt::AlignLeft | Qt::AlignTop);
        slotLayout->addStretch(1);
        rowLayout->addWidget(row->valueSlot);
        m_documentRows->addWidget(row->frame);
        m_nameRows.append(row);
    }
    keepGeneratedHeight();

    // Once reading or renaming a document failed, its reason shows below the fields: a rename
    // fails while the document is on screen, and a block above them would move every field away
    // from the pointer.
    auto *failure = new RowFrame(m_failureSection);
    auto *failureLayout = new QVBoxLayout(failure);
    failureLayout->setContentsMargins(12, 10, 12, 10);
    failureLayout->setSpacing(7);
    auto *failureTitle = new QHBoxLayout;
    failureTitle->setSpacing(6);
    auto *symbol = new QLabel(failure);
    symbol->setPixmap(SymbolIcons::ownPixmap(QStringLiteral("exclamationmark.triangle.fill"),
                                             QColor(0xd9, 0x30, 0x25), QSize(14, 14), devicePixelRatioF()));
    failureTitle->addWidget(symbol);
    auto *failureHeading = new QLabel(QStringLiteral("Failed"), failure);
    failureHeading->setFont(rowFont(font()));
    failureTitle->addWidget(failureHeading, 1);
    failureLayout->addLayout(failureTitle);
    // A reason that names a long file never widens the inspector.
    m_failureMessage = new MiddleTruncatedLabel(failure);
    m_failureMessage->setObjectName(QStringLiteral("inspectorFailure"));
    m_failureMessage->setMaximumLines(8);
    m_failureMessage->setFont(rowFont(font()));
    m_failureMessage->setPalette(secondary);
    m_failureMessage->setAccessibleName(QStringLiteral("Failed"));
    failureLayout->addWidget(m_failureMessage);
    failureRows->addWidget(failure);

    connect(document, &CurrentDocument::changed, this, &DocumentInspectorView::showDocument);
    connect(m_store, &DocumentStore::customTemplateTokensChanged, this, [this] {
        rebuildFieldRows();
        if (m_document)
            showDocument(m_document->item(), CurrentDocument::Change::sameDocumentUpdated);
    });
    rebuildFieldRows();
    showDocument(document->item(), CurrentDocument::Change::anotherDocument);
}

DocumentInspectorView::~DocumentInspectorView()
{
    // The row widgets are children of the view; only the descriptions are ours.
    qDeleteAll(m_rows);
    qDeleteAll(m_nameRows);
}

QWidget *DocumentInspectorView::makeSection(const QString &title, QVBoxLayout **rows)
{
    auto *section = new QWidget(m_sections);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (!title.isEmpty()) {
        auto *header = new QLabel(title.toUpper(), section);
        QFont caption = font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        header->setFont(caption);
        QPalette secondary = header->palette();
        secondary.setColor(QPalette::WindowText, withAlpha(secondary.color(QPalette::WindowText), 0.6));
        header->setPalette(secondary);
        header->setContentsMargins(12, 0, 12, 7);
        layout->addWidget(header);
    }
    auto *card = new SectionCard(section);
    *rows = new QVBoxLayout(card);
    (*rows)->setContentsMargins(0, 0, 0, 0);
    (*rows)->setSpacing(0);
    layout->addWidget(card);
    return section;
}

QString DocumentInspectorView::displayValue(const RenameFieldKey &key, const QString &value)
{
    if (key.kind() == RenameFieldKey::Kind::amount || key.kind() == RenameFieldKey::Kind::vatAmount) {
        if (const auto formatted = formattedAmount(value))
            return *formatted;
    }
    return value;
}

QString DocumentInspectorView::storedValue(const RenameFieldKey &key) const
{
    if (!m_store || !m_itemID)
        return {};
    return m_store->fieldValue(*m_itemID, key).value_or(QString());
}

void DocumentInspectorView::rebuildFieldRows()
{
    struct Wanted
    {
        QString title;
        RenameFieldKey key;
    };
    QList<Wanted> wanted = {
        {QStringLiteral("Vendor"), RenameFieldKey::merchant()},
        {QStringLiteral("Date"), RenameFieldKey::date()},
        {QStringLiteral("Year"), RenameFieldKey::year()},
        {QStringLiteral("Month"), RenameFieldKey::month()},
        {QStringLiteral("Currency"), RenameFieldKey::currency()},
        {QStringLiteral("Amount"), RenameFieldKey::amount()},
        {QStringLiteral("VAT%"), RenameFieldKey::vatPercent()},
        {QStringLiteral("VAT Amount"), RenameFieldKey::vatAmount()},
    };
    for (const CustomFilenameTemplateToken &field : m_store->customTemplateTokens())
        wanted.append({field.name, RenameFieldKey::custom(field.id)});

    // Keep the rows of fields that stay (their focus and text survive), drop the others.
    QList<FieldRow *> kept;
    for (const Wanted &want : std::as_const(wanted)) {
        FieldRow *row = nullptr;
        for (FieldRow *existing : std::as_const(m_rows))
            if (existing->key == want.key)
                row = existing;
        if (row) {
            m_rows.removeOne(row);
            row->title = want.title;
            row->titleLabel->setText(want.title);
            row->edit->setAccessibleName(want.title);
            kept.append(row);
            continue;
        }
        row = new FieldRow;
        row->title = want.title;
        row->key = want.key;
        row->frame = new RowFrame(m_sections);
        auto *layout = new QHBoxLayout(row->frame);
        layout->setContentsMargins(12, 7, 12, 7);
        layout->setSpacing(12);
        row->titleLabel = new QLabel(want.title, row->frame);
        row->titleLabel->setFont(rowFont(font()));
        // At the leading edge also when the row shows no value beside it (a failed document).
        layout->addWidget(row->titleLabel, 0, Qt::AlignLeft | Qt::AlignVCenter);
        row->edit = new InspectorFieldEdit(row->frame);
        row->edit->setObjectName(QStringLiteral("inspectorField"));
        row->edit->setAccessibleName(want.title);
        row->edit->setFont(rowFont(font()));
        row->edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->edit->setFrame(false);
        row->edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->edit->setMinimumWidth(40);
        const QColor ink = withAlpha(palette().color(QPalette::Text), 0.7);
        const QColor hoverFill = withAlpha(palette().color(QPalette::Text), 0.08);
        const QColor stroke = withAlpha(palette().color(QPalette::Mid), 0.85);
        row->edit->setStyleSheet(
            QStringLiteral("QLineEdit { background: transparent; border: 1px solid transparent;"
                           " border-radius: 5px; padding: 3px 5px; color: %1; }"
                           "QLineEdit[rowHovered=\"true\"], QLineEdit:focus { background: %2;"
                           " border: 1px solid %3; }")
                .arg(ink.name(QColor::HexArgb), hoverFill.name(QColor::HexArgb),
                     stroke.name(QColor::HexArgb)));
        layout->addWidget(row->edit, 1);
        row->skeleton = new SkeletonValue(74, row->frame);
        layout->addWidget(row->skeleton, 0, Qt::AlignVCenter);
        row->frame->hoverTarget = row->edit;

        const RenameFieldKey key = want.key;
        connect(row->edit, &QLineEdit::textEdited, this, [this, key](const QString &text) {
            if (m_store && m_itemID)
                m_store->updateField(*m_itemID, key, text);
        });
        connect(row->edit, &InspectorFieldEdit::focusGained, this, [this, row] {
            // Editing starts from the stored text (an amount as digits with a "." decimal point).
            row->edit->setText(storedValue(row->key));
        });
        connect(row->edit, &InspectorFieldEdit::focusLost, this, [this, row] {
            row->edit->setText(displayValue(row->key, storedValue(row->key)));
            row->edit->setCursorPosition(0);
        });
        kept.append(row);
    }
    for (FieldRow *gone : std::as_const(m_rows)) {
        delete gone->frame;
        delete gone;
    }
    m_rows = kept;
    for (FieldRow *row : std::as_const(m_rows))
        m_fieldRows->addWidget(row->frame); // Moves kept rows into the new order.
    // Tab goes down the rows in their order, also to rows made later.
    for (qsizetype i = 1; i < m_rows.size(); ++i)
        QWidget::setTabOrder(m_rows.at(i - 1)->edit, m_rows.at(i)->edit);
    alignFieldTitles();
}

void DocumentInspectorView::alignFieldTitles()
{
    if (m_rows.isEmpty())
        return;
    const QFontMetrics metrics(rowFont(font()));
    int widest = 0;
    for (const FieldRow *row : std::as_const(m_rows))
        widest = std::max(widest, metrics.horizontalAdvance(row->title));
    // The row's inner width: the content's and the row's padding and the title's spacing off.
    const int rowWidth = viewport()->width() - 2 * 14 - 2 * 12 - 12;
    const int column = std::max(metrics.averageCharWidth() * 4, std::min(widest, rowWidth * 45 / 100));
    for (FieldRow *row : std::as_const(m_rows)) {
        row->titleLabel->setFixedWidth(column);
        const QString shown = metrics.elidedText(row->title, Qt::ElideRight, column);
        row->titleLabel->setText(shown);
        row->titleLabel->setToolTip(shown == row->title ? QString() : row->title);
    }
}

void DocumentInspectorView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    alignFieldTitles();
}

void DocumentInspectorView::keepGeneratedHeight()
{
    const MiddleTruncatedLabel *value = m_nameRows.at(1)->value;
    const QMargins margins = value->contentsMargins();
    m_nameRows.at(1)->valueSlot->setFixedHeight(value->maximumLines() * value->fontMetrics().lineSpacing() +
                                                margins.top() + margins.bottom());
}

void DocumentInspectorView::showDocument(const std::optional<PDFRenameItem> &item,
                                         CurrentDocument::Change change)
{
    m_itemID = item ? std::optional<QUuid>(item->id) : std::nullopt;
    // Another document: end the edit and drop its text before anything is typed again.
    if (change == CurrentDocument::Change::anotherDocument)
        for (FieldRow *row : std::as_const(m_rows))
            if (row->edit->hasFocus())
                row->edit->clearFocus();

    m_noSelection->setVisible(!item);
    m_sections->setVisible(item.has_value());
    if (!item)
        return;

    const auto showName = [](NameRow *row, const std::optional<QString> &name) {
        const QString text = name.value_or(QString()).trimmed();
        row->value->setVisible(!text.isEmpty());
        row->skeleton->setVisible(text.isEmpty());
        row->value->setFullText(text);
    };
    showName(m_nameRows.at(0), item->originalName);
    showName(m_nameRows.at(1), item->proposedFilename());

    const bool failed = item->state.is(PDFRenameItem::ProcessingState::Kind::failed);
    m_failureSection->setVisible(failed);
    m_failureMessage->setFullText(failed ? item->state.failureMessage() : QString());
    // Nothing will be generated for a failed document without fields: no row waiting for it.
    m_nameRows.at(1)->frame->setVisible(!failed || item->proposedFilename().has_value());

    for (FieldRow *row : std::as_const(m_rows))
        refreshFieldRow(*row, item);
}

void DocumentInspectorView::refreshFieldRow(FieldRow &row, const std::optional<PDFRenameItem> &item)
{
    const bool enabled = item && item->extractedFields.has_value();
    // Placeholders only while values may still come; after a failure a missing value is empty.
    const bool failed = item && item->state.is(PDFRenameItem::ProcessingState::Kind::failed);
    row.skeleton->setVisible(!enabled && !failed);
    row.edit->setVisible(enabled);
    // A click anywhere on the row, on its title too, goes to its field while it has one: Qt gives
    // a click's focus to the first widget under the pointer whose own policy takes clicks, and
    // only then follows its proxy. Without the policy the click would leave the focus where it
    // was (the table, say, where Backspace removes the document). The policy is set while the
    // row has no proxy, since a widget hands a new policy on to its proxy (the editor would lose
    // its place in the Tab order).
    row.frame->setFocusProxy(nullptr);
    row.frame->setFocusPolicy(enabled ? Qt::ClickFocus : Qt::NoFocus);
    row.frame->setFocusProxy(enabled ? row.edit : nullptr);
    if (!enabled) {
        if (row.edit->hasFocus())
            row.edit->clearFocus();
        return;
    }
    // The text being typed is never replaced under the cursor.
    if (row.edit->hasFocus())
        return;
    const QString shown = displayValue(row.key, storedValue(row.key));
    if (row.edit->text() != shown) {
        row.edit->setText(shown);
        // A value wider than the field shows its beginning.
        row.edit->setCursorPosition(0);
    }
}

InspectorFieldEdit *DocumentInspectorView::fieldEdit(const RenameFieldKey &key) const
{
    for (FieldRow *row : m_rows)
        if (row->key == key)
            return row->edit->isVisibleTo(const_cast<DocumentInspectorView *>(this)) ? row->edit : nullptr;
    return nullptr;
}

QStringList DocumentInspectorView::fieldTitles() const
{
    QStringList titles;
    for (const FieldRow *row : m_rows)
        titles.append(row->title);
    return titles;
}

QString DocumentInspectorView::originalText() const
{
    return m_nameRows.at(0)->value->isVisibleTo(m_sections) ? m_nameRows.at(0)->value->fullText() : QString();
}

QString DocumentInspectorView::generatedText() const
{
    return m_nameRows.at(1)->value->isVisibleTo(m_sections) ? m_nameRows.at(1)->value->fullText() : QString();
}

QString DocumentInspectorView::failureText() const
{
    return m_failureSection->isVisibleTo(m_sections) ? m_failureMessage->fullText() : QString();
}

QList<int> DocumentInspectorView::skeletonWidths() const
{
    QList<int> widths;
    if (!m_sections->isVisibleTo(this))
        return widths;
    for (const NameRow *row : m_nameRows)
        if (row->skeleton->isVisibleTo(m_sections))
            widths.append(row->skeleton->barWidth());
    for (const FieldRow *row : m_rows)
        if (row->skeleton->isVisibleTo(m_sections))
            widths.append(row->skeleton->barWidth());
    return widths;
}

bool DocumentInspectorView::showsNoSelection() const
{
    return m_noSelection->isVisibleTo(this);
}
