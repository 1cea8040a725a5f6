#include "Documents/DocumentRenamer.h"

#include "QtGTestPrinters.h"

#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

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

        const DocumentRenamer::Outcome outcome = renamer.rename(item);
        ASSERT_EQ(moves, (QList<std::pair<QString, QString>>{{from, to}}));
        ASSERT_TRUE(outcome.failure.has_value());
        EXPECT_EQ(outcome.failure->code, c.error.code);
        EXPECT_TRUE(*outcome.failure == c.error);
        EXPECT_EQ(outcome.item.state, PDFRenameItem::ProcessingState::failed(fileErrorMessage(c.error)));
        EXPECT_EQ(outcome.item.fileURL, from);
        EXPECT_EQ(outcome.item.editableBaseName, QStringLiteral("Migros"));
    }
}

} // namespace
