#pragma once

#include <QString>

#include <optional>

// Only regular files, after following symbolic links, may become documents: a named pipe or a
// device would block the run that reads it forever, and a folder or a dangling link has nothing to
// read. Gives nothing for a regular file, else the reason it is left out, for people. Looks at the
// file's type only (stat(2)); never opens it. Safe on any thread.
std::optional<QString> reasonNotARegularFile(const QString &path);
