#pragma once

#include "MainWindow/CurrentDocument.h"

#include "Documents/PDFRenameItem.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QUuid>

#include <optional>

class DocumentStore;
class InspectorFieldEdit;
class MiddleTruncatedLabel;
class QLabel;
class QVBoxLayout;

// The inspector's content: the names of the window's CurrentDocument (the selected document, else
// the first one) and one editable row per extracted field (Vendor, Date, Year, Month, Currency,
// Amount, VAT%, VAT Amount, then the custom fields in their order).
//
// Editing: every keystroke calls DocumentStore::updateField at once; a focused field keeps showing
// what was typed (the store's normalised value appears when focus leaves), while unfocused rows
// follow the store. Focus gained shows the stored text, focus lost the display form (amounts
// through formattedAmount). When CurrentDocument moves to another document (another selection, a
// drop, a rename of all), the edit ends and its text is dropped, so typing never writes one
// document's text into another. Rows are kept per field across changes of the document and of the
// custom fields (DocumentStore::customTemplateTokensChanged).
//
// Layout: the inspector never grows wider than its column. "Original" and "Generated" wrap to at
// most three lines and lose their middle beyond that; "Generated" always takes the height of three
// lines, so the field rows below it stay where they are while typing changes the name; why a
// document failed shows below the fields, so a failed rename leaves them in place too. The field
// editors share one width, filling the row beside one title column; a click anywhere on a field's
// row, its title included, focuses its editor. Tab goes down the editors in row order. Main thread.
class DocumentInspectorView final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentInspectorView)

public:
    // Edits go to the document's store.
    explicit DocumentInspectorView(CurrentDocument *document, QWidget *parent = nullptr);
    ~DocumentInspectorView() override;

    // The shown document's id; nothing while "No Selection" shows.
    std::optional<QUuid> shownItemID() const { return m_itemID; }
    // The editor of a field; null when the field shows a placeholder bar or has no row.
    InspectorFieldEdit *fieldEdit(const RenameFieldKey &key) const;
    // The row titles in order.
    QStringList fieldTitles() const;
    // What "Original" and "Generated" show; empty while their placeholder bar shows.
    QString originalText() const;
    QString generatedText() const;
    // Why the shown document failed; empty unless it failed.
    QString failureText() const;
    // The placeholder bars ("No value") shown now, with their widths.
    QList<int> skeletonWidths() const;
    bool showsNoSelection() const;

    // The display form of a stored field value.
    static QString displayValue(const RenameFieldKey &key, const QString &value);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct FieldRow;
    struct NameRow;

    void rebuildFieldRows();
    // One title column for all field rows, so every editor is equally wide; a title wider than
    // its share of the row is cut at the end (its whole text in the tool tip).
    void alignFieldTitles();
    void keepGeneratedHeight();
    void showDocument(const std::optional<PDFRenameItem> &item, CurrentDocument::Change change);
    void refreshFieldRow(FieldRow &row, const std::optional<PDFRenameItem> &item);
    QString storedValue(const RenameFieldKey &key) const;
    QWidget *makeSection(const QString &title, QVBoxLayout **rows);

    QPointer<CurrentDocument> m_document;
    QPointer<DocumentStore> m_store;
    std::optional<QUuid> m_itemID;
    QLabel *m_noSelection;
    QWidget *m_sections;
    QVBoxLayout *m_documentRows = nullptr;
    QVBoxLayout *m_fieldRows = nullptr;
    QList<NameRow *> m_nameRows;
    // A failed document's message, in a section of its own below the fields.
    QWidget *m_failureSection = nullptr;
    MiddleTruncatedLabel *m_failureMessage = nullptr;
    QList<FieldRow *> m_rows;
};
