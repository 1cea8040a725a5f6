/*
 * Checks how prompt texts for filename fields are loaded, saved and moved from an older settings
 * entry into a JSON file. The tests fill one or both of these sources directly, run the store's
 * functions, then compare the returned map with what is left on disk and in the settings. Both
 * places outlive a single test, so the fixture clears them before and after each one, and two runs
 * must not use the same location at once.
 */
#include "Documents/Naming/FieldPromptStore.h"

#include "Common/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString legacyKey = QStringLiteral("builtInFieldPromptOverrides");

class FieldPromptStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings().clear();
        const auto location = fieldPromptOverridesFileURL();
        ASSERT_TRUE(location.path.has_value());
        m_path = *location.path;
        // The path can hold a file or, after the test with the unwritable target, a folder. Each
        // of the two removals deals with one of these kinds, so both are needed.
        QFile::remove(m_path);
        QDir(m_path).removeRecursively();
    }
    void TearDown() override
    {
        QSettings().clear();
        QDir(m_path).removeRecursively();
        QFile::remove(m_path);
    }

    static void writeFile(const QString &path, const QByteArray &contents)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }

    QJsonObject fileObject() const
    {
        QFile file(m_path);
        // ASSERT macros need a function that returns void, so this uses EXPECT. After a failed
        // open the test goes on with an empty object.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    QString m_path;
    Settings m_settings;
};

TEST_F(FieldPromptStoreTest, TheFileLivesInTheApplicationDataFolder)
{
    EXPECT_TRUE(m_path.endsWith(QStringLiteral("/Dossio/ExtractionFieldPromptOverrides.json")));
}

TEST_F(FieldPromptStoreTest, ReadsOnlyPromptFieldsWithTrimmedTexts)
{
    struct Case
    {
        const char *name;
        QByteArray contents;
        std::optional<FieldPromptOverrides> expected;
    };
    // A value of the wrong type rejects the whole file, even next to a good entry: {"date": 3,
    // "vendor": "x"} gives nullopt. Unknown keys, keys that take no prompt such as year, and blank
    // texts are just skipped, which can leave a map that is present but empty.
    const QList<Case> cases = {
        {"blank date and a year key", R"({"date": "   ", "year": "Some year"})", FieldPromptOverrides{}},
        {"vendor trimmed", "{\"vendor\": \"  \\n Use the shop \\n \"}",
         FieldPromptOverrides{{FilenameTemplateToken::vendor, QStringLiteral("Use the shop")}}},
        {"unknown keys dropped", R"({"total": "x", "vatPercent": "Rate"})",
         FieldPromptOverrides{{FilenameTemplateToken::vatPercent, QStringLiteral("Rate")}}},
        {"an array", R"(["date", "x"])", std::nullopt},
        {"a value that is no text", R"({"date": 3, "vendor": "x"})", std::nullopt},
        {"not JSON", "date: x", std::nullopt},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        const QString path = dir.filePath(QStringLiteral("prompts.json"));
        writeFile(path, c.contents);
        EXPECT_EQ(readFieldPromptFile(path), c.expected) << c.name;
    }
    EXPECT_EQ(readFieldPromptFile(dir.filePath(QStringLiteral("missing.json"))), std::nullopt);
}

TEST_F(FieldPromptStoreTest, AReadableFileWinsOverTheOlderFormEvenWhenEmpty)
{
    writeFile(m_path, "{}");
    QSettings().setValue(legacyKey, QByteArray(R"(["date", "Old date prompt"])"));
    // "{}" reads as a present, empty map and not as a failure, so the older entry is neither used
    // nor removed.
    EXPECT_TRUE(loadFieldPromptOverrides(m_settings).isEmpty());
    EXPECT_TRUE(QSettings().contains(legacyKey));
}

