#pragma once

#include "Common/FileError.h"

#include <QString>

#include <optional>

// Whether anything (a file, a folder, even a dangling symbolic link) occupies a path.
bool pathIsOccupied(const QString &path);

// Moves a file within the file system without ever replacing an existing entry: rename(2) would
// silently replace a file that appears at the destination after the caller looked. Uses
// renameat2(RENAME_NOREPLACE); where the file system refuses that flag, links the file under the
// new name (which also fails on an existing name) and then removes the old name.
// Returns nothing on success, else why it failed (nameTaken, noSuchFile, notRenamed). Safe on any thread.
std::optional<FileError> moveFileWithoutReplacing(const QString &sourcePath, const QString &destinationPath);

// The fallback of moveFileWithoutReplacing on its own: link under the new name, then remove the
// old name. Fails, changing nothing, when the destination is occupied.
std::optional<FileError> moveFileByLinking(const QString &sourcePath, const QString &destinationPath);
