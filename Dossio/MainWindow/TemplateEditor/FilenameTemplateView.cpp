/*
 * Keeps a one-line token field and the store's filename template in step, and runs the sheet that
 * adds or edits a custom field. An edit in the field goes through applyTemplateSegments to the
 * store; the store's change signals come back through refreshFromStore. The insert menu and a
 * newly added field both put their chip in by label through the controller. One sheet session at a
 * time is described by m_editingCustomTokenID and the two text members, which must be set before
 * presentSheet and are read by commitCustomToken. The store is held by a QPointer, so the handlers
 * that use it test it first.
 */
#include "MainWindow/TemplateEditor/FilenameTemplateView.h"

#include "MainWindow/ColorContrast.h"
#include "MainWindow/SymbolIcons.h"
#include "MainWindow/TemplateEditor/CustomTemplateTokenSheet.h"
#include "MainWindow/TemplateEditor/FilenameTemplateMapping.h"

#include "InlineTokenField.h"
#include "InlineTokenFieldController.h"
#include "TokenTextEdit.h"

#include "Documents/DocumentStore.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

// The chips' style, from the field's font: chip labels one point smaller than the literal text
// (12 beside the 13 of a 13-point system font), at medium weight, so text and chips read as one
// line in any desktop font. The same font gives an equal style, so the field never reloads for it.
TokenStyle tokenFieldStyle(const QFont &fieldFont)
{
    TokenStyle made;
    made.font = fieldFont;
    // A font sized in pixels reports a point size of -1, so that case shrinks the pixel size
    // instead. The lower bound of 1 matters because Qt rejects sizes of zero or less.
    if (fieldFont.pointSizeF() > 0)
        made.font.setPointSizeF(std::max(1.0, fieldFont.pointSizeF() - 1));
    else
        made.font.setPixelSize(std::max(1, fieldFont.pixelSize() - 1));
    made.font.setWeight(QFont::Medium);
    made.horizontalPadding = 7;
    made.verticalPadding = 1;
    made.fillColor = TokenColor::fromRole(QPalette::WindowText, 0.05);
    made.strokeColor = TokenColor::fromRole(QPalette::WindowText, 0.14);
    made.textColor = TokenColor::fromRole(QPalette::WindowText);
    made.cornerRadius = 3;
    made.showsCloseButton = false;
    return made;
}

// Over one end of the field while its line runs on past that end: the row's background fades in,
// so a cut chip reads as "continues" rather than as clipped. Mouse clicks pass through.
class EdgeFade final : public QWidget
{
public:
    EdgeFade(Qt::Edge edge, QWidget *parent)
        : QWidget(parent)
        , m_edge(edge)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The row's fill (see FilenameTemplateView::paintEvent) over the window.
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.035f);
        // The row's fill is translucent, and painting it as it is would let the text below show
        // through. Blending it with the window colour first gives an opaque colour that looks the
        // same as the row.
        const QColor solid = ColorContrast::composited(fill, palette().color(QPalette::Window));
        // The same colour at zero opacity, so the gradient changes in opacity and not in hue.
        QColor clear = solid;
        clear.setAlphaF(0);
        QLinearGradient gradient(rect().topLeft(), rect().topRight());
        gradient.setColorAt(0, m_edge == Qt::RightEdge ? clear : solid);
        gradient.setColorAt(1, m_edge == Qt::RightEdge ? solid : clear);
        QPainter(this).fillRect(rect(), gradient);
    }

private:
    Qt::Edge m_edge;
};

// The insert menu's button: the "chevron.down" symbol on a rounded highlight while the pointer is
// over it or the menu opens. It draws everything itself, so no style paints a bevel or a menu
// arrow of its own into its 16 x 22 points.
class InsertMenuButton final : public QToolButton
{
public:
    explicit InsertMenuButton(QWidget *parent)
        : QToolButton(parent)
    {
        // Makes Qt repaint the button when the pointer enters or leaves, which the underMouse()
        // test in paintEvent relies on.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = palette().color(QPalette::WindowText);
        if (isEnabled() && (isDown() || underMouse())) {
            QColor fill = ink;
            fill.setAlphaF(isDown() ? 0.14f : 0.08f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(rect()), 4, 4);
        }
        QColor tint = ink;
        tint.setAlphaF(isEnabled() ? 0.7f : 0.3f);
        const QSize symbol(12, 12);
        // Centred by hand: in the 16 x 22 button the 12 x 12 symbol starts at x 2 and y 5.
        QRect place(QPoint(), symbol);
        place.moveCenter(rect().center());
        painter.drawPixmap(
            place, SymbolIcons::ownPixmap(QStringLiteral("chevron.down"), tint, symbol, devicePixelRatioF()));
    }
};

