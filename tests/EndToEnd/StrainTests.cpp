#include "ShellTestSupport.h"
#include "StrainSupport.h"
#include "TestEnvironment.h"

#include "DossioApp.h"
#include "OnboardingFlag.h"

#include "MainWindow/ContentView.h"
#include "MainWindow/DocumentTableView.h"
#include "MainWindow/FileListView.h"
#include "MainWindow/MainWindowToolbar.h"
#include "MainWindow/RenameAllProgressButton.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <unistd.h>

#include <cstdio>

namespace {

using DossioTest::EventLoopProbe;
using DossioTest::ScreenShots;

// What the user should see happen to one file of the batch.
enum class Outcome { renamed, failsAndStaysPut };

struct PlannedFile
{
    QString name;
    QByteArray content;
    Outcome outcome;
    bool withoutReadPermission = false;
};

QByteArray sampleContent(const QString &resourceName)
{
    QFile file(QStringLiteral(":/SampleInvoices/%1.pdf").arg(resourceName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A name of exactly `bytes` bytes in UTF-8, with two-byte letters in it.
QString nameOfUTF8Length(int bytes)
{
    QString name = QStringLiteral("Rechnung für Überweisung ");
    const QString extension = QStringLiteral(".pdf");
    while ((name + extension).toUtf8().size() + 2 <= bytes)
        name += QStringLiteral("é");
    while ((name + extension).toUtf8().size() < bytes)
        name += QLatin1Char('x');
    return name + extension;
}

// Two hundred files as they pile up in a real downloads folder: copies of the shipped samples
// under awkward names (mostly the two with a text layer, which read fastest, and a few scans),
// damaged PDFs, empty files, one file nobody may read and one name near the file system's limit.
QList<PlannedFile> plannedFiles(bool runsAsRoot)
{
    const QByteArray textInvoice = sampleContent(QStringLiteral("Document 0007"));
    const QByteArray textInvoiceEUR = sampleContent(QStringLiteral("Untitled Scan 0012"));
    const QByteArray scan = sampleContent(QStringLiteral("Scanned Document 0003"));
    const QByteArray scanGBP = sampleContent(QStringLiteral("My Scan 006"));

    QList<PlannedFile> files;
    const auto copy = [&](const QString &name, const QByteArray &content) {
        files.append({name, content, Outcome::renamed});
    };
    const auto damaged = [&](const QString &name, const QByteArray &content) {
        files.append({name, content, Outcome::failsAndStaysPut});
    };

    // Names that differ only in case, and in Unicode normalisation.
    copy(QStringLiteral("Invoice March.pdf"), textInvoice);
    copy(QStringLiteral("invoice march.pdf"), textInvoice);
    copy(QStringLiteral("INVOICE MARCH.pdf"), textInvoiceEUR);
    copy(QStringLiteral("Invoice March.PDF"), textInvoiceEUR);
    copy(QStringLiteral("caf\u00e9.pdf"), textInvoice);
    copy(QStringLiteral("cafe\u0301.pdf"), textInvoice);
    // Spaces, punctuation that means something in a URL or a shell, and other scripts.
    copy(QStringLiteral("  two leading spaces.pdf"), textInvoice);
    copy(QStringLiteral("trailing space .pdf"), textInvoiceEUR);
    copy(QStringLiteral("100% paid #7 ?.pdf"), textInvoice);
    copy(QStringLiteral("semi;colon, comma 'quote' \"double\".pdf"), textInvoiceEUR);
    copy(QStringLiteral("$(echo no) & `backticks`.pdf"), textInvoice);
    copy(QStringLiteral("many.dots.in.the.name.pdf"), textInvoiceEUR);
    copy(QStringLiteral("Rechnung Müller & Söhne.pdf"), textInvoiceEUR);
    copy(QStringLiteral("Straße Größe.pdf"), textInvoiceEUR);
    copy(QStringLiteral("領収書 2024年.pdf"), textInvoice);
    copy(QStringLiteral("Счёт-фактура №5.pdf"), textInvoice);
    copy(QStringLiteral("\U0001F9FE receipt.pdf"), textInvoice);
    copy(QStringLiteral("Document 0007.pdf"), textInvoice);
    copy(QStringLiteral("Untitled Scan 0012.pdf"), textInvoiceEUR);
    // A few scans, which need text recognition.
    copy(QStringLiteral("Scanned Document 0003.pdf"), scan);
    copy(QStringLiteral("scan from the printer.pdf"), scan);
    copy(QStringLiteral("My Scan 006.pdf"), scanGBP);

    // Near the limit: the name alone is 250 bytes.
    copy(nameOfUTF8Length(250), textInvoice);

    // Damaged PDFs, each a different way of not being one.
    damaged(QStringLiteral("damaged truncated.pdf"), textInvoice.left(400));
    QByteArray garbage = QByteArrayLiteral("%PDF-1.7\n");
    QRandomGenerator random(15);
    for (int i = 0; i < 4096; ++i)
        garbage.append(static_cast<char>(random.bounded(256)));
    damaged(QStringLiteral("damaged garbage after the header.pdf"), garbage);
    damaged(QStringLiteral("damaged photo saved as.pdf"), DossioTest::smallJPEG());
    damaged(QStringLiteral("damaged empty xref.pdf"),
            QByteArrayLiteral("%PDF-1.4\nxref\n0 0\ntrailer\n<< /Size 0 >>\nstartxref\n9\n%%EOF\n"));
    damaged(QStringLiteral("damaged plain text.pdf"), QByteArrayLiteral("Just a note, not a document.\n"));
    damaged(QStringLiteral("empty.pdf"), {});
    damaged(QStringLiteral("Empty Scan.pdf"), {});

    // The root user reads every file whatever its mode (the CI runs as root): there the file is
    // handled like any readable copy.
    files.append({QStringLiteral("no permission.pdf"), textInvoice,
                  runsAsRoot ? Outcome::renamed : Outcome::failsAndStaysPut, true});

    // The bulk: copies of the two text-layer samples.
    for (int i = static_cast<int>(files.size()), n = 1; i < 200; ++i, ++n)
        copy(QStringLiteral("Receipt %1.pdf").arg(n, 3, 10, QLatin1Char('0')), n % 2 ? textInvoice : textInvoiceEUR);
    return files;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush();
}

// The platform's drag and drop of files cannot be produced with QTest: the test sends the events
// the platform plugin delivers to the window during a drag from the file manager (enter, move,
// drop, carrying file URLs), and Qt routes them to the widget under the cursor that accepts drops.
bool dropFilesOnto(QWidget &window, const QList<QUrl> &urls, ScreenShots &shots, EventLoopProbe &probe)
{
    QMimeData mimeData;
    mimeData.setUrls(urls);
    QWindow *target = window.windowHandle();
    const QPoint where(window.width() / 2, window.height() / 2);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

    QDragEnterEvent enter(where, actions, &mimeData, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(where + QPoint(5, 5), actions, &mimeData, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    if (!move.isAccepted())
        return false;
    // The drop highlight is painted before its picture is taken.
    QCoreApplication::processEvents();
    shots.take(QStringLiteral("files-dragged-over"));
    probe.skipPause();

    QDropEvent drop(QPointF(where + QPoint(5, 5)), actions, &mimeData, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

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
// changes, every damaged file shows its failure, and the window never stops answering.
TEST_F(StrainTest, TwoHundredDroppedFilesAreRenamedWithoutLossWhileTheWindowKeepsAnswering)
{
    QElapsedTimer testClock;
    testClock.start();
    const bool runsAsRoot = ::geteuid() == 0;
    const QList<PlannedFile> planned = plannedFiles(runsAsRoot);
    ASSERT_EQ(planned.size(), 200);
    for (const PlannedFile &file : planned)
        ASSERT_TRUE(file.outcome == Outcome::failsAndStaysPut || !file.content.isEmpty()) << qPrintable(file.name);

    // <root>/Drop holds the batch; a file beside it and a sibling folder must stay as they are.
    const QString root = DossioTest::testRootPath() + QStringLiteral("/strain");
    const QString dropFolder = root + QStringLiteral("/Drop");
    ASSERT_TRUE(QDir().mkpath(dropFolder));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Sibling")));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/Sibling/Document 0007.pdf"), planned.first().content));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/beside the drop folder.pdf"), planned.first().content));

    QList<QUrl> urls;
    QMap<QString, int> contentCounts;
    for (const PlannedFile &file : planned) {
        const QString path = dropFolder + QLatin1Char('/') + file.name;
        ASSERT_TRUE(writeFile(path, file.content)) << qPrintable(path);
        if (file.withoutReadPermission) {
            ASSERT_TRUE(QFile::setPermissions(path, {}));
        }
        urls.append(QUrl::fromLocalFile(path));
        ++contentCounts[QString::fromLatin1(DossioTest::contentDigest(file.content))];
    }
    ASSERT_EQ(nameOfUTF8Length(250).toUtf8().size(), 250);
    ASSERT_EQ(QDir(dropFolder).entryList(QDir::Files | QDir::Hidden).size(), 200);
    const QMap<QString, QString> outsideBefore = DossioTest::folderSnapshot(root, dropFolder);

    // A returning user: onboarding done, no model installed.
    QSettings().setValue(OnboardingFlag::settingsKey, true);
    auto app = std::make_unique<DossioApp>();
    app->launch();
    ContentView &window = app->mainWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, 10000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
    DocumentStore &store = app->store();
    ScreenShots shots(QStringLiteral("strain"));
    shots.take(QStringLiteral("empty-window"));

    // The batch starts once the freshly shown window has settled: the probe has seen ten ticks
    // in a row come on time.
    EventLoopProbe probe;
    probe.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.onTimeTicksInARow() >= 10; }, 30000));
    probe.start();
    ASSERT_TRUE(dropFilesOnto(window, urls, shots, probe));

    // Processing: a few pictures on the way, until every file is listed and none is waiting.
    const auto settledCount = [&] {
        return std::count_if(store.items().cbegin(), store.items().cend(), [](const PDFRenameItem &item) {
            return !item.state.is(PDFRenameItem::ProcessingState::Kind::queued) &&
                   !item.state.is(PDFRenameItem::ProcessingState::Kind::processing);
        });
    };
    QList<qsizetype> pictureAt = {20, 100};
    const bool processed = QTest::qWaitFor([&] {
        if (!pictureAt.isEmpty() && settledCount() >= pictureAt.first()) {
            pictureAt.removeFirst();
            shots.take(QStringLiteral("processing"));
            probe.skipPause();
        }
        return store.items().size() == planned.size() && !store.isProcessing() && settledCount() == planned.size();
    }, 540000);
    const qint64 processingMilliseconds = testClock.elapsed();
    ASSERT_TRUE(processed) << store.items().size() << " listed, " << settledCount() << " done";
    // The loop comes round twice, through the repaints of the last results, before the picture.
    const auto loopCameRoundTwice = [&probe] {
        const qint64 ticks = probe.ticks();
        return QTest::qWaitFor([&] { return probe.ticks() >= ticks + 2; }, 10000);
    };
    EXPECT_TRUE(loopCameRoundTwice());
    shots.take(QStringLiteral("processed"));
    probe.skipPause();

    // "Rename All", as the toolbar titles it, counts the files it will rename.
    const qsizetype renamable = std::count_if(planned.cbegin(), planned.cend(),
                                              [](const PlannedFile &file) { return file.outcome == Outcome::renamed; });
    RenameAllProgressButton *renameAll = window.toolbar()->renameAllButton();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return renameAll->isVisible() && renameAll->isEnabled() &&
               renameAll->text() == QStringLiteral("Rename %1 Files").arg(renamable);
    }, 10000)) << qPrintable(renameAll->text());
    QTest::mouseClick(renameAll, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return std::none_of(store.items().cbegin(), store.items().cend(), [](const PDFRenameItem &item) {
            return item.state.is(PDFRenameItem::ProcessingState::Kind::ready);
        });
    }, 60000));
    // The probe keeps measuring through the repaints the renaming caused.
    EXPECT_TRUE(loopCameRoundTwice());
    probe.stop();
    std::printf("[ strain   ] largest event loop gap %lld ms; processed after %lld ms, renamed after %lld ms\n",
                static_cast<long long>(probe.largestGapMilliseconds()), static_cast<long long>(processingMilliseconds),
                static_cast<long long>(testClock.elapsed()));
    shots.take(QStringLiteral("renamed"));

    // What the user sees in the list: each row's state; damaged files show the failure.
    const auto rows = tableRows(*window.fileListView()->tableView());
    ASSERT_EQ(rows.size(), planned.size());
    for (const PlannedFile &file : planned) {
        // The table shows names trimmed.
        const auto row = rows.constFind(file.name.trimmed());
        ASSERT_NE(row, rows.cend()) << qPrintable(file.name);
        const QString expected = file.outcome == Outcome::renamed ? QStringLiteral("Renamed") : QStringLiteral("Failed");
        EXPECT_EQ(row->value(QStringLiteral("State")), expected) << qPrintable(file.name);
        EXPECT_EQ(row->value(QStringLiteral("status")), expected) << qPrintable(file.name);
    }

    // On disk: every original is renamed (its content under one new name) or where it was.
    for (const PlannedFile &file : planned) {
        if (file.withoutReadPermission)
            QFile::setPermissions(dropFolder + QLatin1Char('/') + file.name, QFile::ReadOwner | QFile::WriteOwner);
    }
    const QString dropPrefix = dropFolder + QLatin1Char('/');
    QSet<QString> currentPaths;
    for (const PDFRenameItem &item : store.items())
        currentPaths.insert(item.fileURL);
    EXPECT_EQ(currentPaths.size(), planned.size()) << "two listed documents share a file";
    for (const PlannedFile &file : planned) {
        const QString original = dropPrefix + file.name;
        const auto item = std::find_if(store.items().cbegin(), store.items().cend(),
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
    EXPECT_EQ(contentCountsAfter, contentCounts);
    EXPECT_EQ(DossioTest::folderSnapshot(root, dropFolder), outsideBefore);

    // The window answered throughout.
    EXPECT_LE(probe.largestGapMilliseconds(), 250);
    app.reset();
}

} // namespace
