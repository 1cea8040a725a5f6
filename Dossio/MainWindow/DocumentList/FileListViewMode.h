#pragma once

#include <QString>

#include <optional>

// The two presentations of the document list; the stored raw value ("fileListViewMode") equals the
// case name.
enum class FileListViewMode { list, table };

QString rawValue(FileListViewMode mode);
std::optional<FileListViewMode> fileListViewModeFromRawValue(const QString &rawValue);
