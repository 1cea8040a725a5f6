#pragma once

#include "Common/FileError.h"
#include "Documents/Naming/FilenameTemplatePart.h"
#include "Documents/PDFRenameItem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The cells of one item: 13 fixed columns, then one per custom field in list order.
QStringList csvRow(const PDFRenameItem &item, const QList<CustomFilenameTemplateToken> &customFields);

// The whole export: the header line, one line per item in list order, cells escaped, lines joined
// with "\n" and a final "\n". No byte-order mark; the caller writes it as UTF-8.
QString makeCSV(const QList<PDFRenameItem> &items, const QList<CustomFilenameTemplateToken> &customFields);

// A cell holding ",", a double quote, LF or CR is quoted with inner quotes doubled; any other cell
// is written unchanged.
QString escapedCSVCell(const QString &cell);

// Writes makeCSV's text as UTF-8 to `path`, replacing it at once (a failed write leaves the file
// as it was); a failure is notWritten naming the file.
std::optional<FileError> writeCSVFile(const QString &path, const QList<PDFRenameItem> &items,
                                      const QList<CustomFilenameTemplateToken> &customFields);