TEST_F(FieldPromptStoreTest, MovesTheOlderFormIntoTheFileOnce)
{
    QSettings().setValue(legacyKey, QByteArray(R"(["date", " Old date ", "amount", "Old amount"])"));
    const FieldPromptOverrides expected = {{FilenameTemplateToken::date, QStringLiteral(" Old date ")},
                                           {FilenameTemplateToken::amount, QStringLiteral("Old amount")}};
    // The load that does the move returns the older texts as stored, but the file gets them
    // trimmed. So the first load gives " Old date " and the second, which reads the file, gives
    // "Old date".
    EXPECT_EQ(loadFieldPromptOverrides(m_settings), expected);
    EXPECT_FALSE(QSettings().contains(legacyKey));
    const QJsonObject written = fileObject();
    EXPECT_EQ(written.size(), 2);
    EXPECT_EQ(written.value(QStringLiteral("date")).toString(), QStringLiteral("Old date"));

    const FieldPromptOverrides second = loadFieldPromptOverrides(m_settings);
    EXPECT_EQ(second.value(FilenameTemplateToken::date), QStringLiteral("Old date"));
    EXPECT_EQ(second.value(FilenameTemplateToken::amount), QStringLiteral("Old amount"));
}

TEST_F(FieldPromptStoreTest, KeepsTheOlderFormWhenTheFileCannotBeWritten)
{
    // A folder where the file should be: reading and writing it both fail.
    ASSERT_TRUE(QDir().mkpath(m_path));
    QSettings().setValue(legacyKey, QByteArray(R"(["vendor", "Old vendor"])"));
    const FieldPromptOverrides loaded = loadFieldPromptOverrides(m_settings);
    EXPECT_EQ(loaded.value(FilenameTemplateToken::vendor), QStringLiteral("Old vendor"));
    // While the write fails, the older entry is the only stored copy, so it has to survive the
    // load.
    EXPECT_TRUE(QSettings().contains(legacyKey));

    const std::optional<FileError> error = saveFieldPromptOverrides(loaded);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, FileErrorCode::notWritten);
    EXPECT_EQ(error->path, m_path);
    EXPECT_FALSE(error->systemErrorText.isEmpty());
}

TEST_F(FieldPromptStoreTest, UndecodableOlderFormsGiveNothing)
{
    // The older form is a flat array of alternating keys and texts. The inputs are, in turn, an
    // object, a key without its text, a key in the wrong case, and text that is not JSON.
    for (const QByteArray &stored : {QByteArray(R"({"date": "x"})"), QByteArray(R"(["date"])"),
                                     QByteArray(R"(["Date", "x"])"), QByteArray("not json")}) {
        QSettings().setValue(legacyKey, stored);
        EXPECT_TRUE(loadLegacyFieldPromptOverrides(m_settings).isEmpty()) << stored.constData();
    }
}

TEST_F(FieldPromptStoreTest, SavesTrimmedNonBlankTextsAndAnEmptyObjectForNone)
{
    ASSERT_EQ(saveFieldPromptOverrides({{FilenameTemplateToken::vendor, QStringLiteral("  Shop  ")},
                                        {FilenameTemplateToken::date, QStringLiteral(" \n ")}}),
              std::nullopt);
    QJsonObject written = fileObject();
    EXPECT_EQ(written, QJsonObject({{QStringLiteral("vendor"), QStringLiteral("Shop")}}));

    // Saving only blank texts still writes a file with an empty object, and such a file takes
    // precedence over an older settings entry at the next load.
    ASSERT_EQ(saveFieldPromptOverrides({{FilenameTemplateToken::amount, QStringLiteral("  ")}}),
              std::nullopt);
    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object(), QJsonObject());
}

TEST_F(FieldPromptStoreTest, DefaultPromptsComeFromTheShippedResource)
{
    const auto resource = resourceFieldPrompts();
    ASSERT_TRUE(resource.has_value());
    EXPECT_EQ(*resource, builtInFieldPrompts());
    // A token has a default text exactly when it takes a prompt, so a new token that takes one
    // also needs a text in the resource.
    for (const FilenameTemplateToken token : allFilenameTemplateTokens()) {
        EXPECT_EQ(defaultFieldPrompt(token).has_value(), tokenTakesPrompt(token))
            << rawValue(token).toStdString();
    }
    EXPECT_EQ(
        defaultFieldPrompt(FilenameTemplateToken::vatAmount),
        QStringLiteral("Use the VAT or tax amount as a number without currency symbols or currency codes."));
    EXPECT_EQ(defaultFieldPrompt(FilenameTemplateToken::index), std::nullopt);
}

} // namespace
