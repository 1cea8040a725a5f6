/*
 * Builds the CSV export of the document list and saves it. Each item becomes a row of plain cells,
 * which are escaped and joined into lines only when the whole text is assembled under its header.
 * The header and the rows are built separately, so their columns match only while both keep the
 * same order, fixed columns first and then the custom fields.
 */
#include "Documents/CSVExport.h"

#include "Documents/Naming/FilenameComposition.h"

#include <QFileInfo>
#include <QSaveFile>

namespace {

const QStringList &fixedHeaders()
{
    // The order must match the cell list in csvRow: a column added or moved here needs the same
    // change there.
    static const QStringList headers{
        QStringLiteral("original_filename"),
        QStringLiteral("proposed_filename"),
        QStringLiteral("renamed_filename"),
        QStringLiteral("current_filename"),
        QStringLiteral("date"),
        QStringLiteral("vendor"),
        QStringLiteral("currency"),
        QStringLiteral("amount"),
        QStringLiteral("vat_percent"),
        QStringLiteral("vat_amount"),
        QStringLiteral("state"),
        QStringLiteral("confidence"),
        QStringLiteral("error"),
    };
    return headers;
}

QString joinedRow(const QStringList &cells)
{
    // Cells are escaped before joining, so the separating commas stay bare.
    QStringList escaped;
    escaped.reserve(cells.size());
    for (const QString &cell : cells)
        escaped.append(escapedCSVCell(cell));
    return escaped.join(QLatin1Char(','));
}

} // namespace

QString escapedCSVCell(const QString &cell)
{
    const bool needsQuotes = cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) ||
                             cell.contains(QLatin1Char('\n')) || cell.contains(QLatin1Char('\r'));
    if (!needsQuotes)
        return cell;
    // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
    // too. The cell 5" pipe, new becomes "5"" pipe, new".
    QString doubled = cell;
    doubled.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

QStringList csvRow(const PDFRenameItem &item, const QList<CustomFilenameTemplateToken> &customFields)
{
    const QString currentName = QFileInfo(item.fileURL).fileName();
    const bool renamed = item.state.is(PDFRenameItem::ProcessingState::Kind::renamed);
    const std::optional<RenameFields> &fields = item.extractedFields;
    // Reads one optional field through a member pointer. An item without extracted fields and a
    // field without a value both give an empty cell; merchant is a plain string and so is read
    // directly below.
    const auto value = [&](std::optional<QString> RenameFields::*member) {
        return fields ? ((*fields).*member).value_or(QString()) : QString();
    };

    // The third cell, renamed_filename, stays empty until the item is renamed, while the fourth
    // holds the file's present name in every state. Confidence is written with three decimals and
    // a point in any locale, so 0.5 gives 0.500.
    QStringList cells{
        item.originalName,
        filenameWithExtension(item.editableBaseName, item.fileExtension()),
        renamed ? currentName : QString(),
        currentName,
        value(&RenameFields::date),
        fields ? fields->merchant : QString(),
        value(&RenameFields::currency),
        value(&RenameFields::amount),
        value(&RenameFields::vatPercent),
        value(&RenameFields::vatAmount),
        item.state.name(),
        QString::number(item.confidence, 'f', 3),
        item.state.failureMessage(),
    };
    // Values are looked up by the field's id, while the header shows its name. A missing value
    // still adds an empty cell, which keeps later columns in place.
    for (const CustomFilenameTemplateToken &field : customFields)
        cells.append(fields ? fields->customValues.value(field.id) : QString());
    return cells;
}

QString makeCSV(const QList<PDFRenameItem> &items, const QList<CustomFilenameTemplateToken> &customFields)
{
    QStringList header = fixedHeaders();
    // The prefix keeps a custom field called "date" apart from the fixed column: it becomes
    // custom_date.
    for (const CustomFilenameTemplateToken &field : customFields)
        header.append(QStringLiteral("custom_") + field.name);

    QString text = joinedRow(header);
    for (const PDFRenameItem &item : items) {
        // The break comes before each row, so an empty list gives just the header and the final
        // newline.
        text += QLatin1Char('\n');
        text += joinedRow(csvRow(item, customFields));
    }
    text += QLatin1Char('\n');
    return text;
}

std::optional<FileError> writeCSVFile(const QString &path, const QList<PDFRenameItem> &items,
                                      const QList<CustomFilenameTemplateToken> &customFields)
{
    QSaveFile file(path);
    const QByteArray text = makeCSV(items, customFields).toUtf8();
    // The steps run in this order and stop at the first failure. QSaveFile writes to a temporary
    // file and replaces the target only at commit, so a short write never reaches the target.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return FileError{FileErrorCode::notWritten, path, QString(), 0, file.errorString()};
    return std::nullopt;
}
