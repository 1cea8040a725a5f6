/*
 * Converts the view mode to its stored text and back; text other than exactly "list" or "table"
 * gives no value, so the caller chooses the default.
 */
#include "MainWindow/DocumentList/FileListViewMode.h"

QString rawValue(FileListViewMode mode)
{
    return mode == FileListViewMode::list ? QStringLiteral("list") : QStringLiteral("table");
}

std::optional<FileListViewMode> fileListViewModeFromRawValue(const QString &rawValue)
{
    if (rawValue == QLatin1String("list"))
        return FileListViewMode::list;
    if (rawValue == QLatin1String("table"))
        return FileListViewMode::table;
    return std::nullopt;
}
