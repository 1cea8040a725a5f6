#include "Common/PrivateTemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Points the system temporary folder at a fresh directory for one test.
class PrivateTemporaryFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_previous = qgetenv("TMPDIR");
        ASSERT_TRUE(m_systemTemp.isValid());
        qputenv("TMPDIR", QFile::encodeName(m_systemTemp.path()));
    }
    void TearDown() override { qputenv("TMPDIR", m_previous); }

    QString expectedPath() const
    {
        return QDir::cleanPath(m_systemTemp.path()) + QStringLiteral("/dossio-%1").arg(::geteuid());
    }

    QTemporaryDir m_systemTemp;
    QByteArray m_previous;
};

mode_t modeOf(const QString &path)
{
    struct stat info = {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mode & 07777;
}

TEST_F(PrivateTemporaryFolderTest, CreatesAPrivateFolderAndReusesIt)
{
    const auto first = privateTemporaryFolder();
    ASSERT_TRUE(first.ok()) << first.errorDescription().toStdString();
    EXPECT_EQ(*first.path, expectedPath());
    EXPECT_EQ(modeOf(*first.path), 0700u);

    const auto second = privateTemporaryFolder();
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second.path, *first.path);
}

TEST_F(PrivateTemporaryFolderTest, RefusesWhatIsNotItsOwnPrivateDirectory)
{
    enum class Plant { symlinkToDirectory, regularFile, openDirectory };
    const std::pair<Plant, FileErrorCode> cases[] = {
        {Plant::symlinkToDirectory, FileErrorCode::temporaryFolderNotOwnDirectory},
        {Plant::regularFile, FileErrorCode::temporaryFolderNotOwnDirectory},
        {Plant::openDirectory, FileErrorCode::temporaryFolderOpenToOthers},
    };
    for (const auto &[plant, expectedCode] : cases) {
        QDir(expectedPath()).removeRecursively();
        QFile::remove(expectedPath());
        const QByteArray native = QFile::encodeName(expectedPath());
        QTemporaryDir elsewhere;
        switch (plant) {
        case Plant::symlinkToDirectory:
            ::chmod(QFile::encodeName(elsewhere.path()).constData(), 0700);
            ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(), native.constData()), 0);
            break;
        case Plant::regularFile: {
            QFile file(expectedPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            break;
        }
        case Plant::openDirectory:
            ASSERT_EQ(::mkdir(native.constData(), 0700), 0);
            ASSERT_EQ(::chmod(native.constData(), 0777), 0);
            break;
        }
        const auto result = privateTemporaryFolder();
        EXPECT_FALSE(result.ok()) << static_cast<int>(plant);
        ASSERT_TRUE(result.error.has_value());
        EXPECT_EQ(result.error->code, expectedCode);
        EXPECT_EQ(result.error->path, expectedPath());
        EXPECT_FALSE(result.errorDescription().isEmpty());
        EXPECT_FALSE(privateTemporarySubfolder(QStringLiteral("Dossio Sample Invoices")).ok());
    }
}

TEST_F(PrivateTemporaryFolderTest, RefusesAFolderOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing a folder's owner needs root";
    const QByteArray native = QFile::encodeName(expectedPath());
    ASSERT_EQ(::mkdir(native.constData(), 0700), 0);
    ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
    EXPECT_FALSE(privateTemporaryFolder().ok());
}

TEST_F(PrivateTemporaryFolderTest, MakesNestedSubfoldersInsideTheFolder)
{
    const auto result = privateTemporarySubfolder(QStringLiteral("Dossio Sample Invoices/ABC"));
    ASSERT_TRUE(result.ok()) << result.errorDescription().toStdString();
    EXPECT_EQ(*result.path, expectedPath() + QStringLiteral("/Dossio Sample Invoices/ABC"));
    EXPECT_TRUE(QFileInfo(*result.path).isDir());
    EXPECT_EQ(modeOf(*result.path), 0700u);

    for (const QString &bad :
         {QStringLiteral("../escape"), QStringLiteral("a/../../b"), QStringLiteral("./x")})
        EXPECT_FALSE(privateTemporarySubfolder(bad).ok()) << bad.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_systemTemp.path() + QStringLiteral("/escape")));
}

} // namespace
