#include "DocumentStoreFixture.h"
#include "HeldByteComparison.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <utility>

namespace {

using DossioTest::DocumentStoreTest;
using DossioTest::suggestionFor;
using Kind = PDFRenameItem::ProcessingState::Kind;

class DocumentStoreRenameTest : public DocumentStoreTest
{
protected:
    void SetUp() override
    {
        DocumentStoreTest::SetUp();
        // Names made of the vendor alone, so tests choose them through the merchant.
        m_store->setTemplateParts({FilenameTemplatePart::token(FilenameTemplateToken::vendor)});
    }

    // Adds the files, each processed to the given merchant.
    void addNamed(const QList<std::pair<QString, QString>> &fileAndMerchant)
    {
        QStringList paths;
        QHash<QString, QString> merchants;
        for (const auto &[file, merchant] : fileAndMerchant) {
            paths.append(makeFile(file, file.toUtf8()));
            merchants.insert(paths.last(), merchant);
        }
        addProcessed(paths,
                     [merchants](const QString &path) { return suggestionFor(merchants.value(path)); });
    }

    QString contents(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QString fileName(int position) const { return QFileInfo(item(position).fileURL).fileName(); }

    // A store, over the same settings, whose renames compare bytes through `comparison`.
    void compareThrough(const DossioTest::HeldByteComparison &comparison)
    {
        DocumentStore::Collaborators with = collaborators();
        with.compareBytes = comparison.compare();
        m_store = std::make_unique<DocumentStore>(m_settings, m_service, std::move(with));
    }

    qsizetype renameEvents() const
    {
        return m_analytics->eventsNamed(QStringLiteral("rename_all_completed")).size() +
               m_analytics->eventsNamed(QStringLiteral("rename_single_completed")).size();
    }
};

TEST_F(DocumentStoreRenameTest, CollidingNamesGetNumberSuffixes)
{
    makeFile(QStringLiteral("Taken.pdf"));
    makeFile(QStringLiteral("Taken 2.pdf"));
    makeFile(QStringLiteral("Taken 3.pdf"));
    addNamed({{QStringLiteral("a.pdf"), QStringLiteral("Migros")},
              {QStringLiteral("b.pdf"), QStringLiteral("Migros")},
              {QStringLiteral("c.pdf"), QStringLiteral("Taken")},
              {QStringLiteral("photo.JPG"), QStringLiteral("Coop: May")}});
    m_store->renameAll();

    EXPECT_EQ(fileName(0), QStringLiteral("Migros.pdf"));
    EXPECT_EQ(fileName(1), QStringLiteral("Migros 2.pdf"));
    EXPECT_EQ(fileName(2), QStringLiteral("Taken 4.pdf"));
    EXPECT_EQ(fileName(3), QStringLiteral("Coop May.JPG"));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(stateOf(i), Kind::renamed);
        EXPECT_TRUE(QFile::exists(item(i).fileURL));
    }
    EXPECT_EQ(contents(item(0).fileURL), QStringLiteral("a.pdf"));
    EXPECT_EQ(contents(item(1).fileURL), QStringLiteral("b.pdf"));
    EXPECT_EQ(item(1).editableBaseName, QStringLiteral("Migros 2"));
    EXPECT_EQ(item(1).suggestedBaseName, QStringLiteral("Migros 2"));
    EXPECT_EQ(contents(m_dir.filePath(QStringLiteral("Taken.pdf"))), QStringLiteral("%PDF-1.4"));

