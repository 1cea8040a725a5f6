#include "ShellTestSupport.h"
#include "StrainRun.h"
#include "TestEnvironment.h"

#include "App/DossioApp.h"

#include "MainWindow/ContentView.h"
#include "MainWindow/DocumentList/DocumentTableView.h"
#include "MainWindow/DocumentList/FileListView.h"

#include <QSet>

namespace {

using DossioTest::ScreenShots;
using DossioTest::StrainRun;
using Outcome = StrainRun::Outcome;
using PlannedFile = StrainRun::PlannedFile;

// The text of every row of the window's table, by column title, keyed by the "Original Filename"
// the user sees.
QHash<QString, QHash<QString, QString>> tableRows(QAbstractItemView &table)
{
    QAbstractItemModel *model = table.model();
    QHash<int, QString> titles;
    for (int column = 0; column < model->columnCount(); ++column)
        titles.insert(column, model->headerData(column, Qt::Horizontal).toString());
    QHash<QString, QHash<QString, QString>> rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        QHash<QString, QString> cells;
        for (auto it = titles.cbegin(); it != titles.cend(); ++it) {
            // The status column has no title and shows an icon; its text is what a screen reader says.
            const QModelIndex index = model->index(row, it.key());
            if (it.value().isEmpty())
                cells.insert(QStringLiteral("status"), index.data(Qt::AccessibleTextRole).toString());
            else
                cells.insert(it.value(), index.data(Qt::DisplayRole).toString());
        }
        rows.insert(cells.value(QStringLiteral("Original Filename")), cells);
    }
    return rows;
}

using StrainTest = DossioTest::ShellTest;

// Two hundred awkward files dropped at once on the main window of a returning user without a
// model, then "Rename All": nothing is lost or overwritten, no file outside the drop folder
// changes, and every damaged file shows its failure. How long the window's event loop waits
// meanwhile is measured by the strain benchmark (bench/strain).
TEST_F(StrainTest, TwoHundredDroppedFilesAreRenamedWithoutLoss)
{
    StrainRun strain(DossioTest::testRootPath() + QStringLiteral("/strain"));
    const QList<PlannedFile> &planned = strain.planned();
    ASSERT_EQ(planned.size(), 200);
    for (const PlannedFile &file : planned)
        ASSERT_TRUE(file.outcome == Outcome::failsAndStaysPut || !file.content.isEmpty())
            << qPrintable(file.name);
    ASSERT_EQ(StrainRun::nameOfUTF8Length(250).toUtf8().size(), 250);
    const QStringList unprepared = strain.prepare();
    ASSERT_TRUE(unprepared.isEmpty()) << qPrintable(unprepared.join(u'\n'));
    const QString dropFolder = strain.dropFolder();
    ASSERT_EQ(QDir(dropFolder).entryList(QDir::Files | QDir::Hidden).size(), 200);

    const std::unique_ptr<DossioApp> app = StrainRun::launchReturningUsersApp(applicationAnalytics());
    ScreenShots shots(QStringLiteral("strain"));
    const StrainRun::Report report = strain.run(*app, shots);
    for (const QString &failure : report.failures)
        ADD_FAILURE() << qPrintable(failure);
    ASSERT_TRUE(report.completed);
    DocumentStore &store = app->store();
    ContentView &window = app->mainWindow();

    // What the user sees in the list: each row's state; damaged files show the failure.
    const auto rows = tableRows(*window.fileListView()->tableView());
    ASSERT_EQ(rows.size(), planned.size());
    for (const PlannedFile &file : planned) {
        // The table shows names trimmed.
        const auto row = rows.constFind(file.name.trimmed());
        ASSERT_NE(row, rows.cend()) << qPrintable(file.name);
        const QString expected =
            file.outcome == Outcome::renamed ? QStringLiteral("Renamed") : QStringLiteral("Failed");
        EXPECT_EQ(row->value(QStringLiteral("State")), expected) << qPrintable(file.name);
        EXPECT_EQ(row->value(QStringLiteral("status")), expected) << qPrintable(file.name);
    }

    // On disk: every original is renamed (its content under one new name) or where it was.
    for (const PlannedFile &file : planned) {
        if (file.withoutReadPermission)
            QFile::setPermissions(dropFolder + QLatin1Char('/') + file.name,
                                  QFile::ReadOwner | QFile::WriteOwner);
    }
    const QString dropPrefix = dropFolder + QLatin1Char('/');
    QSet<QString> currentPaths;
    for (const PDFRenameItem &item : store.items())
        currentPaths.insert(item.fileURL);
    EXPECT_EQ(currentPaths.size(), planned.size()) << "two listed documents share a file";
    for (const PlannedFile &file : planned) {
        const QString original = dropPrefix + file.name;
        const auto item =
            std::find_if(store.items().cbegin(), store.items().cend(),
                         [&](const PDFRenameItem &listed) { return listed.originalURL == original; });
        ASSERT_NE(item, store.items().cend()) << qPrintable(file.name);
        EXPECT_EQ(QFileInfo(item->fileURL).absolutePath(), dropFolder) << qPrintable(item->fileURL);
        EXPECT_EQ(DossioTest::fileDigest(item->fileURL), DossioTest::contentDigest(file.content))
            << qPrintable(file.name) << " -> " << qPrintable(item->fileURL);
        if (file.outcome == Outcome::renamed) {
            EXPECT_NE(item->fileURL, original) << qPrintable(file.name);
            EXPECT_TRUE(!QFileInfo::exists(original) || currentPaths.contains(original))
                << qPrintable(file.name) << " left a copy behind";
        } else {
            EXPECT_EQ(item->fileURL, original);
        }
    }
    // Nothing lost, nothing doubled, nothing overwritten: the folder holds the same contents.
    QSet<QString> listing;
    QMap<QString, int> contentCountsAfter;
    for (const QString &name : QDir(dropFolder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        listing.insert(dropPrefix + name);
        ++contentCountsAfter[QString::fromLatin1(DossioTest::fileDigest(dropPrefix + name))];
    }
    EXPECT_EQ(listing, currentPaths);
    EXPECT_EQ(contentCountsAfter, strain.contentCounts());
    EXPECT_EQ(DossioTest::folderSnapshot(strain.root(), dropFolder), strain.outsideBefore());
}

} // namespace
