#pragma once

#include "Common/FileError.h"

#include <QString>

#include <optional>

// Outcome of asking for a private temporary folder: the folder's absolute path, or why it is not
// usable. Exactly one of the two is set.
struct PrivateTemporaryFolderResult
{
    std::optional<QString> path;
    std::optional<FileError> error;

    bool ok() const { return path.has_value(); }
    // The reason for people, "" when the folder is usable.
    QString errorDescription() const { return error ? fileErrorMessage(*error) : QString(); }
};

// The system temporary folder is shared by every user on Linux, so the product never writes into it
// directly. Its own files go into "<system temporary folder>/dossio-<uid>", created with mode 0700.
// An existing entry of that name is used only when it is a real directory (not a symbolic link)
// owned by the effective user with mode exactly 0700; anything else is refused, never repaired,
// because another user may already have seen or planted its contents.
// Safe to call from any thread; every call checks the folder again.
PrivateTemporaryFolderResult privateTemporaryFolder();

// A folder below the private temporary folder, made with any missing intermediate folders
// (each created 0700). `relativePath` is joined with "/" and must not climb out with "..".
// Because the private folder is checked first and nobody else can enter it, the folders below it
// need no ownership checks of their own; an entry that is not a directory is still refused.
PrivateTemporaryFolderResult privateTemporarySubfolder(const QString &relativePath);
