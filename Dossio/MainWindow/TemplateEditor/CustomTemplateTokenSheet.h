#pragma once

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The small sheet of the filename template editor in which a custom field is named and given the
// instruction the model gets for it: "Custom Field" / "Add" for a new field, "Edit Custom Field" /
// "Save" for an existing one. It calls no store operation: the editor fills it, checks the name
// (setNameError) and decides what its buttons do, through the accepted/rejected signals. A
// window-modal dialog opened with open(); it stays open until the editor closes it. The confirming
// button is the default (Return; Shift+Return starts a new line in the description), "Cancel"
// answers Escape; the confirming button is disabled while the trimmed name is empty or the name has
// an error. Main thread only.
class CustomTemplateTokenSheet final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomTemplateTokenSheet)

public:
    CustomTemplateTokenSheet(const QString &title, const QString &actionTitle, const QString &name,
                             const QString &prompt, QWidget *parent);
    ~CustomTemplateTokenSheet() override;

    QString name() const;
    QString prompt() const;
    // Shown in red under the fields; the confirming button is disabled while there is one.
    void setNameError(const std::optional<QString> &error);
    std::optional<QString> nameError() const;

    QLineEdit *nameField() const { return m_name; }
    QPlainTextEdit *promptField() const { return m_prompt; }
    QPushButton *actionButton() const { return m_action; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *titleLabel() const { return m_title; }

    // Accepting and rejecting only report; the editor closes the sheet with finish().
    void accept() override;
    void reject() override;
    void finish();

signals:
    void nameEdited(const QString &name);
    void promptEdited(const QString &prompt);
    void addRequested();
    void cancelRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateActionEnabled();

    QLabel *m_title;
    QLineEdit *m_name;
    QPlainTextEdit *m_prompt;
    QLabel *m_error;
    QPushButton *m_cancel;
    QPushButton *m_action;
};
