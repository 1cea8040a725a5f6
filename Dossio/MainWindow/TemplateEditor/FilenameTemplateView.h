#pragma once

#include "MainWindow/TemplateEditor/CustomTemplateTokenSheet.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class DocumentStore;
class InlineTokenField;
class InlineTokenFieldController;
class QMenu;
class QToolButton;

// The filename template editor: a one-line token field showing DocumentStore::templateParts
// (built-in tokens and custom fields as chips, literal text between them) with an insert menu at
// its trailing end, opened by a chevron button. Every edit the field reports is assigned to the
// store's template at once; the store saves it and recomposes the names. The menu inserts the ten
// built-in tokens and the custom fields at the caret and opens the custom-field sheet
// ("Custom..."); a custom field's chip offers "Edit Prompt...", which opens the same sheet for
// that field.
//
// Names of new fields: a name that is a built-in field's label ("Date", "vat amount") is refused in
// the sheet with "A custom field with this name already exists.", since its chip would become the
// built-in token. A rename the store refuses keeps the sheet open with the same message.
//
// Placement: the row at the top of the file list (FileListView), above the list, table or empty
// state, padded 12 left and right, 8 on top and 6 below; 34 high, taller when the font's line
// needs it. Literal text shows in the row's font, chip labels one point smaller at medium weight.
// A template longer than the row scrolls with the caret, and its cut ends fade out.
// Needs the store only.
// Main thread only.
class FilenameTemplateView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FilenameTemplateView)

public:
    explicit FilenameTemplateView(DocumentStore *store, QWidget *parent = nullptr);
    ~FilenameTemplateView() override;

    static QString nameTakenMessage()
    {
        return QStringLiteral("A custom field with this name already exists.");
    }

    InlineTokenField *field() const { return m_field; }
    InlineTokenFieldController *controller() const { return m_controller; }
    QToolButton *insertButton() const { return m_insertButton; }
    // The insert menu, rebuilt from the store each time it opens.
    QMenu *insertMenu() const { return m_menu; }
    void rebuildInsertMenu();

    // The sheet while it is open.
    CustomTemplateTokenSheet *sheet() const { return m_sheet; }
    bool isAddingCustomToken() const { return m_isAddingCustomToken; }
    const std::optional<QUuid> &editingCustomTokenID() const { return m_editingCustomTokenID; }

    // "Custom...": the sheet for a new field, with empty texts.
    void addCustomToken();
    // "Edit Prompt..." on the chip named `name`: the sheet for that field; nothing when no custom
    // field has exactly that name.
    void editCustomToken(const QString &name);
    // The sheet's confirming button.
    void commitCustomToken();
    void cancelCustomToken();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateRowHeight();
    void updateEdgeFades();
    void refreshFromStore();
    void applyTemplateSegments();
    void presentSheet();
    void closeSheet();
    std::optional<QString> nameErrorFor(const QString &name) const;

    QPointer<DocumentStore> m_store;
    InlineTokenFieldController *m_controller;
    InlineTokenField *m_field;
    QToolButton *m_insertButton;
    QMenu *m_menu;
    QWidget *m_leadingFade = nullptr;
    QWidget *m_trailingFade = nullptr;
    QPointer<CustomTemplateTokenSheet> m_sheet;

    bool m_isAddingCustomToken = false;
    std::optional<QUuid> m_editingCustomTokenID;
    QString m_customTokenName;
    QString m_customTokenPrompt;
};
