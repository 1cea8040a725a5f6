#include "Common/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class UserSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override { QSettings().clear(); }

    Settings m_settings;
};

TEST(UserSettingsKeys, EveryKeyIsDeclaredOnceUnderItsStoredName)
{
    QStringList names;
    for (const QLatin1String name : Settings::keyNames())
        names.append(name);
    EXPECT_EQ(names, QStringList(
                         {QStringLiteral("filenameTemplateParts"), QStringLiteral("customTemplateTokens"),
                          QStringLiteral("builtInFieldPromptOverrides"), QStringLiteral("localModelProvider"),
                          QStringLiteral("activeMLXLocalModelID"), QStringLiteral("settingsSelectedTab"),
                          QStringLiteral("hasCompletedOnboarding"), QStringLiteral("fileListViewMode"),
                          QStringLiteral("fileTableColumnWidths"), QStringLiteral("mainWindowGeometry")}));
    EXPECT_EQ(names.removeDuplicates(), 0);
}

TEST_F(UserSettingsTest, MissingKeysReadAsTheirDefaultsAndStoredOnesAsWritten)
{
    EXPECT_FALSE(m_settings.storedValue(Settings::settingsSelectedTab).has_value());
    EXPECT_EQ(m_settings.value(Settings::settingsSelectedTab), QStringLiteral("customFields"));
    EXPECT_FALSE(m_settings.value(Settings::hasCompletedOnboarding));

    EXPECT_FALSE(m_settings.setValue(Settings::hasCompletedOnboarding, true).has_value());
    EXPECT_FALSE(m_settings.setValue(Settings::mainWindowGeometry, QByteArray("\x01\x02", 2)).has_value());
    // What an earlier version wrote with QSettings directly reads the same.
    QSettings().setValue(QStringLiteral("fileListViewMode"), QStringLiteral("list"));

    const Settings other;
    EXPECT_TRUE(other.value(Settings::hasCompletedOnboarding));
    EXPECT_EQ(other.value(Settings::mainWindowGeometry), QByteArray("\x01\x02", 2));
    EXPECT_EQ(other.value(Settings::fileListViewMode), QStringLiteral("list"));
    EXPECT_EQ(QSettings().value(QStringLiteral("hasCompletedOnboarding")).toBool(), true);
}

TEST_F(UserSettingsTest, AnnouncesOnlyWritesThatChangeTheStoredValue)
{
    QStringList announced;
    QObject::connect(&m_settings, &Settings::changed, [&](const QString &key) {
        announced.append(QStringLiteral("%1=%2").arg(key, QSettings().value(key).toString()));
    });
    m_settings.setValue(Settings::activeMLXLocalModelID, QStringLiteral("a"));
    m_settings.setValue(Settings::activeMLXLocalModelID, QStringLiteral("a"));
    m_settings.setValue(Settings::activeMLXLocalModelID, QStringLiteral("b"));
    m_settings.remove(Settings::activeMLXLocalModelID);
    m_settings.remove(Settings::activeMLXLocalModelID);
    EXPECT_EQ(announced, QStringList({QStringLiteral("activeMLXLocalModelID=a"),
                                      QStringLiteral("activeMLXLocalModelID=b"),
                                      QStringLiteral("activeMLXLocalModelID=")}));
    EXPECT_FALSE(m_settings.contains(Settings::activeMLXLocalModelID.name));
}

TEST_F(UserSettingsTest, AFailedSaveNamesTheSettingsFile)
{
    const QString file = m_settings.fileName();
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file));
    const auto cleanUp = qScopeGuard([&] { QDir(file).removeRecursively(); });

    const std::optional<FileError> error =
        m_settings.setValue(Settings::fileListViewMode, QStringLiteral("list"));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, FileErrorCode::notSaved);
    EXPECT_EQ(error->path, file);
    EXPECT_TRUE(fileErrorMessage(*error).contains(file));
}

// A file the settings cannot read would read as no settings and be replaced by the first write;
// it is moved aside whole instead, under a name not yet taken, and the settings start afresh.
TEST_F(UserSettingsTest, AnUnreadableFileIsMovedAsideBeforeAnythingIsWritten)
{
    const QString file = m_settings.fileName();
    const QString aside = file + QStringLiteral(".unreadable");
    const QByteArray notIni("\x89PNG\r\n\x1a\n[broken\nno equals sign\n");
    const auto writeFile = [](const QString &path, const QByteArray &bytes) {
        QFile out(path);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    };
    const auto readFile = [](const QString &path) {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("(unreadable)");
    };
    const auto cleanUp = qScopeGuard([&] {
        for (const QString &path : {file, aside, aside + QStringLiteral(".2")}) {
            QDir(path).removeRecursively();
            QFile::remove(path);
        }
    });

    // Missing, or readable: nothing happens.
    QFile::remove(file);
    EXPECT_EQ(m_settings.setAsideUnreadableFile(), std::nullopt);
    ASSERT_FALSE(m_settings.setValue(Settings::fileListViewMode, QStringLiteral("list")).has_value());
    EXPECT_EQ(m_settings.setAsideUnreadableFile(), std::nullopt);
    EXPECT_TRUE(QFile::exists(file));

    // Not in the settings format.
    ASSERT_TRUE(writeFile(file, notIni));
    EXPECT_EQ(m_settings.setAsideUnreadableFile(),
              UnreadableSettingsFile({file, QStringLiteral("it is not in the settings format"), aside, {}}));
    EXPECT_EQ(readFile(aside), notIni);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(m_settings.value(Settings::fileListViewMode), QStringLiteral("table")) << "afresh";
    ASSERT_FALSE(m_settings.setValue(Settings::fileListViewMode, QStringLiteral("list")).has_value());
    EXPECT_EQ(Settings().value(Settings::fileListViewMode), QStringLiteral("list"));
    EXPECT_EQ(readFile(aside), notIni) << "the write went to a new file";

    // A folder, with the first name aside already taken.
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/inside")));
    EXPECT_EQ(
        m_settings.setAsideUnreadableFile(),
        UnreadableSettingsFile({file, QStringLiteral("it is a folder"), aside + QStringLiteral(".2"), {}}));
    EXPECT_TRUE(QFileInfo(aside + QStringLiteral(".2/inside")).isDir());
    EXPECT_EQ(readFile(aside), notIni);
    EXPECT_FALSE(m_settings.setValue(Settings::fileListViewMode, QStringLiteral("list")).has_value());
}

} // namespace