    const auto events = m_analytics->eventsNamed(QStringLiteral("rename_all_completed"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].properties.value(QStringLiteral("renamed_count")).toInt(), 4);
    EXPECT_EQ(events[0].properties.value(QStringLiteral("failed_count")).toInt(), 0);
    EXPECT_EQ(events[0].properties.value(QStringLiteral("total_count")).toInt(), 4);
    EXPECT_EQ(m_store->selectedItemID(), item(0).id);
}

// Rename All remembers which numbers of a name are settled, but a number freed during the batch
// (a listed file that moves away from it) is still the first free one for the next document.
TEST_F(DocumentStoreRenameTest, ManyDocumentsWantingOneNameTakeTheFirstFreeNumberInListOrder)
{
    makeFile(QStringLiteral("Migros 7.pdf"));
    addNamed({{QStringLiteral("a.pdf"), QStringLiteral("Migros")},
              {QStringLiteral("b.pdf"), QStringLiteral("Migros")},
              {QStringLiteral("c.pdf"), QStringLiteral("Migros")},
              {QStringLiteral("Migros 3.pdf"), QStringLiteral("Coop")},
              {QStringLiteral("d.pdf"), QStringLiteral("Migros")},
              {QStringLiteral("e.pdf"), QStringLiteral("Migros")},
              {QStringLiteral("f.pdf"), QStringLiteral("Migros")},
              {QStringLiteral("g.pdf"), QStringLiteral("Migros")},
              {QStringLiteral("h.pdf"), QStringLiteral("Migros")}});
    m_store->renameAll();

    const QStringList expected = {
        QStringLiteral("Migros.pdf"),   QStringLiteral("Migros 2.pdf"), QStringLiteral("Migros 4.pdf"),
        QStringLiteral("Coop.pdf"),     QStringLiteral("Migros 3.pdf"), QStringLiteral("Migros 5.pdf"),
        QStringLiteral("Migros 6.pdf"), QStringLiteral("Migros 8.pdf"), QStringLiteral("Migros 9.pdf"),
    };
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(stateOf(i), Kind::renamed) << i;
        EXPECT_EQ(fileName(i), expected[i]) << i;
    }
    EXPECT_EQ(contents(item(4).fileURL), QStringLiteral("d.pdf"));
    EXPECT_EQ(contents(m_dir.filePath(QStringLiteral("Migros 7.pdf"))), QStringLiteral("%PDF-1.4"));
}

TEST_F(DocumentStoreRenameTest, ANameTooLongForTheFileSystemIsCutToFitWithItsSuffix)
{
    // 400 digits would give a 404-byte name, which the file system refuses.
    const QString digits(400, QLatin1Char('7'));
    makeFile(QString(251, QLatin1Char('7')) + QStringLiteral(".pdf"));
    addNamed({{QStringLiteral("a.pdf"), digits}, {QStringLiteral("b.pdf"), QStringLiteral("\u202Efdp.exe")}});
    m_store->renameAll();

    ASSERT_EQ(stateOf(0), Kind::renamed)
        << m_store->lastError().value_or(DocumentStoreError{}).message.toStdString();
    EXPECT_EQ(fileName(0), QString(249, QLatin1Char('7')) + QStringLiteral(" 2.pdf"));
    EXPECT_EQ(contents(item(0).fileURL), QStringLiteral("a.pdf"));
    EXPECT_EQ(item(0).editableBaseName, QString(249, QLatin1Char('7')) + QStringLiteral(" 2"));
    ASSERT_EQ(stateOf(1), Kind::renamed);
    EXPECT_EQ(fileName(1), QStringLiteral("fdp.exe.pdf"));
}

TEST_F(DocumentStoreRenameTest, AFileThatAlreadyBearsItsNameIsMarkedRenamedWithoutAMove)
{
    addNamed({{QStringLiteral("Migros.pdf"), QStringLiteral("Migros")}});
    const QString before = item(0).fileURL;
    m_store->renameSingleItem(item(0).id);
    EXPECT_EQ(stateOf(0), Kind::renamed);
    EXPECT_EQ(item(0).fileURL, before);
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("Migros 2.pdf"))));
    const auto events = m_analytics->eventsNamed(QStringLiteral("rename_single_completed"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].properties.value(QStringLiteral("renamed_count")).toInt(), 1);
    EXPECT_EQ(events[0].properties.value(QStringLiteral("file_kind")).toString(), QStringLiteral("pdf"));
}

TEST_F(DocumentStoreRenameTest, ABlankNameIsSkippedAloneButBecomesUntitledInRenameAll)
{
    addNamed({{QStringLiteral("a.pdf"), QStringLiteral("Migros")}});
    m_store->setEditableBaseName(item(0).id, QStringLiteral("  \n"));
    EXPECT_FALSE(m_store->canRenameAll());

    m_store->renameSingleItem(item(0).id);
    EXPECT_EQ(stateOf(0), Kind::ready);
    EXPECT_FALSE(m_store->lastError().has_value());
    EXPECT_TRUE(m_analytics->eventsNamed(QStringLiteral("rename_single_completed")).isEmpty());

    m_store->renameAll();
    EXPECT_EQ(fileName(0), QStringLiteral("Untitled.pdf"));
}

