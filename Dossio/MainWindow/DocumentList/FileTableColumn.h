#pragma once

#include "MainWindow/DocumentList/PDFRenameItemTableComparator.h"

#include "Documents/Naming/FilenameTemplatePart.h"

#include <QList>
#include <QString>

#include <optional>

// One column of the file table: its identity (also the key of its stored width), header title,
// what it shows and its width limits in pixels.
struct FileTableColumn
{
    QString id;
    QString title;
    PDFRenameItemTableComparator::Column value;
    int minWidth = 0;
    int idealWidth = 0;
    std::optional<int> maxWidth;
    // The width of the grey bar shown while the value is being extracted; 0 for columns without one.
    int placeholderWidth = 0;
    // Names are cut in the middle, other values at the end.
    Qt::TextElideMode truncationMode = Qt::ElideRight;

    bool operator==(const FileTableColumn &) const = default;

    // The twelve built-in columns in table order, built once.
    static const QList<FileTableColumn> &builtInTableColumns();
    // The built-in columns, then one per custom field in the fields' order ("custom-<UUID>").
    static QList<FileTableColumn> tableColumns(const QList<CustomFilenameTemplateToken> &customFields);
};
