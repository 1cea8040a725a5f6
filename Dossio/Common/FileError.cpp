/*
 * Words a FileError for people. The code selects the sentence, which is filled with either the
 * bare file name or the whole path, and with the system's reason where the sentence has room for
 * one. Both functions work from the error passed in alone and keep no state.
 */
#include "Common/FileError.h"

#include <QFileInfo>

#include <cstring>

QString fileErrorReason(const FileError &error)
{
    if (!error.systemErrorText.isEmpty())
        return error.systemErrorText;
    // 0 is tested first because strerror(0) also returns a text, which would read as a reason. The
    // bytes are in the locale's encoding, and they are copied into a QString at once since a later
    // strerror call may overwrite them.
    return error.systemError != 0 ? QString::fromLocal8Bit(std::strerror(error.systemError)) : QString();
}

QString fileErrorMessage(const FileError &error)
{
    // Takes the part after the last slash without touching the disk: "/a/scan.pdf" gives
    // "scan.pdf", and a path that ends in "/" gives "".
    const QString name = QFileInfo(error.path).fileName();
    const QString otherName = QFileInfo(error.otherPath).fileName();
    const QString reason = fileErrorReason(error);
    switch (error.code) {
    case FileErrorCode::nameTaken:
        // Both names go into one arg() call, so a file name that itself contains "%2" is left
        // alone; chained calls would replace it.
        return QStringLiteral("\u201c%1\u201d couldn\u2019t be renamed because an item with the name "
                              "\u201c%2\u201d already exists.")
            .arg(name, otherName);
    case FileErrorCode::noSuchFile:
        return QStringLiteral("\u201c%1\u201d couldn\u2019t be renamed because there is no such file.")
            .arg(name);
    case FileErrorCode::notRenamed:
        return QStringLiteral("\u201c%1\u201d couldn\u2019t be renamed to \u201c%2\u201d: %3")
            .arg(name, otherName, reason);
    case FileErrorCode::temporaryFolderNotCreated:
        return QStringLiteral("Could not create the temporary folder %1: %2").arg(error.path, reason);
    case FileErrorCode::temporaryFolderNotOwnDirectory:
        return QStringLiteral("The temporary folder %1 is not a directory of its own.").arg(error.path);
    case FileErrorCode::temporaryFolderNotOpened:
        return QStringLiteral("Could not open the temporary folder %1: %2").arg(error.path, reason);
    case FileErrorCode::temporaryFolderNotInspected:
        return QStringLiteral("Could not inspect the temporary folder %1: %2").arg(error.path, reason);
    case FileErrorCode::temporaryFolderNotDirectory:
        return QStringLiteral("The temporary folder %1 is not a directory.").arg(error.path);
    case FileErrorCode::temporaryFolderOfAnotherUser:
        return QStringLiteral("The temporary folder %1 belongs to another user.").arg(error.path);
    case FileErrorCode::temporaryFolderOpenToOthers:
        return QStringLiteral("The temporary folder %1 is open to other users.").arg(error.path);
    case FileErrorCode::temporaryFolderNameNotAllowed:
        return QStringLiteral("The temporary folder name %1 is not allowed.").arg(error.path);
    case FileErrorCode::folderNotCreated:
        // Without a reason the colon is dropped too, so the sentence does not end in ": ".
        return reason.isEmpty()
                   ? QStringLiteral("Could not create the folder %1.").arg(error.path)
                   : QStringLiteral("Could not create the folder %1: %2").arg(error.path, reason);
    case FileErrorCode::noApplicationDataFolder:
        return QStringLiteral("There is no application data folder.");
    case FileErrorCode::applicationDataFolderNotCreated:
        return QStringLiteral("Could not create the application data folder %1.").arg(error.path);
    case FileErrorCode::notWritten:
        return QStringLiteral("\u201c%1\u201d couldn\u2019t be written: %2").arg(name, reason);
    case FileErrorCode::notSaved:
        // Unlike the other sentences with a reason, this one adds a full stop after it.
        return reason.isEmpty()
                   ? QStringLiteral("The settings couldn\u2019t be saved in \u201c%1\u201d.").arg(error.path)
                   : QStringLiteral("The settings couldn\u2019t be saved in \u201c%1\u201d: %2.")
                         .arg(error.path, reason);
    }
    // Reached only by a code that has no case above.
    return QStringLiteral("\u201c%1\u201d: %2").arg(name, reason);
}
