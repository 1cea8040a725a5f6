#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// Shows a file selected in the desktop's file manager: the freedesktop FileManager1 "ShowItems"
// call on the session bus with the file's URI; when there is no bus or the call fails, the file's
// folder is opened with QDesktopServices. No shell and no command line is involved, so a file name
// can never become a command. Main thread; returns at once (the bus call is asynchronous).
namespace FileManagerRevealer {

// Called once, on the main thread, when neither way showed anything, with a sentence for people
// that names the file, why no file manager showed it and the folder that could not be opened.
using Failed = std::function<void(const QString &message)>;

// The two ways reveal tries, in this order; tests replace them.
struct Ways
{
    QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
    // True when something took the folder.
    std::function<bool(const QUrl &folder)> openFolder;
};

void reveal(const QString &filePath, Failed failed = {}, Ways ways = {});

} // namespace FileManagerRevealer
