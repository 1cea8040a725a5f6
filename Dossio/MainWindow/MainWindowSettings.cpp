/*
 * Keeps the window's settings under fixed keys, each read through a fresh QSettings object and
 * each setter written through one helper. The view mode passes through text that is checked on
 * reading, and the column widths share a single JSON object under one key. Nothing is cached, so a
 * read takes what QSettings holds at that moment.
 */
#include "MainWindowSettings.h"

#include "Common/SettingsKeys.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace {

const QString fileListViewModeKey = QStringLiteral("fileListViewMode");
const QString fileTableColumnWidthsKey = QStringLiteral("fileTableColumnWidths");
const QString mainWindowGeometryKey = QStringLiteral("mainWindowGeometry");
const QString settingsSelectedTabKey = SettingsKeys::settingsSelectedTab;

void store(const QString &key, const QVariant &value)
{
    QSettings settings;
    settings.setValue(key, value);
    settings.sync();
}

} // namespace

QString rawValue(FileListViewMode mode)
{
    return mode == FileListViewMode::list ? QStringLiteral("list") : QStringLiteral("table");
}

// The match is exact and case-sensitive: "list" gives a mode, "List" or empty text gives nullopt,
// which leaves the fallback to the caller.
std::optional<FileListViewMode> fileListViewModeFromRawValue(const QString &rawValue)
{
    if (rawValue == QLatin1String("list"))
        return FileListViewMode::list;
    if (rawValue == QLatin1String("table"))
        return FileListViewMode::table;
    return std::nullopt;
}

namespace MainWindowSettings {

FileListViewMode fileListViewMode()
{
    return fileListViewModeFromRawValue(QSettings().value(fileListViewModeKey).toString())
        .value_or(FileListViewMode::table);
}

void setFileListViewMode(FileListViewMode mode)
{
    store(fileListViewModeKey, rawValue(mode));
}

QHash<QString, int> fileTableColumnWidths()
{
    const QJsonObject object =
        QJsonDocument::fromJson(QSettings().value(fileTableColumnWidthsKey).toByteArray()).object();
    QHash<QString, int> widths;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // QJsonValue::toInt gives 0 for a number that isn't whole, so 120.5 is dropped like 0,
        // negatives and text: {"a": 180, "b": 0, "c": "90"} yields only a = 180.
        if (it.value().isDouble() && it.value().toInt() > 0)
            widths.insert(it.key(), it.value().toInt());
    }
    return widths;
}

void setFileTableColumnWidth(const QString &columnID, int width)
{
    // Reads the stored object first so that the other columns keep their widths; if the stored
    // text doesn't parse, the object starts empty and holds just this column.
    QJsonObject object =
        QJsonDocument::fromJson(QSettings().value(fileTableColumnWidthsKey).toByteArray()).object();
    object.insert(columnID, width);
    store(fileTableColumnWidthsKey, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QByteArray mainWindowGeometry()
{
    return QSettings().value(mainWindowGeometryKey).toByteArray();
}

void setMainWindowGeometry(const QByteArray &geometry)
{
    store(mainWindowGeometryKey, geometry);
}

void setSettingsSelectedTab(const QString &tab)
{
    store(settingsSelectedTabKey, tab);
}

} // namespace MainWindowSettings
