/*
 * Lists the fields as clickable rows in two boxes and opens an edit sheet over them. The rows
 * mirror the store: a sheet writes to the store, the store's change signals call rebuildRows(),
 * and that deletes and recreates all rows. Click handlers therefore hold a token or an id and read
 * the rest from the store when clicked. m_sheet is both the handle to the open sheet and the guard
 * against a second one. Opening a sheet and showing the page also record analytics events.
 */
#include "App/Settings/CustomFieldsSettings.h"

#include "App/Settings/CustomFieldSheet.h"
#include "App/Shell/ShellStyle.h"
#include "MainWindow/SymbolIcons.h"

#include "Documents/Analytics/Analytics.h"
#include "Documents/DocumentStore.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

using ShellStyle::TextStyle;

namespace {

// Sets which built-in fields get a row, and their order from top to bottom; a token left out here
// cannot be edited from the page's rows.
const QList<FilenameTemplateToken> &listedBuiltInTokens()
{
    static const QList<FilenameTemplateToken> tokens = {
        FilenameTemplateToken::date,   FilenameTemplateToken::vendor,     FilenameTemplateToken::currency,
        FilenameTemplateToken::amount, FilenameTemplateToken::vatPercent, FilenameTemplateToken::vatAmount};
    return tokens;
}

// A grouped-form section: header above a rounded box of rows.
QFrame *section(const QString &header, QVBoxLayout *outer, QWidget *parent)
{
    // Header and box go into the outer layout one after the other. The returned box has no layout
    // yet; the caller installs one.
    outer->addWidget(ShellStyle::label(header, TextStyle::headline, parent));
    auto *box = new QFrame(parent);
    // The name limits the style to this frame. A plain QFrame selector would also draw borders
    // around the labels inside, since QLabel derives from QFrame.
    box->setObjectName(QStringLiteral("section"));
    box->setStyleSheet(
        QStringLiteral("QFrame#section { background: palette(base); border: 1px solid palette(mid); "
                       "border-radius: 8px; }"));
    outer->addWidget(box);
    return box;
}

} // namespace

FieldSettingsRow::FieldSettingsRow(const QString &title, const std::optional<QString> &detail,
                                   QWidget *parent)
    : QAbstractButton(parent)
    , m_detail(detail)
{
    // The title is kept as the button's text, from which title() and paintEvent() read it back.
    setText(title);
    setAccessibleName(title);
    if (detail)
        setAccessibleDescription(*detail);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Has to agree with paintEvent(): 8 pixels above and below, and 2 between the lines. With a body
// height of 17 and a caption height of 14, a row is 33 pixels tall without a detail and 49 with
// one.
QSize FieldSettingsRow::sizeHint() const
{
    const QFont body = ShellStyle::font(font(), TextStyle::body);
    const QFont caption = ShellStyle::font(font(), TextStyle::caption);
    int height = QFontMetrics(body).height() + 16;
    if (m_detail)
        height += 2 + QFontMetrics(caption).height();
    return {200, height};
}

void FieldSettingsRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // QAbstractButton paints nothing itself, so the pressed state has to be drawn here, beneath
    // the text.
    if (isDown()) {
        QColor pressed = palette().color(QPalette::Highlight);
        pressed.setAlphaF(0.12);
        painter.fillRect(rect(), pressed);
    }
    const QFont body = ShellStyle::font(font(), TextStyle::body);
    const QFont caption = ShellStyle::font(font(), TextStyle::caption);
    const QColor text = palette().color(QPalette::Text);
    QColor secondary = text;
    secondary.setAlphaF(0.6);
    QColor tertiary = text;
    tertiary.setAlphaF(0.35);
    const int chevron = 12;
    // The left edge of the chevron. The text starts at 12 and is right - 24 wide, which leaves 12
    // pixels before the chevron: at a width of 380, right is 356 and the text runs from 12 to 344.
    const int right = width() - 12 - chevron;
    int y = 8;
    painter.setFont(body);
    painter.setPen(text);
    const QFontMetrics bodyMetrics(body);
    painter.drawText(QRect(12, y, right - 24, bodyMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     bodyMetrics.elidedText(this->text(), Qt::ElideRight, right - 24));
    y += bodyMetrics.height() + 2;
    if (m_detail) {
        painter.setFont(caption);
        painter.setPen(secondary);
        painter.drawText(QRect(12, y, right - 24, QFontMetrics(caption).height()),
                         Qt::AlignLeft | Qt::AlignVCenter, *m_detail);
    }
    // The pixel ratio is passed along so that the icon can be drawn for the screen's real
    // resolution.
    painter.drawPixmap(right, (height() - chevron) / 2,
                       SymbolIcons::ownPixmap(QStringLiteral("chevron.right"), tertiary,
                                              QSize(chevron, chevron), devicePixelRatioF()));
}

CustomFieldsSettings::CustomFieldsSettings(DocumentStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setMinimumWidth(380);
    auto *outerLayout = new QVBoxLayout(this);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // The content takes the width of the viewport, so the rows stretch with the page.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outerLayout->addWidget(scroll);
    auto *content = new QWidget(scroll);
    scroll->setWidget(content);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 16, 20, 20);
    layout->setSpacing(8);

    QFrame *builtIn = section(QStringLiteral("Built-in Fields"), layout, content);
    // Installed on the box, which makes the box the layout's parentWidget(); rebuildRows() relies
    // on that to parent the new rows.
    m_builtInLayout = new QVBoxLayout(builtIn);
    m_builtInLayout->setContentsMargins(0, 2, 0, 2);
    m_builtInLayout->setSpacing(0);
    layout->addSpacing(12);
    QFrame *custom = section(QStringLiteral("Custom Fields"), layout, content);
    m_customLayout = new QVBoxLayout(custom);
    m_customLayout->setContentsMargins(0, 2, 0, 2);
    m_customLayout->setSpacing(0);
    m_noCustomFields =
        ShellStyle::label(QStringLiteral("No custom fields"), TextStyle::body, custom, QFont::Normal, true);
    m_noCustomFields->setContentsMargins(12, 10, 12, 10);
    // Stays in the layout for good and is merely hidden while custom rows exist.
    m_customLayout->addWidget(m_noCustomFields);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(0, 8, 0, 0);
    footer->addStretch(1);
    auto *add = new QPushButton(QStringLiteral("Add Field..."), content);
    add->setAutoDefault(false);
    m_addField = add;
    footer->addWidget(add);
    layout->addLayout(footer);
    layout->addStretch(1);
    connect(add, &QPushButton::clicked, this, &CustomFieldsSettings::addField);

    // Custom fields and prompt overrides change separately, and both show in the rows.
    connect(&m_store, &DocumentStore::customTemplateTokensChanged, this, &CustomFieldsSettings::rebuildRows);
    connect(&m_store, &DocumentStore::builtInFieldPromptOverridesChanged, this,
            &CustomFieldsSettings::rebuildRows);
    rebuildRows();
}