// The names the field gets as its context menu tokens. Built-in titles are left out, as
// editCustomToken finds nothing for them.
QSet<QString> customFieldNames(const QList<CustomFilenameTemplateToken> &fields)
{
    QSet<QString> names;
    for (const CustomFilenameTemplateToken &field : fields)
        names.insert(field.name);
    return names;
}

} // namespace

// The store must not be null here, because the initialiser list reads it without a test. Members
// are initialised in the order the class declares them, so m_controller has to stay declared
// before m_field, which receives it.
FilenameTemplateView::FilenameTemplateView(DocumentStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_controller(new InlineTokenFieldController(this))
    , m_field(new InlineTokenField(
          FilenameTemplateMapping::templateSegments(store->templateParts(), store->customTemplateTokens()),
          FilenameTemplateMapping::tokenTitles(store->customTemplateTokens()), m_controller,
          tokenFieldStyle(font()), customFieldNames(store->customTemplateTokens()), this))
    , m_insertButton(new InsertMenuButton(this))
    , m_menu(new QMenu(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    updateRowHeight();

    m_insertButton->setAutoRaise(true);
    m_insertButton->setPopupMode(QToolButton::InstantPopup);
    m_insertButton->setFixedSize(16, 22);
    m_insertButton->setAccessibleName(QStringLiteral("Insert"));
    // A click on the button leaves the keyboard focus where it is, so the caret that marks the
    // insertion point is not disturbed.
    m_insertButton->setFocusPolicy(Qt::NoFocus);
    m_insertButton->setMenu(m_menu);
    // The signal comes before the menu is shown, so its entries match the custom fields the store
    // has at that moment.
    connect(m_menu, &QMenu::aboutToShow, this, &FilenameTemplateView::rebuildInsertMenu);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(7, 5, 4, 5);
    layout->setSpacing(0);
    layout->addWidget(m_field, 1);
    // The menu sits in the field's 28-point trailing padding, 4 from the edge.
    layout->addSpacing(28 - 16 - 4);
    layout->addWidget(m_insertButton, 0, Qt::AlignVCenter);

    // A line longer than the field scrolls with the caret; its cut ends fade out.
    m_leadingFade = new EdgeFade(Qt::LeftEdge, this);
    m_leadingFade->setObjectName(QStringLiteral("leadingFade"));
    m_trailingFade = new EdgeFade(Qt::RightEdge, this);
    m_trailingFade->setObjectName(QStringLiteral("trailingFade"));
    QScrollBar *scroll = m_field->textView()->horizontalScrollBar();
    // Both signals are needed: typing can change the range while the position stays, and moving
    // the caret can change the position while the range stays.
    connect(scroll, &QScrollBar::rangeChanged, this, &FilenameTemplateView::updateEdgeFades);
    connect(scroll, &QScrollBar::valueChanged, this, &FilenameTemplateView::updateEdgeFades);

    connect(m_field, &InlineTokenField::segmentsEdited, this, &FilenameTemplateView::applyTemplateSegments);
    connect(m_field, &InlineTokenField::tokenContextMenuRequested, this,
            &FilenameTemplateView::editCustomToken);
    connect(store, &DocumentStore::templatePartsChanged, this, &FilenameTemplateView::refreshFromStore);
    // Renaming a custom field changes a chip's label but not the template's parts, so this signal
    // must refresh the segments too.
    connect(store, &DocumentStore::customTemplateTokensChanged, this,
            &FilenameTemplateView::refreshFromStore);
    // Fills the menu once now, so insertMenu() has its entries before the first opening.
    rebuildInsertMenu();
}

FilenameTemplateView::~FilenameTemplateView() = default;

void FilenameTemplateView::updateRowHeight()
{
    // 24 high with 5 above and below; taller when the font's line needs it, never cut.
    const int fieldHeight = std::max(24, m_field->sizeHint().height());
    m_field->setFixedHeight(fieldHeight);
    // The 10 is the sum of the layout's top and bottom margins and must change with them. A size
    // hint of 20 gives a field of 24 and a row of 34; a hint of 30 gives 30 and 40.
    setFixedHeight(fieldHeight + 10);
}

void FilenameTemplateView::updateEdgeFades()
{
    const QScrollBar *scroll = m_field->textView()->horizontalScrollBar();
    // The viewport's geometry is relative to the text view, while the fades are children of this
    // row, so the rectangle is moved into the row's coordinates.
    const QRect line =
        m_field->textView()->viewport()->geometry().translated(m_field->textView()->mapTo(this, QPoint()));
    constexpr int fadeWidth = 18;
    m_leadingFade->setGeometry(line.left(), line.top(), fadeWidth, line.height());
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. A line from x 7 with a
    // width of 200 has right() 206, so the fade starts at 189 and its 18 pixels end at 206.
    m_trailingFade->setGeometry(line.right() + 1 - fadeWidth, line.top(), fadeWidth, line.height());
    // When the whole line fits, minimum and maximum are equal and both fades stay hidden.
    m_leadingFade->setVisible(scroll->value() > scroll->minimum());
    m_trailingFade->setVisible(scroll->value() < scroll->maximum());
    m_leadingFade->raise();
    m_trailingFade->raise();
}

void FilenameTemplateView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A resize moves the line's right end even if the scroll bar's range and value happen to stay
    // the same, so its signals alone would not be enough.
    updateEdgeFades();
}

void FilenameTemplateView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The chips' font is computed from the row's font and not inherited, so it has to be made
        // again here before the height is measured.
        m_field->setTokenStyle(tokenFieldStyle(font()));
        updateRowHeight();
    }
}