TEST_F(DocumentStoreRenameTest, AVanishedFileFailsWhileTheOthersAreRenamed)
{
    addNamed({{QStringLiteral("a.pdf"), QStringLiteral("First")},
              {QStringLiteral("b.pdf"), QStringLiteral("Second")},
              {QStringLiteral("c.pdf"), QStringLiteral("Third")}});
    ASSERT_TRUE(QFile::remove(item(1).fileURL));
    const QString oldPath = item(1).fileURL;
    QSignalSpy announced(m_store.get(), &DocumentStore::errorOccurred);
    m_store->renameAll();
    EXPECT_TRUE(announced.isEmpty()) << "the item shows its own failure";

    EXPECT_EQ(stateOf(0), Kind::renamed);
    EXPECT_EQ(stateOf(2), Kind::renamed);
    ASSERT_EQ(stateOf(1), Kind::failed);
    const QString message = item(1).state.failureMessage();
    EXPECT_TRUE(message.contains(QStringLiteral("b.pdf"))) << message.toStdString();
    EXPECT_EQ(m_store->lastError().value_or(DocumentStoreError{}).message, message);
    EXPECT_EQ(item(1).fileURL, oldPath);
    EXPECT_EQ(item(1).editableBaseName, QStringLiteral("Second"));
    const auto events = m_analytics->eventsNamed(QStringLiteral("rename_all_completed"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].properties.value(QStringLiteral("renamed_count")).toInt(), 2);
    EXPECT_EQ(events[0].properties.value(QStringLiteral("failed_count")).toInt(), 1);
}

TEST_F(DocumentStoreRenameTest, AFileThatAppearsAtTheDestinationAfterTheCheckIsNeverReplaced)
{
    addNamed({{QStringLiteral("scan.pdf"), QStringLiteral("Migros")}});
    QString plantedAt;
    m_beforeMove = [&](const QString &, const QString &to) {
        plantedAt = to;
        QFile file(to);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("someone else's file");
    };
    m_store->renameSingleItem(item(0).id);

    EXPECT_EQ(plantedAt, m_dir.filePath(QStringLiteral("Migros.pdf")));
    ASSERT_EQ(stateOf(0), Kind::failed);
    EXPECT_TRUE(item(0).state.failureMessage().contains(QStringLiteral("already exists")));
    EXPECT_EQ(m_store->lastError().value_or(DocumentStoreError{}),
              DocumentStoreError(
                  {QStringLiteral("Couldn\u2019t Rename the File"), item(0).state.failureMessage()}));
    EXPECT_EQ(contents(plantedAt), QStringLiteral("someone else's file"));
    EXPECT_EQ(contents(item(0).fileURL), QStringLiteral("scan.pdf"));
    const auto events = m_analytics->eventsNamed(QStringLiteral("rename_single_completed"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].properties.value(QStringLiteral("failed_count")).toInt(), 1);
}

