#pragma once

#include "Documents/Naming/FilenameTemplatePart.h"

#include <QDialog>

#include <optional>
#include <variant>

class DocumentStore;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The sheet of the "Fields" settings page: edits a built-in field's description (its prompt),
// edits or removes a custom field, or adds one. Window-modal over the settings window, opened with
// open(); it closes itself (done) after a successful save, a reset, a removal or Cancel/Escape.
// Return in the name field saves; in the description Return saves too and Shift+Return breaks
// the line. Texts reach the store untrimmed; trimming and events are the store's.
class CustomFieldSheet final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomFieldSheet)

public:
    struct NewCustom
    {
    };
    // builtIn (token), editCustom (field) or newCustom.
    using Mode = std::variant<FilenameTemplateToken, CustomFilenameTemplateToken, NewCustom>;

    CustomFieldSheet(Mode mode, DocumentStore &store, QWidget *parent = nullptr);

    QString title() const;
    QString promptPlaceholder() const;
    // Empty when there is none.
    QString nameError() const;
    bool canSave() const;

    QLineEdit *nameField() const { return m_nameField; }
    QLabel *nameLabel() const { return m_nameLabel; }
    QPlainTextEdit *promptField() const { return m_promptField; }
    QLabel *errorLabel() const { return m_error; }
    // Reset, Remove Field or none.
    QPushButton *extraButton() const { return m_extra; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

    void save();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString currentName() const;
    void refresh();

    Mode m_mode;
    DocumentStore &m_store;
    QLineEdit *m_nameField = nullptr;
    QLabel *m_nameLabel = nullptr;
    QPlainTextEdit *m_promptField;
    QLabel *m_error;
    QPushButton *m_extra = nullptr;
    QPushButton *m_cancel;
    QPushButton *m_save;
};