void FilenameTemplateView::refreshFromStore()
{
    if (!m_store)
        return;
    const QList<CustomFilenameTemplateToken> &fields = m_store->customTemplateTokens();
    // The known tokens go in before the segments, so a new or renamed field's label is already
    // known when its chip arrives.
    m_field->setTokens(FilenameTemplateMapping::tokenTitles(fields));
    m_field->setContextMenuTokens(customFieldNames(fields));
    m_field->setSegments(FilenameTemplateMapping::templateSegments(m_store->templateParts(), fields));
}

void FilenameTemplateView::applyTemplateSegments()
{
    if (!m_store)
        return;
    // The whole list is replaced on each edit, read from the field's current value; no single part
    // is patched in place.
    m_store->setTemplateParts(
        FilenameTemplateMapping::templateParts(m_field->value(), m_store->customTemplateTokens()));
}

void FilenameTemplateView::rebuildInsertMenu()
{
    // Also deletes the actions the menu owns, so repeated rebuilds do not pile them up.
    m_menu->clear();
    for (FilenameTemplateToken token : allFilenameTemplateTokens()) {
        const QString title = tokenTitle(token);
        m_menu->addAction(title, this, [this, title] { m_controller->insertToken(title); });
    }
    m_menu->addSeparator();
    if (m_store) {
        for (const CustomFilenameTemplateToken &field : m_store->customTemplateTokens()) {
            // Copied because the action runs long after this loop, when the store's list may have
            // changed and the reference would no longer be valid.
            const QString name = field.name;
            m_menu->addAction(name, this, [this, name] { m_controller->insertToken(name); });
        }
    }
    m_menu->addAction(QStringLiteral("Custom..."), this, &FilenameTemplateView::addCustomToken);
}

void FilenameTemplateView::addCustomToken()
{
    m_customTokenName.clear();
    m_customTokenPrompt.clear();
    // No id means a new field. The sheet's titles, the name check and the branch taken in
    // commitCustomToken all follow from this.
    m_editingCustomTokenID.reset();
    m_isAddingCustomToken = true;
    presentSheet();
}

void FilenameTemplateView::editCustomToken(const QString &name)
{
    if (!m_store)
        return;
    for (const CustomFilenameTemplateToken &field : m_store->customTemplateTokens()) {
        if (field.name == name) {
            // From here on the id identifies the field, because the user may change its name in
            // the sheet.
            m_editingCustomTokenID = field.id;
            m_customTokenName = field.name;
            m_customTokenPrompt = field.prompt;
            m_isAddingCustomToken = true;
            presentSheet();
            return;
        }
    }
}

// An empty or blank name gives no error, so a sheet for a new field opens without a message. For a
// new field " Date " is trimmed to "Date", found among the built-in labels and refused.
std::optional<QString> FilenameTemplateView::nameErrorFor(const QString &name) const
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || !m_store)
        return std::nullopt;
    // A new field that matches an existing one by name is that field (its chip is inserted), so only
    // built-in labels are errors then; an edit may not take any name already in use.
    const bool taken = m_editingCustomTokenID
                           ? m_store->isCustomTokenNameTaken(trimmed, m_editingCustomTokenID)
                           : tokenFromLabel(trimmed).has_value();
    return taken ? std::optional<QString>(nameTakenMessage()) : std::nullopt;
}