// Between a file's reading and its rename, what happened to it decides: a file that holds the bytes
// that were read is renamed, however it was touched meanwhile (a new mode, a hard link, the same
// bytes copied into place, as sync and backup tools do); one whose bytes changed, or that was
// replaced by another file, is not renamed with the fields read from what was there before: it is
// read again (the user's corrections stay), and the next rename uses the new reading.
TEST_F(DocumentStoreRenameTest, AFileIsHeldBackOnlyWhenItsBytesChangedSinceItWasRead)
{
    const QByteArray readBytes("%PDF-1.4 receipt");
    const auto nanoseconds = [](const timespec &time) {
        return time.tv_sec * 1'000'000'000LL + time.tv_nsec;
    };
    const auto status = [](const QString &path) {
        struct stat info = {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        return info;
    };
    const auto setModificationTime = [](const QString &path, const timespec &time) {
        const timespec times[2] = {{0, UTIME_OMIT}, time};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    };
    // File times come from a clock that ticks coarsely: repeats the change until the change time
    // moves, so that the identity surely differs from the one that was read.
    const auto untilTheChangeTimeMoves = [&](const QString &path, const std::function<void()> &change) {
        const struct stat before = status(path);
        ASSERT_TRUE(DossioTest::waitUntil([&] {
            change();
            return nanoseconds(status(path).st_ctim) != nanoseconds(before.st_ctim);
        }));
    };
    // `bytes`, of the read size, written to a new file that is moved over the path with the
    // modification time put back.
    const auto moveIntoPlace = [&](const QString &path, const QByteArray &bytes) {
        const QString other = QFileInfo(path).path() + QStringLiteral("/receipt.tmp");
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), readBytes.size());
        file.close();
        setModificationTime(other, status(path).st_mtim);
        ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    };
    const auto chmodOnly = [&](const QString &path) {
        untilTheChangeTimeMoves(path, [&] {
            const mode_t mode = status(path).st_mode & 07777;
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode == 0600 ? 0640 : 0600), 0);
        });
    };
    const auto linkAdded = [&](const QString &path) {
        int n = 0;
        untilTheChangeTimeMoves(
            path,
            [&] {
                const QByteArray link =
                    QFile::encodeName(path + QStringLiteral(".link") + QString::number(++n));
                ASSERT_EQ(::link(QFile::encodeName(path).constData(), link.constData()), 0);
            });
    };
    const auto sameBytesCopiedIntoPlace = [&](const QString &path) { moveIntoPlace(path, readBytes); };
    const auto modificationTimeOnly = [&](const QString &path) {
        timespec time = status(path).st_mtim;
        time.tv_sec -= 3600;
        setModificationTime(path, time);
    };
    // Other bytes of the same size written into the same inode, and the modification time put
    // back, as copy tools that keep times leave it.
    const auto rewrittenInPlace = [&](const QString &path) {
        const struct stat before = status(path);
        untilTheChangeTimeMoves(
            path,
            [&] {
                QFile file(path);
                EXPECT_TRUE(file.open(QIODevice::ReadWrite));
                EXPECT_EQ(file.write("%PDF-1.7 invoice"), before.st_size);
                file.close();
                setModificationTime(path, before.st_mtim);
            });
        const struct stat after = status(path);
        ASSERT_EQ(after.st_ino, before.st_ino);
        ASSERT_EQ(after.st_size, before.st_size);
        ASSERT_EQ(nanoseconds(after.st_mtim), nanoseconds(before.st_mtim));
    };
    const auto replacedByAnotherFile = [&](const QString &path) { moveIntoPlace(path, "%PDF-1.5 another"); };
    const auto grown = [&](const QString &path) {
        const timespec time = status(path).st_mtim;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(" and more");
        file.close();
        setModificationTime(path, time);
    };
    // Never opened: its size alone tells it is not what was read.
    const auto pipeSwappedIn = [&](const QString &path) {
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    };
    // Nothing changes, but the clock of file times moves on, so that the rename's own move surely
    // gives the file another change time.
    const auto clockTicked = [&](const QString &path) {
        const qint64 changed = nanoseconds(status(path).st_ctim);
        const QString probe = m_dir.filePath(QStringLiteral("clock.probe"));
        ASSERT_TRUE(DossioTest::waitUntil([&] {
            QFile::remove(probe);
            makeFile(QStringLiteral("clock.probe"));
            return nanoseconds(status(probe).st_ctim) > changed;
        }));
    };
    // Another mode for a file whose change time then surely moved, without an event loop (it runs
    // where the comparison runs).
    const auto modeToggled = [&](const QString &path) {
        const struct stat before = status(path);
        for (mode_t mode = 0640; nanoseconds(status(path).st_ctim) == nanoseconds(before.st_ctim);
             mode = mode == 0640 ? 0600 : 0640)
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    };
    // What the comparison of the next command does first: a case's change of another file while
    // the bytes of the first are compared.
    auto duringComparison = std::make_shared<std::function<void()>>();
    {
        DocumentStore::Collaborators with = collaborators();
        with.compareBytes = [duringComparison](const QList<DocumentRenamer::BytesToCompare> &files,
                                               std::stop_token stop) {
            if (const std::function<void()> change = std::exchange(*duringComparison, {}))
                change();
            return DocumentRenamer::compareBytesNow(files, std::move(stop));
        };
        m_store = std::make_unique<DocumentStore>(m_settings, m_service, std::move(with));
    }
    struct Case
    {
        const char *name;
        // Changes what the path names after it was read; empty: nothing changes.
        std::function<void(const QString &path)> change;
        bool single;
        bool readAgain;
        // Only the bytes can tell, so they are compared off the main thread, after the call.
        bool comparesBytes;
        // Another name (a hard link) of the file, in the case's folder, listed after it: the move
        // of the first name changes the state the second shares, which is no change of its bytes.
        // Renamed alone, the second name is renamed on its own afterwards.
        const char *link = nullptr;
        // Another file, unchanged when the command is given, listed after it and given another
        // mode while the first one's bytes are compared: no comparison made before that answers
        // for it, and its bytes are still the ones read.
        const char *touchedWhileCompared = nullptr;
    };
    const QList<Case> cases = {
        {"unchanged", {}, false, false, false},
        {"unchanged, renamed alone", {}, true, false, false},
        {"another mode", chmodOnly, false, false, true},
        {"another mode, renamed alone", chmodOnly, true, false, true},
        {"a hard link added", linkAdded, false, false, true},
        {"the same bytes copied into place (another inode)", sameBytesCopiedIntoPlace, false, false, true},
        {"another modification time", modificationTimeOnly, false, false, true},
        {"rewritten in place with its size and modification time kept", rewrittenInPlace, false, true, true},
        {"rewritten in place, renamed alone", rewrittenInPlace, true, true, true},
        {"replaced by another file of the same size", replacedByAnotherFile, false, true, true},
        {"grown, its modification time kept", grown, false, true, false},
        {"a named pipe swapped in", pipeSwappedIn, false, true, false},
        {"a hard link listed too, in the same folder", clockTicked, false, false, false, "copy.pdf"},
        {"a hard link listed too, in another folder", clockTicked, false, false, false, "other/receipt.pdf"},
        {"a hard link listed too, another mode", chmodOnly, false, false, true, "other/receipt.pdf"},
        {"a hard link listed too, renamed alone", clockTicked, true, false, false, "copy.pdf"},
        {"another file given another mode while its bytes are compared", chmodOnly, false, false, true,
         nullptr, "later.pdf"},
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        m_store->clearList();
        const QString folder = QString::number(i);
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(folder));
        const QString path = makeFile(folder + QStringLiteral("/receipt.pdf"), readBytes);
        QStringList listed = {path};
        if (c.link) {
            listed.append(m_dir.filePath(folder + QLatin1Char('/') + QLatin1String(c.link)));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(listed.last()).path()));
            ASSERT_EQ(
                ::link(QFile::encodeName(path).constData(), QFile::encodeName(listed.last()).constData()), 0);
        }
        if (c.touchedWhileCompared) {
            listed.append(makeFile(folder + QLatin1Char('/') + QLatin1String(c.touchedWhileCompared),
                                   "%PDF-1.4 another receipt"));
            *duringComparison = [&modeToggled, later = listed.last()] { modeToggled(later); };
        }
        addProcessed(listed, [](const QString &) { return suggestionFor(QStringLiteral("First")); });
        ASSERT_EQ(stateOf(0), Kind::ready);
        m_store->updateField(item(0).id, RenameFieldKey::date(), QStringLiteral("2025-01-31"));
        if (c.change)
            c.change(path);

        m_service->setImmediate([](const QString &) { return suggestionFor(QStringLiteral("Second")); });
        QSignalSpy announced(m_store.get(), &DocumentStore::errorOccurred);
        const QString event =
            c.single ? QStringLiteral("rename_single_completed") : QStringLiteral("rename_all_completed");
        const qsizetype eventsBefore = m_analytics->eventsNamed(event).size();
        if (c.single)
            m_store->renameSingleItem(item(0).id);
        else
            m_store->renameAll();
        EXPECT_EQ(stateOf(0) == Kind::ready, c.comparesBytes) << "the bytes are compared after the call";
        ASSERT_TRUE(
            DossioTest::waitUntil([&] { return m_analytics->eventsNamed(event).size() > eventsBefore; }));
        const auto events = m_analytics->eventsNamed(event);
        const auto count = [&](const char *name) {
            return events.last().properties.value(QLatin1String(name)).toInt();
        };
        if (!c.readAgain) {
            EXPECT_EQ(stateOf(0), Kind::renamed);
            EXPECT_EQ(fileName(0), QStringLiteral("First.pdf"));
            EXPECT_EQ(contents(item(0).fileURL), QString::fromUtf8(readBytes));
            EXPECT_EQ(count("renamed_count"), (c.link || c.touchedWhileCompared) && !c.single ? 2 : 1);
            if (c.touchedWhileCompared) {
                EXPECT_FALSE(*duringComparison) << "touched while the first was compared";
                EXPECT_EQ(stateOf(1), Kind::renamed);
                EXPECT_EQ(fileName(1), QStringLiteral("First 2.pdf"));
            }
            if (c.link) {
                if (c.single) {
                    m_store->renameSingleItem(item(1).id);
                    EXPECT_EQ(stateOf(1), Kind::renamed) << "within the call: the state it shares is known";
                }
                EXPECT_EQ(stateOf(1), Kind::renamed);
                EXPECT_EQ(QFileInfo(item(1).fileURL).path(), QFileInfo(listed.last()).path());
                EXPECT_EQ(fileName(1), QFileInfo(listed.last()).path() == QFileInfo(path).path()
                                           ? QStringLiteral("First 2.pdf")
                                           : QStringLiteral("First.pdf"));
                EXPECT_EQ(contents(item(1).fileURL), QString::fromUtf8(readBytes));
            }
            EXPECT_TRUE(announced.isEmpty());
            m_service->setImmediate({});
            continue;
        }
        EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("receipt.pdf"));
        EXPECT_TRUE(QFileInfo::exists(path)) << "renamed with the fields of the file read before";
        EXPECT_EQ(item(0).fileURL, path);
        EXPECT_NE(stateOf(0), Kind::renamed);
        const DocumentStoreError notice{
            QStringLiteral("Couldn\u2019t Rename the File"),
            QStringLiteral("\u201creceipt.pdf\u201d couldn\u2019t be renamed because it "
                           "changed since it was read. It is being read again.")};
        ASSERT_EQ(announced.size(), 1);
        EXPECT_EQ(announced[0][0].value<DocumentStoreError>(), notice);
        EXPECT_EQ(m_store->lastError(), notice);
        EXPECT_EQ(count("renamed_count"), 0);
        EXPECT_EQ(count("failed_count"), 1);
        if (QFileInfo(path).isFile()) {
            ASSERT_TRUE(DossioTest::waitUntil([&] { return !m_store->isProcessing(); }));
            EXPECT_EQ(stateOf(0), Kind::ready);
            EXPECT_EQ(item(0).extractedFields.value_or(RenameFields{}).merchant, QStringLiteral("Second"));
            EXPECT_EQ(item(0).extractedFields.value_or(RenameFields{}).date, QStringLiteral("2025-01-31"))
                << "the user's correction";
            m_store->renameAll();
            EXPECT_EQ(stateOf(0), Kind::renamed);
            EXPECT_EQ(fileName(0), QStringLiteral("Second.pdf"));
        }
        m_service->setImmediate({});
    }
}

