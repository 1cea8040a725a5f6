#include "Common/Settings.h"

#include <QDir>
#include <QFile>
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

} // namespace
