#pragma once

#include "Common/FileError.h"

#include <QString>

// A failure of one of the store's commands, for people: a short title saying what did not happen
// and the reason. Failures that belong to no listed document (writing the CSV file, saving the
// template, the custom fields or the field prompts, a dropped path that is not a regular file,
// copying the sample invoices) are announced with DocumentStore::errorOccurred; a document's own
// failure (reading it, renaming it, a cancelled run) is its failed state and its message.
struct DocumentStoreError
{
    QString title;
    QString message;

    // A failed file operation under the title of the command it stopped; the one place where a
    // FileError becomes what the window shows.
    static DocumentStoreError fromFileError(const QString &title, const FileError &error)
    {
        return {title, fileErrorMessage(error)};
    }

    bool operator==(const DocumentStoreError &) const = default;
};