// A file that kept changing while it was read failed for nothing wrong with its bytes: a rename
// command reads it again, as it does a file that changed since it was read, and names it; then it
// is renamed with what it holds. A file whose bytes failed is left as it is.
TEST_F(DocumentStoreRenameTest, AFileThatKeptChangingWhileItWasReadIsReadAgainByTheNextRename)
{
    const QString changing = makeFile(QStringLiteral("changing.pdf"));
    const QString broken = makeFile(QStringLiteral("broken.pdf"));
    const QString keptChanging = QStringLiteral("This document kept changing while it was read.");
    const QString damaged = QStringLiteral("This document is damaged or incomplete.");
    m_service->setImmediate([&](const QString &path) {
        RenameSuggestionResult failed =
            RenameSuggestionResult::failed(path == changing ? keptChanging : damaged);
        failed.fileKeptChanging = path == changing;
        return failed;
    });
    m_store->addFiles({changing, broken});
    ASSERT_TRUE(DossioTest::waitUntil([&] { return !m_store->isProcessing(); }));
    ASSERT_EQ(stateOf(0), Kind::failed);
    ASSERT_EQ(stateOf(1), Kind::failed);
    EXPECT_EQ(item(0).state.failureMessage(), keptChanging);
    EXPECT_TRUE(m_store->canRenameAll()) << "a rename reads it again";

    m_service->setImmediate([](const QString &) { return suggestionFor(QStringLiteral("Settled")); });
    const qsizetype callsBefore = m_service->calls().size();
    QSignalSpy announced(m_store.get(), &DocumentStore::errorOccurred);
    m_store->renameAll();
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced[0][0].value<DocumentStoreError>().message,
              QStringLiteral("\u201cchanging.pdf\u201d couldn\u2019t be renamed because it changed since it "
                             "was read. It is being read again."));
    ASSERT_TRUE(DossioTest::waitUntil([&] { return !m_store->isProcessing(); }));
    ASSERT_EQ(m_service->calls().size(), callsBefore + 1);
    EXPECT_EQ(m_service->calls().constLast().filePath, changing);
    EXPECT_EQ(stateOf(0), Kind::ready);
    EXPECT_EQ(stateOf(1), Kind::failed) << "its bytes are what failed";
    EXPECT_EQ(item(1).state.failureMessage(), damaged);
    EXPECT_FALSE(item(1).state.readsAgainAtRename());

    m_store->renameAll();
    EXPECT_EQ(stateOf(0), Kind::renamed);
    EXPECT_EQ(fileName(0), QStringLiteral("Settled.pdf"));
    EXPECT_FALSE(m_store->canRenameAll());
    m_service->setImmediate({});
}

