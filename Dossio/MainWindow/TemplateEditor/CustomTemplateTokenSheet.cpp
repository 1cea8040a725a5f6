/*
 * Builds a small dialog for a field's name and description that reports what the user does and
 * leaves each decision to its owner. The widgets themselves hold the state: the texts live in the
 * two fields, and the error lives in its label. Clicks, Return and Escape all end in accept() or
 * reject(), which only emit a signal, so the dialog stays open until finish() is called.
 * updateActionEnabled() decides whether confirming is possible and has to run after each change of
 * the name or the error.
 */
#include "MainWindow/TemplateEditor/CustomTemplateTokenSheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *captionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont caption = label->font();
    caption.setPointSizeF(10);
    label->setFont(caption);
    // Starts from the label's own palette and changes only the alpha, so the caption follows the
    // text colour of the current style.
    QPalette secondary = label->palette();
    QColor color = secondary.color(QPalette::WindowText);
    color.setAlphaF(0.6);
    secondary.setColor(QPalette::WindowText, color);
    label->setPalette(secondary);
    return label;
}

} // namespace

// The dialog is the parent of every widget and deletes them. The initial texts are set before any
// signal is connected, so opening the sheet emits neither nameEdited nor promptEdited.
CustomTemplateTokenSheet::CustomTemplateTokenSheet(const QString &title, const QString &actionTitle,
                                                   const QString &name, const QString &prompt,
                                                   QWidget *parent)
    : QDialog(parent)
    , m_title(new QLabel(title, this))
    , m_name(new QLineEdit(name, this))
    , m_prompt(new QPlainTextEdit(prompt, this))
    , m_error(new QLabel(this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , m_action(new QPushButton(actionTitle, this))
{
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(380);

    QFont headline = m_title->font();
    headline.setPointSizeF(13);
    headline.setBold(true);
    m_title->setFont(headline);

    m_name->setPlaceholderText(QStringLiteral("Country"));
    m_prompt->setPlaceholderText(QStringLiteral("Extract the billing country from the document."));
    // Tab moves on to the buttons instead of entering a tab character.
    m_prompt->setTabChangesFocus(true);
    const int line = m_prompt->fontMetrics().lineSpacing();
    // Frame and document margin, above and below the text. With a line of 16, a frame of 1 and a
    // margin of 4 this is 10, and the field is between 58 and 90 high.
    const int chrome =
        2 * (m_prompt->frameWidth() + static_cast<int>(m_prompt->document()->documentMargin()));
    m_prompt->setMinimumHeight(3 * line + chrome);
    m_prompt->setMaximumHeight(5 * line + chrome);
    // Return has to be caught before the text field turns it into a new line.
    m_prompt->installEventFilter(this);

    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
    m_error->setPalette(red);
    QFont caption = m_error->font();
    caption.setPointSizeF(10);
    m_error->setFont(caption);
    m_error->setWordWrap(true);
    m_error->hide();

    m_action->setDefault(true);
    m_action->setAutoDefault(true);
    // In a dialog a focused auto-default button becomes the default, so Return on "Cancel" would
    // otherwise press it.
    m_cancel->setAutoDefault(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    layout->addWidget(m_title);

    auto *nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(6);
    nameBlock->addWidget(captionLabel(QStringLiteral("Name"), this));
    nameBlock->addWidget(m_name);
    layout->addLayout(nameBlock);

    auto *promptBlock = new QVBoxLayout;
    promptBlock->setSpacing(6);
    promptBlock->addWidget(captionLabel(QStringLiteral("Description"), this));
    promptBlock->addWidget(m_prompt);
    layout->addLayout(promptBlock);
    layout->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_action);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &CustomTemplateTokenSheet::reject);
    connect(m_action, &QPushButton::clicked, this, &CustomTemplateTokenSheet::accept);
    connect(
        m_name, &QLineEdit::textChanged, this,
        [this](const QString &text) {
            // The button is brought up to date before the signal goes out; a listener that answers
            // with setNameError() has it worked out again with the new error.
            updateActionEnabled();
            emit nameEdited(text);
        });
    connect(m_prompt, &QPlainTextEdit::textChanged, this,
            [this] { emit promptEdited(m_prompt->toPlainText()); });
    // No signal has fired for the initial name, so the button's first state is set here.
    updateActionEnabled();
}

CustomTemplateTokenSheet::~CustomTemplateTokenSheet() = default;

QString CustomTemplateTokenSheet::name() const
{
    return m_name->text();
}

QString CustomTemplateTokenSheet::prompt() const
{
    return m_prompt->toPlainText();
}

void CustomTemplateTokenSheet::setNameError(const std::optional<QString> &error)
{
    // No error clears the text as well as hiding the label, because nameError() and
    // updateActionEnabled() go by the text.
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    updateActionEnabled();
}

std::optional<QString> CustomTemplateTokenSheet::nameError() const
{
    if (m_error->text().isEmpty())
        return std::nullopt;
    return m_error->text();
}

void CustomTemplateTokenSheet::updateActionEnabled()
{
    // Trimming serves only this check: a name of blanks disables the button, while name() returns
    // the text as typed.
    m_action->setEnabled(!m_name->text().trimmed().isEmpty() && m_error->text().isEmpty());
}

void CustomTemplateTokenSheet::accept()
{
    // Return in the description calls this directly, even while the button is disabled, so the
    // check cannot be left to the button.
    if (m_action->isEnabled())
        emit addRequested();
}

// Escape and closing the window also arrive here through QDialog, and without a call to the base
// class neither closes the sheet.
void CustomTemplateTokenSheet::reject()
{
    emit cancelRequested();
}

void CustomTemplateTokenSheet::finish()
{
    // Calls done() because accept() here only emits. The result is Accepted after a cancel too, so
    // the user's choice is known from addRequested and cancelRequested alone.
    QDialog::done(QDialog::Accepted);
}

bool CustomTemplateTokenSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_prompt && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Only Shift is tested, since Enter on the keypad carries a modifier of its own.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & Qt::ShiftModifier)) {
            accept();
            // The key is consumed even when accept() emits nothing, so plain Return never adds a
            // line.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
