#pragma once

#include "Common/FileError.h"

#include <QString>

// A failure of one of the store's commands, for people: a short title saying what did not happen
// and the reason. Failures that belong to no listed document (writing the CSV file, saving the
// template, the custom fields or the field prompts, a path the list leaves out, copying the
// sample invoices) are announced with DocumentStore::errorOccurred; a document's own
// failure (reading it, renaming it, a cancelled run) is its failed state and its message.
struct DocumentStoreError
{
    QString title;
    QString message;

    // A failed file operation under the title of the command it stopped, in the words of
    // fileErrorMessage (which a document that failed to be renamed shows too).
    static DocumentStoreError fromFileError(const QString &title, const FileError &error)
    {
        return {title, fileErrorMessage(error)};
    }

    // A save that failed, under its title: what was not saved ("The filename template") and where
    // (the file named by the error, with the reason the settings gave for not storing it; when
    // there is no file to name, the error's own words). The value stays in use, which the message
    // says.
    static DocumentStoreError fromFailedSave(const QString &title, const QString &what,
                                             const FileError &error)
    {
        const bool namesNoFile = error.code == FileErrorCode::noApplicationDataFolder ||
                                 error.code == FileErrorCode::applicationDataFolderNotCreated;
        QString where =
            QStringLiteral("\u201c%1\u201d").arg(namesNoFile ? fileErrorMessage(error) : error.path);
        if (const QString reason = fileErrorReason(error);
            error.code == FileErrorCode::notSaved && !reason.isEmpty())
            where += QStringLiteral(": ") + reason;
        return {title,
                QStringLiteral("%1 couldn\u2019t be saved in %2. The change applies until Dossio quits.")
                    .arg(what, where)};
    }

    bool operator==(const DocumentStoreError &) const = default;
};