// Files of one name in several folders, all changed since they were read: each gets a line of its
// own, which says which folder it is in.
TEST_F(DocumentStoreRenameTest, TheNoticeOfChangedFilesNamesTheFolderOfANameThatRepeats)
{
    QStringList paths;
    for (const QString &file : {QStringLiteral("1/victim.jpg"), QStringLiteral("2/victim.jpg"),
                                QStringLiteral("3/victim.jpg"), QStringLiteral("scan.pdf")}) {
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QFileInfo(file).path()));
        paths.append(makeFile(file));
    }
    addProcessed(paths, [](const QString &) { return suggestionFor(QStringLiteral("Name")); });
    for (const QString &path : paths) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(" and more");
    }
    QSignalSpy announced(m_store.get(), &DocumentStore::errorOccurred);
    m_store->renameAll();
    ASSERT_EQ(announced.size(), 1);
    const auto error = announced[0][0].value<DocumentStoreError>();
    EXPECT_EQ(error.title, QStringLiteral("Couldn\u2019t Rename 4 Files"));
    const QString changed = QStringLiteral(
        " couldn\u2019t be renamed because it changed since it was read. It is being read again.");
    QStringList lines;
    for (const QString &folder : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")})
        lines.append(QStringLiteral("\u201cvictim.jpg\u201d in \u201c%1\u201d").arg(m_dir.filePath(folder)) +
                     changed);
    lines.append(QStringLiteral("\u201cscan.pdf\u201d") + changed);
    EXPECT_EQ(error.message.split(QLatin1Char('\n')), lines);
}