void FilenameTemplateView::presentSheet()
{
    if (m_sheet) {
        // Disconnected before finish(), so that no signal from the closing sheet can reach
        // cancelCustomToken and clear the id just set for the next one.
        m_sheet->disconnect(this);
        m_sheet->finish();
    }
    const bool editing = m_editingCustomTokenID.has_value();
    auto *sheet = new CustomTemplateTokenSheet(editing ? QStringLiteral("Edit Custom Field")
                                                       : QStringLiteral("Custom Field"),
                                               editing ? QStringLiteral("Save") : QStringLiteral("Add"),
                                               m_customTokenName, m_customTokenPrompt, window());
    // The sheet is deleted when it closes, and m_sheet, a QPointer, then becomes null by itself.
    // That is why each use of it tests it first.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    sheet->setNameError(nameErrorFor(m_customTokenName));
    connect(
        sheet, &CustomTemplateTokenSheet::nameEdited, this,
        [this, sheet](const QString &name) {
            m_customTokenName = name;
            sheet->setNameError(nameErrorFor(name));
        });
    connect(sheet, &CustomTemplateTokenSheet::promptEdited, this,
            [this](const QString &prompt) { m_customTokenPrompt = prompt; });
    connect(sheet, &CustomTemplateTokenSheet::addRequested, this, &FilenameTemplateView::commitCustomToken);
    connect(sheet, &CustomTemplateTokenSheet::cancelRequested, this,
            &FilenameTemplateView::cancelCustomToken);
    // Opened last: the outcome arrives only through the signals connected above.
    sheet->open();
}

// Leaves m_editingCustomTokenID alone; the callers that may be editing reset it before they call
// this.
void FilenameTemplateView::closeSheet()
{
    m_isAddingCustomToken = false;
    if (m_sheet) {
        m_sheet->disconnect(this);
        m_sheet->finish();
    }
}

void FilenameTemplateView::cancelCustomToken()
{
    m_editingCustomTokenID.reset();
    closeSheet();
}

void FilenameTemplateView::commitCustomToken()
{
    if (!m_store)
        return;
    // Checked again on confirming, whatever the sheet showed while typing. A refusal keeps the
    // sheet open with the typed texts.
    if (const auto error = nameErrorFor(m_customTokenName)) {
        if (m_sheet)
            m_sheet->setNameError(error);
        return;
    }
    if (m_editingCustomTokenID) {
        const QUuid id = *m_editingCustomTokenID;
        // Read before the update, because a false result has two causes. If the field is still
        // there, the name was refused and the sheet stays; if it was deleted while the sheet was
        // open, there is nothing left to edit and the sheet closes.
        const bool stillExists =
            std::any_of(m_store->customTemplateTokens().cbegin(), m_store->customTemplateTokens().cend(),
                        [&](const CustomFilenameTemplateToken &field) { return field.id == id; });
        if (!m_store->updateCustomTemplateToken(id, m_customTokenName, m_customTokenPrompt) && stillExists) {
            // Refused although the field is there: its name is taken. Keep what the user typed.
            if (m_sheet)
                m_sheet->setNameError(nameTakenMessage());
            return;
        }
        m_editingCustomTokenID.reset();
        closeSheet();
        return;
    }
    const std::optional<CustomFilenameTemplateToken> field =
        m_store->addCustomTemplateToken(m_customTokenName, m_customTokenPrompt);
    // Without a field there is no chip to insert, and the sheet stays open.
    if (!field)
        return;
    closeSheet();
    // The store's change signal has already given the field its new known tokens.
    const QString name = field->name;
    // Waits for the next turn of the event loop, after closeSheet has returned. With this view as
    // the context, the call is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, [this, name] { m_controller->insertToken(name); });
}

void FilenameTemplateView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    // EdgeFade blends with the same opacity; if only one of the two changes, the fades show up as
    // patches on the row.
    fill.setAlphaF(0.035);
    QColor stroke = palette().color(QPalette::WindowText);
    stroke.setAlphaF(0.14);
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(fill);
    // A 1-point pen is centred on its path, so the half-point inset keeps the whole stroke inside
    // the widget. At a height of 34 the outline runs from 0.5 to 33.5 and covers exactly the first
    // and last rows.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}
