#pragma once

#include "Documents/Naming/FilenameTemplatePart.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "App/Settings/CustomFieldSheet.h"
class DocumentStore;
class QLabel;
class QVBoxLayout;

// One row of the "Fields" page: a title, an optional detail line and a trailing chevron; the whole
// row is the button.
class FieldSettingsRow final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FieldSettingsRow)

public:
    FieldSettingsRow(const QString &title, const std::optional<QString> &detail, QWidget *parent = nullptr);

    QString title() const { return text(); }
    std::optional<QString> detail() const { return m_detail; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> m_detail;
};

// The "Fields" settings page: the six built-in fields ("Custom description" / "Default
// description") and the custom fields, each opening the field sheet; "Add Field..." adds one.
// Rows follow the store live. One sheet at a time; closing it clears its state.
class CustomFieldsSettings final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomFieldsSettings)

public:
    explicit CustomFieldsSettings(DocumentStore &store, QWidget *parent = nullptr);

    QList<FieldSettingsRow *> builtInRows() const { return m_builtInRows; }
    QList<FieldSettingsRow *> customRows() const { return m_customRows; }
    bool showsNoCustomFields() const;
    QAbstractButton *addFieldButton() const { return m_addField; }
    CustomFieldSheet *openSheet() const { return m_sheet; }

    void editBuiltInField(FilenameTemplateToken token);
    void editCustomField(const CustomFilenameTemplateToken &field);
    void addField();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuildRows();
    void presentSheet(CustomFieldSheet *sheet);

    DocumentStore &m_store;
    QVBoxLayout *m_builtInLayout;
    QVBoxLayout *m_customLayout;
    QLabel *m_noCustomFields;
    QAbstractButton *m_addField;
    QList<FieldSettingsRow *> m_builtInRows;
    QList<FieldSettingsRow *> m_customRows;
    QPointer<CustomFieldSheet> m_sheet;
};
