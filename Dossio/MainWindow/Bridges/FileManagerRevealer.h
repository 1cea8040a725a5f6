#pragma once

#include <QString>

// Shows a file selected in the desktop's file manager: the freedesktop FileManager1 "ShowItems"
// call on the session bus with the file's URI; when there is no bus or the call fails, the file's
// folder is opened with QDesktopServices. No shell and no command line is involved, so a file name
// can never become a command. Main thread; returns at once (the bus call is asynchronous).
namespace FileManagerRevealer {

void reveal(const QString &filePath);

} // namespace FileManagerRevealer
