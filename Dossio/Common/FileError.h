#pragma once

#include <QString>

// Why an operation on the file system failed, as a value: a code to test against, the entries
// concerned, the system's reason, and one function (fileErrorMessage) that words it for people.
enum class FileErrorCode {
    // Renaming: the new name is taken, the file is gone, or the system refused for another reason.
    nameTaken,
    noSuchFile,
    notRenamed,
    // The private temporary folder and the folders below it.
    temporaryFolderNotCreated,
    temporaryFolderNotOwnDirectory,
    temporaryFolderNotOpened,
    temporaryFolderNotInspected,
    temporaryFolderNotDirectory,
    temporaryFolderOfAnotherUser,
    temporaryFolderOpenToOthers,
    temporaryFolderNameNotAllowed,
    folderNotCreated,
    // Saving: no application-data folder, a file that could not be written, settings not stored.
    noApplicationDataFolder,
    applicationDataFolderNotCreated,
    notWritten,
    notSaved,
};

struct FileError
{
    FileErrorCode code = FileErrorCode::notWritten;
    // The entry the operation was about (a renamed file, a folder, a written file).
    QString path;
    // The second entry, where there is one: the new name of a rename.
    QString otherPath;
    // errno, 0 when the reason came from elsewhere.
    int systemError = 0;
    // The reason as text when it came as text (Qt's file classes); else it is taken from systemError.
    QString systemErrorText;

    bool operator==(const FileError &) const = default;
};

// The system's reason: systemErrorText, else the text of systemError, else "".
QString fileErrorReason(const FileError &error);

// The message for people ("“scan.pdf” couldn’t be renamed because there is no such file." ...).
QString fileErrorMessage(const FileError &error);
