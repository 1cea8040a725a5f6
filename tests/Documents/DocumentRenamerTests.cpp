#include "Documents/DocumentRenamer.h"

#include "Documents/FileRenamer.h"

#include "EventLoopWait.h"
#include "QtGTestPrinters.h"

#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

namespace {

// Waits until the clock of file times has moved past the change time of `path`, so that a change
// made now surely moves it.
bool clockTickedPast(const QTemporaryDir &dir, const QString &path)
{
    const auto changed = RegularFileRead::identityOfPath(path).value_or(RegularFileRead::Identity{});
    const QString probe = dir.filePath(QStringLiteral("clock.probe"));
    return DossioTest::waitUntil([&] {
        QFile::remove(probe);
        QFile file(probe);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.close();
        const auto now = RegularFileRead::identityOfPath(probe);
        return now && now->changedNanoseconds > changed.changedNanoseconds;
    });
}

// A failed move reaches the store as the move's own FileError, code and all; the document shows
// that error's message and stays where it was.
TEST(DocumentRenamerTest, AFailedMovePassesItsFileErrorUp)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString from = dir.filePath(QStringLiteral("scan.pdf"));
    const QString to = dir.filePath(QStringLiteral("Migros.pdf"));
    struct Case
    {
        const char *name;
        FileError error;
    };
    const QList<Case> cases = {
        {"the name is taken", {FileErrorCode::nameTaken, from, to, EEXIST, {}}},
        {"the file is gone", {FileErrorCode::noSuchFile, from, to, ENOENT, {}}},
        {"the system refused", {FileErrorCode::notRenamed, from, to, EACCES, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<std::pair<QString, QString>> moves;
        const DocumentRenamer renamer([&](const QString &source, const QString &destination) {
            moves.append({source, destination});
            return std::optional<FileError>(c.error);
        });
        PDFRenameItem item = PDFRenameItem::makeNew(from, PDFRenameItem::FileKind::pdf);
        item.state = PDFRenameItem::ProcessingState::ready();
        item.editableBaseName = QStringLiteral("Migros");

        DocumentRenamer::Batch batch({item});
        const DocumentRenamer::Outcome outcome = renamer.rename(item, batch);
        ASSERT_EQ(moves, (QList<std::pair<QString, QString>>{{from, to}}));
        ASSERT_TRUE(outcome.failure.has_value());
        EXPECT_EQ(outcome.failure->code, c.error.code);
        EXPECT_TRUE(*outcome.failure == c.error);
        EXPECT_EQ(outcome.item.state, PDFRenameItem::ProcessingState::failed(fileErrorMessage(c.error)));
        EXPECT_EQ(outcome.item.fileURL, from);
        EXPECT_EQ(outcome.item.editableBaseName, QStringLiteral("Migros"));
    }
}

// The move of a rename changes the state that every name of the file shares, in its change time
// alone; the renamer tells so, for the other names that may be listed. A write that slips in just
// before the move (it moves the modification time too) is no change of the renamer's own.
TEST(DocumentRenamerTest, AMoveIsItsOwnChangeOnlyOfAFileWithOtherNamesAndOnlyInItsChangeTime)
{
    struct Case
    {
        const char *name;
        bool otherName;
        bool writeBeforeMove;
        bool ownChange;
    };
    const QList<Case> cases = {
        {"another name, the move alone", true, false, true},
        {"another name, a write of the same size just before the move", true, true, false},
        {"no other name", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString from = dir.filePath(QStringLiteral("scan.pdf"));
        {
            QFile file(from);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("%PDF-1.4");
        }
        if (c.otherName) {
            ASSERT_EQ(::link(QFile::encodeName(from).constData(),
                             QFile::encodeName(dir.filePath(QStringLiteral("copy.pdf"))).constData()),
                      0);
        }
        PDFRenameItem item = PDFRenameItem::makeNew(from, PDFRenameItem::FileKind::pdf);
        item.state = PDFRenameItem::ProcessingState::ready();
        item.editableBaseName = QStringLiteral("Migros");
        item.readFile = RegularFileRead::fingerprintOfPath(from);
        ASSERT_TRUE(item.readFile.has_value());
        ASSERT_TRUE(clockTickedPast(dir, from));

        const DocumentRenamer renamer([&](const QString &source, const QString &destination) {
            if (c.writeBeforeMove) {
                QFile file(source);
                EXPECT_TRUE(file.open(QIODevice::ReadWrite));
                file.write("%PDF-1.7");
            }
            return moveFileWithoutReplacing(source, destination);
        });
        DocumentRenamer::Batch batch({item});
        const DocumentRenamer::Outcome outcome = renamer.rename(item, batch);
        ASSERT_EQ(outcome.item.state, PDFRenameItem::ProcessingState::renamed());
        ASSERT_EQ(outcome.ownChange.has_value(), c.ownChange);
        if (!outcome.ownChange)
            continue;
        EXPECT_EQ(outcome.ownChange->before, item.readFile->identity);
        EXPECT_EQ(outcome.ownChange->after, RegularFileRead::identityOfPath(outcome.item.fileURL));
        RegularFileRead::Identity sameChangeTime = outcome.ownChange->after;
        EXPECT_NE(sameChangeTime.changedNanoseconds, item.readFile->identity.changedNanoseconds);
        sameChangeTime.changedNanoseconds = item.readFile->identity.changedNanoseconds;
        EXPECT_EQ(sameChangeTime, item.readFile->identity);
    }
}

} // namespace
