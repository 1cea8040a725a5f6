#include "Documents/DocumentStoreError.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

TEST(DocumentStoreErrorTest, AFailedSaveNamesWhatWasNotSavedAndWhere)
{
    const QString title = QStringLiteral("Couldn\u2019t Save the Field Descriptions");
    const QString what = QStringLiteral("The field descriptions");
    const QString tail = QStringLiteral("The change applies until Dossio quits.");
    struct Case
    {
        const char *name;
        FileError error;
        QString where;
    };
    const QList<Case> cases = {
        {"settings not stored",
         {FileErrorCode::notSaved, QStringLiteral("/c/Dossio/Dossio.conf")},
         QStringLiteral("/c/Dossio/Dossio.conf")},
        {"a file not written",
         {FileErrorCode::notWritten,
          QStringLiteral("/d/Dossio/prompts.json"),
          {},
          0,
          QStringLiteral("Is a directory")},
         QStringLiteral("/d/Dossio/prompts.json")},
        {"no application data folder",
         {FileErrorCode::noApplicationDataFolder},
         QStringLiteral("There is no application data folder.")},
        {"the application data folder not created",
         {FileErrorCode::applicationDataFolderNotCreated, QStringLiteral("/d")},
         QStringLiteral("Could not create the application data folder /d.")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DocumentStoreError::fromFailedSave(title, what, c.error),
                  DocumentStoreError({title, QStringLiteral("%1 couldn\u2019t be saved in \u201c%2\u201d. %3")
                                                 .arg(what, c.where, tail)}))
            << c.name;
    }
}

} // namespace
