#pragma once

#include "FilenameTemplatePart.h"
#include "PDFRenameItem.h"

#include <QList>
#include <QString>
#include <QStringList>

// The cells of one item: 13 fixed columns, then one per custom field in list order.
QStringList csvRow(const PDFRenameItem &item, const QList<CustomFilenameTemplateToken> &customFields);

// The whole export: the header line, one line per item in list order, cells escaped, lines joined
// with "\n" and a final "\n". No byte-order mark; the caller writes it as UTF-8.
QString makeCSV(const QList<PDFRenameItem> &items, const QList<CustomFilenameTemplateToken> &customFields);

// A cell holding ",", a double quote, LF or CR is quoted with inner quotes doubled; any other cell
// is written unchanged.
QString escapedCSVCell(const QString &cell);
