/*
 * Checks the sentences shown to the user when saving fails. DocumentStoreError::fromFailedSave
 * gets a title, the thing that was not saved and a FileError, and puts them together as subject,
 * place or cause, and a closing sentence that the change lasts until the program quits. The first
 * test goes through several error codes, the second through the reasons that the settings give.
 */
#include "Documents/DocumentStoreError.h"

#include "QtGTestPrinters.h"

#include <QList>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace {

TEST(DocumentStoreErrorTest, AFailedSaveNamesWhatWasNotSavedAndWhere)
{
    const QString title = QStringLiteral("Couldn\u2019t Save the Field Descriptions");
    // Starts the message, hence the capital letter and the plain noun phrase without a verb.
    const QString what = QStringLiteral("The field descriptions");
    const QString tail = QStringLiteral("The change applies until Dossio quits.");
    struct Case
    {
        const char *name;
        FileError error;
        // What follows "couldn't be saved": where, or why when there is no file to name.
        QString failure;
    };
    // The members of a FileError are given in the order code, path, destination, errno and reason;
    // those left out are empty or zero. The reason "Is a directory" does not appear in the
    // expected text, which names only the file. The text for EACCES comes from strerror at run
    // time, because its wording depends on the system and its language.
    const QList<Case> cases = {
        {"settings not stored",
         {FileErrorCode::notSaved, QStringLiteral("/c/Dossio/Dossio.conf")},
         QStringLiteral("in \u201c/c/Dossio/Dossio.conf\u201d")},
        {"a file not written",
         {FileErrorCode::notWritten,
          QStringLiteral("/d/Dossio/prompts.json"),
          {},
          0,
          QStringLiteral("Is a directory")},
         QStringLiteral("in \u201c/d/Dossio/prompts.json\u201d")},
        // One sentence, not another error's sentence quoted as a place.
        {"no application data folder",
         {FileErrorCode::noApplicationDataFolder},
         QStringLiteral("because there is no application data folder")},
        {"the application data folder not created",
         {FileErrorCode::applicationDataFolderNotCreated, QStringLiteral("/d")},
         QStringLiteral("because the application data folder /d could not be created")},
        {"the application data folder not created, with the system's reason",
         {FileErrorCode::applicationDataFolderNotCreated, QStringLiteral("/d"), {}, EACCES},
         QStringLiteral("because the application data folder /d could not be created: %1")
             .arg(QString::fromLocal8Bit(std::strerror(EACCES)))},
    };
    for (const Case &c : cases) {
        // The three-argument form of arg fills the places in one pass, so a percent sign in a path
        // or system message is not taken for another place. The first case gives: The field
        // descriptions couldn’t be saved in “/c/Dossio/Dossio.conf”. The change applies until
        // Dossio quits.
        EXPECT_EQ(DocumentStoreError::fromFailedSave(title, what, c.error),
                  DocumentStoreError(
                      {title, QStringLiteral("%1 couldn\u2019t be saved %2. %3").arg(what, c.failure, tail)}))
            << c.name;
    }
}

// The settings say why they stored nothing (a file that cannot be written, one in another format),
// and the message passes that on.
TEST(DocumentStoreErrorTest, AFailedSaveOfTheSettingsSaysWhy)
{
    const QString title = QStringLiteral("Couldn\u2019t Save the Custom Fields");
    const QString file = QStringLiteral("/c/Dossio/Dossio.conf");
    struct Case
    {
        const char *name;
        // The input of the case; the two messages after it are what each function must make of it.
        QString reason;
        QString settingsMessage;
        QString storeMessage;
    };
    // A reason follows the path after a colon; without one, a full stop follows the path directly,
    // with no colon left over.
    const QList<Case> cases = {
        {"the file could not be written", QStringLiteral("the file could not be written"),
         QStringLiteral("The settings couldn\u2019t be saved in \u201c/c/Dossio/Dossio.conf\u201d: the file "
                        "could not be written."),
         QStringLiteral("The custom fields couldn\u2019t be saved in \u201c/c/Dossio/Dossio.conf\u201d: the "
                        "file could not be written. The change applies until Dossio quits.")},
        {"a file in another format", QStringLiteral("the file is not in the settings format"),
         QStringLiteral(
             "The settings couldn\u2019t be saved in \u201c/c/Dossio/Dossio.conf\u201d: the file is "
             "not in the settings format."),
         QStringLiteral("The custom fields couldn\u2019t be saved in \u201c/c/Dossio/Dossio.conf\u201d: the "
                        "file is not in the settings format. The change applies until Dossio quits.")},
        {"no reason given", QString(),
         QStringLiteral("The settings couldn\u2019t be saved in \u201c/c/Dossio/Dossio.conf\u201d."),
         QStringLiteral("The custom fields couldn\u2019t be saved in \u201c/c/Dossio/Dossio.conf\u201d. The "
                        "change applies until Dossio quits.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The errno is 0, so the explanation can come only from the reason.
        const FileError error{FileErrorCode::notSaved, file, {}, 0, c.reason};
        // Both functions get the same error. Their results differ in the subject, "The settings"
        // against "The custom fields", and in the closing sentence that only the store adds.
        EXPECT_EQ(fileErrorMessage(error), c.settingsMessage);
        EXPECT_EQ(DocumentStoreError::fromFailedSave(title, QStringLiteral("The custom fields"), error),
                  DocumentStoreError({title, c.storeMessage}));
    }
}

} // namespace