// While the bytes of a touched file are compared, which may take long, the rename is under way:
// the store says so, and a rename command meanwhile changes nothing. Then it renames every file.
TEST_F(DocumentStoreRenameTest, WhileItsBytesAreComparedARenameIsUnderWay)
{
    DossioTest::HeldByteComparison comparison;
    compareThrough(comparison);
    addNamed({{QStringLiteral("a.pdf"), QStringLiteral("First")},
              {QStringLiteral("b.pdf"), QStringLiteral("Second")}});
    ASSERT_TRUE(DossioTest::touchKeepingTheBytes(item(0).fileURL));
    QSignalSpy renaming(m_store.get(), &DocumentStore::isRenamingChanged);
    EXPECT_FALSE(m_store->isRenaming());

    m_store->renameAll();
    EXPECT_TRUE(m_store->isRenaming());
    EXPECT_EQ(renaming.size(), 1);
    ASSERT_TRUE(DossioTest::waitUntil([&] { return comparison.started() == 1; }));
    m_store->renameAll();
    m_store->renameSingleItem(item(1).id);
    ASSERT_TRUE(DossioTest::waitForQueuedWork());
    EXPECT_TRUE(m_store->isRenaming());
    EXPECT_EQ(comparison.started(), 1);
    EXPECT_EQ(stateOf(0), Kind::ready);
    EXPECT_EQ(stateOf(1), Kind::ready);
    EXPECT_TRUE(m_store->canRenameAll()) << "both are still ready";
    EXPECT_EQ(renameEvents(), 0);

    comparison.release();
    ASSERT_TRUE(DossioTest::waitUntil([&] { return !m_store->isRenaming(); }));
    EXPECT_EQ(renaming.size(), 2);
    EXPECT_EQ(fileName(0), QStringLiteral("First.pdf"));
    EXPECT_EQ(fileName(1), QStringLiteral("Second.pdf"));
    EXPECT_EQ(stateOf(0), Kind::renamed);
    EXPECT_EQ(stateOf(1), Kind::renamed);
    EXPECT_EQ(renameEvents(), 1);
}

