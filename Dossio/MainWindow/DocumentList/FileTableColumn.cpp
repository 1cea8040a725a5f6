/*
 * Supplies the file table's column definitions: a fixed set built on first use and shared, and a
 * copy of it extended by one column per custom field. The second list is built anew on each call,
 * so it follows the fields it is given. Ids have to stay unique and stable, since stored widths
 * are found by them.
 */
#include "MainWindow/DocumentList/FileTableColumn.h"

namespace {
using Kind = PDFRenameItemTableComparator::Column::Kind;
}

const QList<FileTableColumn> &FileTableColumn::builtInTableColumns()
{
    // After the kind come the minimum, ideal and maximum width, the placeholder width and the
    // elide mode: Date may be 96 to 140 wide, prefers 112 and shows a 74-wide bar. std::nullopt
    // sets no maximum.
    static const QList<FileTableColumn> columns = {
        {QStringLiteral("original"), QStringLiteral("Original Filename"), Kind::originalName, 50, 100,
         std::nullopt, 0, Qt::ElideMiddle},
        {QStringLiteral("new"), QStringLiteral("New Filename"), Kind::newFilename, 220, 320, std::nullopt,
         180, Qt::ElideMiddle},
        {QStringLiteral("status-icon"), QString(), Kind::statusIcon, 28, 32, 36, 0, Qt::ElideRight},
        {QStringLiteral("date"), QStringLiteral("Date"), Kind::date, 96, 112, 140, 74, Qt::ElideRight},
        {QStringLiteral("vendor"), QStringLiteral("Vendor"), Kind::vendor, 140, 180, std::nullopt, 96,
         Qt::ElideRight},
        {QStringLiteral("currency"), QStringLiteral("Currency"), Kind::currency, 76, 88, 110, 42,
         Qt::ElideRight},
        {QStringLiteral("amount"), QStringLiteral("Amount"), Kind::amount, 84, 100, 130, 62, Qt::ElideRight},
        {QStringLiteral("vat"), QStringLiteral("VAT %"), Kind::vatPercent, 70, 82, 100, 42, Qt::ElideRight},
        {QStringLiteral("vat-amount"), QStringLiteral("VAT Amount"), Kind::vatAmount, 86, 104, 130, 62,
         Qt::ElideRight},
        {QStringLiteral("state"), QStringLiteral("State"), Kind::state, 82, 96, 120, 0, Qt::ElideRight},
        {QStringLiteral("confidence"), QStringLiteral("Confidence"), Kind::confidence, 92, 108, 130, 0,
         Qt::ElideRight},
        {QStringLiteral("file-type"), QStringLiteral("File Type"), Kind::fileType, 78, 92, 120, 0,
         Qt::ElideRight},
    };
    return columns;
}

QList<FileTableColumn> FileTableColumn::tableColumns(const QList<CustomFilenameTemplateToken> &customFields)
{
    QList<FileTableColumn> columns = builtInTableColumns();
    columns.reserve(columns.size() + customFields.size());
    for (const CustomFilenameTemplateToken &field : customFields) {
        // The id comes from the field's UUID and not its name, so renaming a field keeps its
        // column's id and two fields with the same name stay apart.
        columns.append({QStringLiteral("custom-") + uuidText(field.id), field.name,
                        PDFRenameItemTableComparator::Column::custom(field.id), 120, 150, 220, 96,
                        Qt::ElideRight});
    }
    return columns;
}
