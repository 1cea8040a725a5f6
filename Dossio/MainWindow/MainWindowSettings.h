#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

// The two presentations of the document list; the stored raw value equals the case name.
enum class FileListViewMode { list, table };

QString rawValue(FileListViewMode mode);
std::optional<FileListViewMode> fileListViewModeFromRawValue(const QString &rawValue);

// The settings the main window keeps of its own (user settings, QSettings), in one place. Read and
// written on the main thread; every write is synced at once.
namespace MainWindowSettings {

// "fileListViewMode": "list" or "table"; anything else reads as the default, table.
FileListViewMode fileListViewMode();
void setFileListViewMode(FileListViewMode mode);

// "fileTableColumnWidths": the table's column widths the user dragged, by column id.
QHash<QString, int> fileTableColumnWidths();
void setFileTableColumnWidth(const QString &columnID, int width);

// "mainWindowGeometry": QWidget::saveGeometry of the main window; empty before the first close.
QByteArray mainWindowGeometry();
void setMainWindowGeometry(const QByteArray &geometry);

// "settingsSelectedTab" ("customFields" or "models"): the settings window's page, which the
// file list's "Settings..." entry turns to "models".
void setSettingsSelectedTab(const QString &tab);

} // namespace MainWindowSettings
