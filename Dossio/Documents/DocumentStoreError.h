#pragma once

#include "Common/FileError.h"

#include <QString>

// A failure of one of the store's commands, for people: a short title saying what did not happen
// and the reason. Failures that belong to no listed document (writing the CSV file, saving the
// template, the custom fields or the field prompts, a path the list leaves out, copying the
// sample invoices) are announced with DocumentStore::errorOccurred; a document's own
// failure (reading it, renaming it, a cancelled run) is its failed state and its message. A file a
// rename left alone because it changed since it was read is announced too: its item is not
// failed but being read again, which does not say that it was not renamed.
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
    // (the file named by the error, with the reason the settings gave for not storing it). When
    // there is no file to name (no application data folder, or one that could not be made), the
    // message says why in the same sentence instead. The value stays in use, which the message
    // says.
    static DocumentStoreError fromFailedSave(const QString &title, const QString &what,
                                             const FileError &error)
    {
        const QString reason = fileErrorReason(error);
        QString failure;
        switch (error.code) {
        case FileErrorCode::noApplicationDataFolder:
            failure = QStringLiteral("because there is no application data folder");
            break;
        case FileErrorCode::applicationDataFolderNotCreated:
            failure =
                QStringLiteral("because the application data folder %1 could not be created").arg(error.path);
            if (!reason.isEmpty())
                failure += QStringLiteral(": ") + reason;
            break;
        default:
            failure = QStringLiteral("in \u201c%1\u201d").arg(error.path);
            if (error.code == FileErrorCode::notSaved && !reason.isEmpty())
                failure += QStringLiteral(": ") + reason;
            break;
        }
        return {title, QStringLiteral("%1 couldn\u2019t be saved %2. The change applies until Dossio quits.")
                           .arg(what, failure)};
    }

    bool operator==(const DocumentStoreError &) const = default;
};
