/*
 * Builds one dialog whose widgets, texts, extra button and store call all follow from the
 * alternative held in m_mode. Editing the name runs refresh(), which shows the duplicate-name
 * error and enables the save button through nameError() and canSave(). The save button, Return in
 * the name and Return in the description all end in save(). For a custom field the sheet stays
 * open when the store refuses the change. The store is held by reference and must outlive the
 * sheet.
 */
#include "App/Settings/CustomFieldSheet.h"

#include "App/Settings/SettingsWindow.h"
#include "App/Shell/ShellStyle.h"

#include "Documents/DocumentStore.h"
#include "Documents/Naming/FieldPromptStore.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using ShellStyle::TextStyle;

// m_nameField, m_nameLabel and m_extra stay null in the modes that do not use them. Later methods
// take a null m_nameField to mean that the name is fixed.
CustomFieldSheet::CustomFieldSheet(Mode mode, DocumentStore &store, QWidget *parent)
    : QDialog(parent)
    , m_mode(std::move(mode))
    , m_store(store)
    , m_promptField(new QPlainTextEdit(this))
    , m_error(ShellStyle::label(QStringLiteral("A custom field with this name already exists."),
                                TextStyle::caption, this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , m_save(new QPushButton(this))
{
    setWindowModality(Qt::WindowModal);
    // The sheet deletes itself after closing, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(380);
    setWindowTitle(title());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    layout->addWidget(ShellStyle::label(title(), TextStyle::headline, this));

    auto *nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(6);
    nameBlock->addWidget(
        ShellStyle::label(QStringLiteral("Field"), TextStyle::caption, this, QFont::Normal, true));
    QString initialPrompt;
    if (const auto *token = std::get_if<FilenameTemplateToken>(&m_mode)) {
        m_nameLabel = ShellStyle::label(tokenTitle(*token), TextStyle::body, this);
        nameBlock->addWidget(m_nameLabel);
        initialPrompt = m_store.effectiveFieldPrompt(*token);
    } else {
        m_nameField = new QLineEdit(this);
        m_nameField->setPlaceholderText(QStringLiteral("Field"));
        if (const auto *field = std::get_if<CustomFilenameTemplateToken>(&m_mode)) {
            m_nameField->setText(field->name);
            initialPrompt = field->prompt;
        }
        nameBlock->addWidget(m_nameField);
        // Connected after the name is filled in, so that setText() does not run refresh() on a
        // half-built sheet; the constructor calls it at its end.
        connect(m_nameField, &QLineEdit::textChanged, this, &CustomFieldSheet::refresh);
        connect(m_nameField, &QLineEdit::returnPressed, this, [this] {
            if (canSave())
                save();
        });
    }
    layout->addLayout(nameBlock);

    auto *promptBlock = new QVBoxLayout;
    promptBlock->setSpacing(6);
    promptBlock->addWidget(
        ShellStyle::label(QStringLiteral("Description"), TextStyle::caption, this, QFont::Normal, true));
    m_promptField->setPlaceholderText(promptPlaceholder());
    m_promptField->setPlainText(initialPrompt);
    // Otherwise Tab would insert a tab character and the tab order set below would stop here.
    m_promptField->setTabChangesFocus(true);
    // Three to five lines tall, plus the frame and the document margin on both sides. With a line
    // spacing of 16, a frame of 1 and a margin of 4, that is 58 to 90 pixels.
    const int line = QFontMetrics(m_promptField->font()).lineSpacing();
    const int frame = 2 * (m_promptField->frameWidth() + int(m_promptField->document()->documentMargin()));
    m_promptField->setMinimumHeight(3 * line + frame);
    m_promptField->setMaximumHeight(5 * line + frame);
    // The editor would turn Return into a line break; eventFilter() sees the key first.
    m_promptField->installEventFilter(this);
    promptBlock->addWidget(m_promptField);
    layout->addLayout(promptBlock);

    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
    m_error->setPalette(red);
    layout->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    if (const auto *token = std::get_if<FilenameTemplateToken>(&m_mode)) {
        const FilenameTemplateToken builtIn = *token;
        m_extra = new QPushButton(QStringLiteral("Reset"), this);
        // There is something to reset only while the store holds an override for this field.
        m_extra->setEnabled(m_store.builtInFieldPromptOverrides().contains(builtIn));
        connect(m_extra, &QPushButton::clicked, this, [this, builtIn] {
            m_store.resetBuiltInFieldPrompt(builtIn);
            // Closing only schedules the deletion for the event loop, so the calls after accept()
            // still run on a live object.
            accept();
            refocusSettingsWindow(0);
            refocusSettingsWindow(0.15);
        });
    } else if (const auto *field = std::get_if<CustomFilenameTemplateToken>(&m_mode)) {
        const QUuid id = field->id;
        m_extra = new QPushButton(QStringLiteral("Remove Field"), this);
        connect(m_extra, &QPushButton::clicked, this, [this, id] {
            m_store.removeCustomTemplateToken(id);
            accept();
            refocusSettingsWindow(0);
            refocusSettingsWindow(0.15);
        });
    }
    if (m_extra) {
        // An autoDefault button becomes the default once it has focus. With this off here and on
        // Cancel, Return stays with the save button.
        m_extra->setAutoDefault(false);
        buttons->addWidget(m_extra);
    }
    buttons->addStretch(1);
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    m_save->setText(std::holds_alternative<NewCustom>(m_mode) ? QStringLiteral("Add")
                                                              : QStringLiteral("Save"));
    m_save->setDefault(true);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);
    // QDialog answers Escape with reject() itself.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &CustomFieldSheet::save);

    // Tab goes down the sheet as it reads, and typing starts in its first editable field: the
    // name, or for a built-in field (whose name is fixed) the description.
    QList<QWidget *> order{m_nameField, m_promptField, m_extra, m_cancel, m_save};
    // A built-in field has no name field and a new one no extra button. Without the nulls each
    // neighbour in the chain exists, and the list is never empty.
    order.removeAll(nullptr);
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    order.first()->setFocus();
    refresh();
}

QString CustomFieldSheet::title() const
{
    if (const auto *token = std::get_if<FilenameTemplateToken>(&m_mode))
        return tokenTitle(*token);
    if (std::holds_alternative<CustomFilenameTemplateToken>(m_mode))
        return QStringLiteral("Field");
    return QStringLiteral("Add Field");
}

QString CustomFieldSheet::promptPlaceholder() const
{
    // A built-in field without a default prompt gets an empty placeholder.
    if (const auto *token = std::get_if<FilenameTemplateToken>(&m_mode))
        return defaultFieldPrompt(*token).value_or(QString());
    return QStringLiteral("Extract the invoice number from the document.");
}

QString CustomFieldSheet::currentName() const
{
    return m_nameField ? m_nameField->text() : QString();
}

QString CustomFieldSheet::nameError() const
{
    if (!m_nameField)
        return {};
    const QString trimmed = currentName().trimmed();
    // A blank name is no error to show; canSave() rejects it separately, so the user sees a
    // disabled button without a message.
    if (trimmed.isEmpty())
        return {};
    // A field may keep its own name: without its id here, saving just a new description would
    // count as a duplicate.
    std::optional<QUuid> excluded;
    if (const auto *field = std::get_if<CustomFilenameTemplateToken>(&m_mode))
        excluded = field->id;
    return m_store.isCustomTokenNameTaken(trimmed, excluded)
               ? QStringLiteral("A custom field with this name already exists.")
               : QString();
}

bool CustomFieldSheet::canSave() const
{
    // With a fixed name there is nothing to check, and an empty description is accepted too.
    if (!m_nameField)
        return true;
    return !currentName().trimmed().isEmpty() && nameError().isEmpty();
}

void CustomFieldSheet::refresh()
{
    m_error->setVisible(!nameError().isEmpty());
    m_save->setEnabled(canSave());
}

void CustomFieldSheet::save()
{
    // save() is public, so it checks for itself and does not rely on the disabled button.
    if (!canSave())
        return;
    const QString prompt = m_promptField->toPlainText();
    if (const auto *token = std::get_if<FilenameTemplateToken>(&m_mode)) {
        m_store.updateBuiltInFieldPrompt(prompt, *token);
        accept();
    } else if (const auto *field = std::get_if<CustomFilenameTemplateToken>(&m_mode)) {
        // On false the sheet stays open with the user's text intact.
        if (m_store.updateCustomTemplateToken(field->id, currentName(), prompt))
            accept();
    } else if (m_store.addCustomTemplateToken(currentName(), prompt)) {
        accept();
    }
}

bool CustomFieldSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_promptField && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & Qt::ShiftModifier)) {
            if (canSave())
                save();
            // Consumed even when saving is not possible, or the key would still add a line break.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