// Quitting during a long comparison waits for nothing: the store goes at once, and the comparison,
// asked to stop, ends on its own thread with nothing renamed.
TEST_F(DocumentStoreRenameTest, AStoreGoesWithoutWaitingForAComparisonAndAsksItToStop)
{
    DossioTest::HeldByteComparison comparison;
    compareThrough(comparison);
    addNamed({{QStringLiteral("a.pdf"), QStringLiteral("First")}});
    const QString path = item(0).fileURL;
    ASSERT_TRUE(DossioTest::touchKeepingTheBytes(path));
    m_store->renameSingleItem(item(0).id);
    ASSERT_TRUE(DossioTest::waitUntil([&] { return comparison.started() == 1; }));

    m_store.reset();
    EXPECT_EQ(comparison.returned(), 0) << "the store went while the comparison ran";
    comparison.release();
    ASSERT_TRUE(DossioTest::waitUntil([&] { return comparison.returned() == 1; }));
    EXPECT_TRUE(comparison.stopAskedFor());
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(renameEvents(), 0);
}

TEST_F(DocumentStoreRenameTest, CanRenameAllNeedsAReadyItemWithAName)
{
    EXPECT_FALSE(m_store->canRenameAll());
    m_store->addFiles({makeFile(QStringLiteral("queued.pdf"))});
    EXPECT_FALSE(m_store->canRenameAll());
    m_service->releaseAll();
    ASSERT_TRUE(DossioTest::waitUntil([&] { return !m_store->isProcessing(); }));
    EXPECT_TRUE(m_store->canRenameAll());
}

TEST_F(DocumentStoreRenameTest, ARenamedPathIsForgottenAndMayBeAddedAgain)
{
    addNamed({{QStringLiteral("scan.pdf"), QStringLiteral("Migros")}});
    const QString original = item(0).fileURL;
    m_store->renameAll();
    makeFile(QStringLiteral("scan.pdf"));
    m_store->addFiles({original});
    EXPECT_EQ(m_store->items().size(), 2);
}

} // namespace

namespace {

TEST_F(DocumentStoreRenameTest, PositionsOutsideTheListChangeNothing)
{
    addNamed({{QStringLiteral("a.pdf"), QStringLiteral("Migros")}});
    const PDFRenameItem before = item(0);
    QSignalSpy changed(m_store.get(), &DocumentStore::itemChanged);
    for (const int position : {-1, 1, 1000}) {
        EXPECT_FALSE(m_store->renameItem(position)) << position;
        m_store->applySuggestedBaseName(QStringLiteral("Other"), position);
    }
    EXPECT_EQ(item(0), before);
    EXPECT_EQ(m_store->items().size(), 1);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_FALSE(m_store->lastError().has_value());
    EXPECT_TRUE(QFileInfo::exists(before.fileURL));
}

} // namespace