bool CustomFieldsSettings::showsNoCustomFields() const
{
    // Asks for the label's own flag; isVisible() would be false whenever the page itself is not on
    // screen.
    return !m_noCustomFields->isHidden();
}

void CustomFieldsSettings::rebuildRows()
{
    // Deleting a widget also removes it from its layout, so new rows are appended without gaps.
    // Pointers obtained earlier from builtInRows() or customRows() are invalid after this.
    qDeleteAll(m_builtInRows);
    qDeleteAll(m_customRows);
    m_builtInRows.clear();
    m_customRows.clear();
    const FieldPromptOverrides &overrides = m_store.builtInFieldPromptOverrides();
    for (FilenameTemplateToken token : listedBuiltInTokens()) {
        auto *row = new FieldSettingsRow(tokenTitle(token),
                                         overrides.contains(token) ? QStringLiteral("Custom description")
                                                                   : QStringLiteral("Default description"),
                                         m_builtInLayout->parentWidget());
        connect(row, &QAbstractButton::clicked, this, [this, token] { editBuiltInField(token); });
        m_builtInLayout->addWidget(row);
        m_builtInRows.append(row);
    }
    for (const CustomFilenameTemplateToken &field : m_store.customTemplateTokens()) {
        auto *row = new FieldSettingsRow(field.name, std::nullopt, m_customLayout->parentWidget());
        // The handler keeps the id, not the field, and looks the field up on the click. The sheet
        // thus starts from the store's current name and prompt, and an id that is gone opens
        // nothing.
        const QUuid id = field.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] {
            for (const CustomFilenameTemplateToken &current : m_store.customTemplateTokens())
                if (current.id == id)
                    editCustomField(current);
        });
        m_customLayout->addWidget(row);
        m_customRows.append(row);
    }
    m_noCustomFields->setVisible(m_customRows.isEmpty());
}

void CustomFieldsSettings::presentSheet(CustomFieldSheet *sheet)
{
    // The sheet deletes itself after closing, which clears this QPointer and lets the next one
    // open. open() returns at once.
    m_sheet = sheet;
    sheet->open();
}

void CustomFieldsSettings::editBuiltInField(FilenameTemplateToken token)
{
    // Tested before the event is recorded, so a click that opens nothing is not counted.
    if (m_sheet)
        return;
    // Records which field it is and whether it has an override, but not the prompt's text.
    captureAnalyticsEvent(
        QStringLiteral("built_in_field_prompt_edit_opened"),
        {{QStringLiteral("field"), rawValue(token)},
         {QStringLiteral("has_custom_prompt"), m_store.builtInFieldPromptOverrides().contains(token)}});
    presentSheet(new CustomFieldSheet(token, m_store, this));
}

void CustomFieldsSettings::editCustomField(const CustomFilenameTemplateToken &field)
{
    if (m_sheet)
        return;
    // Sends the number of custom fields, not their names or prompts.
    captureAnalyticsEvent(QStringLiteral("custom_template_token_edit_opened"),
                          {{QStringLiteral("field_count"), int(m_store.customTemplateTokens().size())}});
    presentSheet(new CustomFieldSheet(field, m_store, this));
}

void CustomFieldsSettings::addField()
{
    if (m_sheet)
        return;
    captureAnalyticsEvent(QStringLiteral("custom_template_token_add_opened"),
                          {{QStringLiteral("field_count"), int(m_store.customTemplateTokens().size())}});
    presentSheet(new CustomFieldSheet(CustomFieldSheet::NewCustom{}, m_store, this));
}

void CustomFieldsSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimized window,
    // and do not count as another view.
    if (event->spontaneous())
        return;
    captureAnalyticsEvent(QStringLiteral("custom_template_tokens_settings_viewed"),
                          {{QStringLiteral("field_count"), int(m_store.customTemplateTokens().size())},
                           {QStringLiteral("built_in_custom_prompt_count"),
                            int(m_store.builtInFieldPromptOverrides().size())}});
}
