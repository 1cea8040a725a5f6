/*
 * Checks that moving a file to a new name never replaces anything already there. The direct move
 * and the variant that works by linking share one signature, so both run through the same occupied
 * destinations. Each check works in a temporary folder of its own, which is deleted with its
 * contents, and distinct file contents show which file ended up where.
 */
#include "Documents/FileRenamer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// On failure, ASSERT_TRUE leaves only this helper and the calling test goes on. It also requires
// the function to return void.
void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// An unreadable file looks the same as an empty one, so the tests write contents that aren't
// empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(FileRenamer, MovesAFileToAFreeName)
{
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("scan.pdf"));
    const QString to = dir.filePath(QStringLiteral("2024-03-15 - Migros.pdf"));
    writeFile(from, "invoice");
    EXPECT_EQ(moveFileWithoutReplacing(from, to), std::nullopt);
    EXPECT_FALSE(QFile::exists(from));
    EXPECT_EQ(readFile(to), "invoice");
}

using MoveFunction = std::optional<FileError> (*)(const QString &, const QString &);

enum class Occupant { file, folder, danglingLink };

void expectOccupiedDestinationKept(MoveFunction move, Occupant occupant)
{
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("scan.pdf"));
    const QString to = dir.filePath(QStringLiteral("Name.pdf"));
    writeFile(from, "mine");
    switch (occupant) {
    case Occupant::file:
        writeFile(to, "theirs");
        break;
    case Occupant::folder:
        ASSERT_TRUE(QDir().mkdir(to));
        break;
    case Occupant::danglingLink:
        // The link's target doesn't exist, so a check that follows links would call the name free.
        // The link itself still occupies it and must be respected.
        ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(to).constData()), 0);
        break;
    }
    EXPECT_TRUE(pathIsOccupied(to));
    const auto error = move(from, to);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, FileErrorCode::nameTaken);
    EXPECT_EQ(fileErrorMessage(*error),
              QStringLiteral("\u201cscan.pdf\u201d couldn\u2019t be renamed because an item "
                             "with the name \u201cName.pdf\u201d already exists."));
    EXPECT_EQ(readFile(from), "mine");
    // Only a regular file has contents to compare; for the folder and the link, the error and the
    // untouched source are checked.
    if (occupant != Occupant::file)
        return;
    EXPECT_EQ(readFile(to), "theirs");
}

TEST(FileRenamer, NeverReplacesWhatOccupiesTheDestination)
{
    for (const MoveFunction move : {&moveFileWithoutReplacing, &moveFileByLinking}) {
        for (const Occupant occupant : {Occupant::file, Occupant::folder, Occupant::danglingLink}) {
            SCOPED_TRACE(static_cast<int>(occupant));
            expectOccupiedDestinationKept(move, occupant);
        }
    }
}

TEST(FileRenamer, TheLinkingFallbackMovesAFile)
{
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("scan.pdf"));
    const QString to = dir.filePath(QStringLiteral("Name.pdf"));
    writeFile(from, "invoice");
    EXPECT_EQ(moveFileByLinking(from, to), std::nullopt);
    EXPECT_FALSE(pathIsOccupied(from));
    EXPECT_EQ(readFile(to), "invoice");
}

TEST(FileRenamer, AVanishedSourceFailsWithADescription)
{
    QTemporaryDir dir;
    const auto error = moveFileWithoutReplacing(dir.filePath(QStringLiteral("gone.pdf")),
                                                dir.filePath(QStringLiteral("x.pdf")));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, FileErrorCode::noSuchFile);
    EXPECT_EQ(fileErrorMessage(*error),
              QStringLiteral("\u201cgone.pdf\u201d couldn\u2019t be renamed because there is no such file."));
    // A failed move must not leave an empty or partial file under the new name.
    EXPECT_FALSE(pathIsOccupied(dir.filePath(QStringLiteral("x.pdf"))));
}

} // namespace
