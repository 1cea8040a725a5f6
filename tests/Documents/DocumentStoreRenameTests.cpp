#include "DocumentStoreFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>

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

// A listed file that was replaced or written to between its reading and its rename is not renamed
// with the fields read from what was there before: it is read again (the user's corrections stay),
// and the next rename uses the new reading.
TEST_F(DocumentStoreRenameTest, AFileChangedSinceItWasReadIsReadAgainInsteadOfRenamed)
{
    const auto modificationTime = [](const QString &path) {
        struct stat info = {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        return info.st_mtim;
    };
    const auto setModificationTime = [](const QString &path, const timespec &time) {
        const timespec times[2] = {{0, UTIME_OMIT}, time};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    };
    // Another receipt of the same size and modification time moved into the file's place.
    const auto replaceWithAnotherFile = [&](const QString &path) {
        const QString other = QFileInfo(path).path() + QStringLiteral("/other receipt.tmp");
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("%PDF-1.5"), QFileInfo(path).size());
        file.close();
        setModificationTime(other, modificationTime(path));
        ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    };
    const auto grow = [&](const QString &path) {
        const timespec time = modificationTime(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(" and more");
        file.close();
        setModificationTime(path, time);
    };
    const auto touch = [&](const QString &path) {
        timespec time = modificationTime(path);
        time.tv_sec -= 3600;
        setModificationTime(path, time);
    };
    // Other bytes of the same size written into the same inode, and the modification time put
    // back, as copy and sync tools that keep times do: only the change time tells.
    const auto rewriteInPlace = [&](const QString &path) {
        const auto status = [&] {
            struct stat info = {};
            EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
            return info;
        };
        const auto nanoseconds = [](const timespec &time) {
            return time.tv_sec * 1'000'000'000LL + time.tv_nsec;
        };
        const struct stat before = status();
        // File times come from a clock that ticks coarsely: rewrite until the change time moves.
        ASSERT_TRUE(DossioTest::waitUntil([&] {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadWrite));
            EXPECT_EQ(file.write("%PDF-1.7"), before.st_size);
            file.close();
            setModificationTime(path, before.st_mtim);
            return nanoseconds(status().st_ctim) != nanoseconds(before.st_ctim);
        }));
        const struct stat after = status();
        ASSERT_EQ(after.st_ino, before.st_ino);
        ASSERT_EQ(after.st_size, before.st_size);
        ASSERT_EQ(nanoseconds(after.st_mtim), nanoseconds(before.st_mtim));
    };
    struct Case
    {
        const char *name;
        // Changes what the path names after it was read; empty: nothing changes.
        std::function<void(const QString &path)> change;
        bool single;
        bool readAgain;
    };
    const QList<Case> cases = {
        {"the same file", {}, false, false},
        {"the same file, renamed alone", {}, true, false},
        {"another file (another inode) under the same name", replaceWithAnotherFile, false, true},
        {"another file under the same name, renamed alone", replaceWithAnotherFile, true, true},
        {"the same inode with another size", grow, false, true},
        {"the same inode and size with another modification time", touch, true, true},
        {"rewritten in place with the same size and the modification time put back", rewriteInPlace, false,
         true},
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        m_store->clearList();
        const QString folder = QString::number(i);
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(folder));
        const QString path = makeFile(folder + QStringLiteral("/receipt.pdf"));
        addProcessed({path}, [](const QString &) { return suggestionFor(QStringLiteral("First")); });
        ASSERT_EQ(stateOf(0), Kind::ready);
        m_store->updateField(item(0).id, RenameFieldKey::date(), QStringLiteral("2025-01-31"));
        if (c.change)
            c.change(path);

        m_service->setImmediate([](const QString &) { return suggestionFor(QStringLiteral("Second")); });
        QSignalSpy announced(m_store.get(), &DocumentStore::errorOccurred);
        if (c.single)
            m_store->renameSingleItem(item(0).id);
        else
            m_store->renameAll();
        if (!c.readAgain) {
            EXPECT_EQ(stateOf(0), Kind::renamed);
            EXPECT_EQ(fileName(0), QStringLiteral("First.pdf"));
            EXPECT_TRUE(announced.isEmpty());
            m_service->setImmediate({});
            continue;
        }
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
        const QString event =
            c.single ? QStringLiteral("rename_single_completed") : QStringLiteral("rename_all_completed");
        const auto events = m_analytics->eventsNamed(event);
        EXPECT_EQ(events.value(events.size() - 1).properties.value(QStringLiteral("renamed_count")).toInt(),
                  0);
        EXPECT_EQ(events.value(events.size() - 1).properties.value(QStringLiteral("failed_count")).toInt(),
                  1);

        ASSERT_TRUE(DossioTest::waitUntil([&] { return !m_store->isProcessing(); }));
        EXPECT_EQ(stateOf(0), Kind::ready);
        EXPECT_EQ(item(0).extractedFields.value_or(RenameFields{}).merchant, QStringLiteral("Second"));
        EXPECT_EQ(item(0).extractedFields.value_or(RenameFields{}).date, QStringLiteral("2025-01-31"))
            << "the user's correction";
        m_store->renameAll();
        EXPECT_EQ(stateOf(0), Kind::renamed);
        EXPECT_EQ(fileName(0), QStringLiteral("Second.pdf"));
        m_service->setImmediate({});
    }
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
