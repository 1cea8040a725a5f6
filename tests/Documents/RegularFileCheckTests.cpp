/*
 * Checks the test for regular files, both through reasonNotARegularFile() and through the store's
 * addFiles(). The function gives no value for a regular file and otherwise a full sentence with
 * the file's name. The helpers create pipes, folders and broken links that carry document-like
 * names, so the name alone cannot decide the outcome.
 */
#include "DocumentStoreFixture.h"

#include "Documents/RegularFileCheck.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace {

using DossioTest::DocumentStoreTest;

// Odd entries named like documents, made by the test in its own folder.
class RegularFileCheckTest : public DocumentStoreTest
{
protected:
    // Opening a pipe for reading normally blocks until a writer appears, so a check that opened
    // this entry would hang.
    QString makeFifo(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    }
    QString makeFolder(const QString &name)
    {
        EXPECT_TRUE(QDir(m_dir.path()).mkdir(name));
        return m_dir.filePath(name);
    }
    // Creating a symbolic link does not require its target. Nothing here makes "gone.pdf", so the
    // link leads nowhere.
    QString makeDanglingLink(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("gone.pdf")), path));
        return path;
    }
};

TEST_F(RegularFileCheckTest, NamesWhatEachOddEntryIs)
{
    const QString file = makeFile(QStringLiteral("a.pdf"));
    const QString link = m_dir.filePath(QStringLiteral("link.pdf"));
    ASSERT_TRUE(QFile::link(file, link));
    EXPECT_EQ(reasonNotARegularFile(file), std::nullopt);
    EXPECT_EQ(reasonNotARegularFile(link), std::nullopt) << "a link to a regular file counts as one";

    EXPECT_EQ(reasonNotARegularFile(makeFifo(QStringLiteral("y.pdf"))),
              QStringLiteral("\u201cy.pdf\u201d couldn\u2019t be added because it is a named pipe, not a "
                             "regular file."));
    EXPECT_EQ(reasonNotARegularFile(makeFolder(QStringLiteral("z.pdf"))),
              QStringLiteral("\u201cz.pdf\u201d couldn\u2019t be added because it is a folder."));
    EXPECT_EQ(reasonNotARegularFile(makeDanglingLink(QStringLiteral("d.pdf"))),
              QStringLiteral("\u201cd.pdf\u201d couldn\u2019t be added because it is a link to an item "
                             "that doesn\u2019t exist."));
    EXPECT_EQ(
        reasonNotARegularFile(m_dir.filePath(QStringLiteral("missing.pdf"))),
        QStringLiteral("\u201cmissing.pdf\u201d couldn\u2019t be added because there is no such file."));
    // The folder /dev exists but this entry does not, so it is missing and not a device. The
    // sentence shows only the last part of the path.
    EXPECT_EQ(reasonNotARegularFile(QStringLiteral("/dev/null.pdf")),
              QStringLiteral("\u201cnull.pdf\u201d couldn\u2019t be added because there is no such file."));
}

// The link is followed to find the type, but the sentence names the link itself, not its target.
TEST_F(RegularFileCheckTest, DevicesAreNotRegularFiles)
{
    const QString device = m_dir.filePath(QStringLiteral("device.pdf"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    EXPECT_EQ(reasonNotARegularFile(device),
              QStringLiteral("\u201cdevice.pdf\u201d couldn\u2019t be added because it is a device, not a "
                             "regular file."));
}

TEST_F(RegularFileCheckTest, TheStoreAddsOnlyRegularFilesAndSaysWhyTheOthersWereLeftOut)
{
    const QString fifo = makeFifo(QStringLiteral("y.pdf"));
    const QString folder = makeFolder(QStringLiteral("z.pdf"));
    const QString dangling = makeDanglingLink(QStringLiteral("d.jpg"));
    const QString file = makeFile(QStringLiteral("a.pdf"));

    // The good file stands between the odd ones, which shows that a left-out path does not end the
    // batch.
    m_store->addFiles({fifo, folder, file, dangling});

    ASSERT_EQ(m_store->items().size(), 1);
    EXPECT_EQ(item(0).fileURL, file);
    EXPECT_EQ(m_store->selectedItemID(), item(0).id);
    // Without an error the empty message would split into one empty line, so the size check below
    // fails before any index is used.
    const QStringList reasons =
        m_store->lastError().value_or(DocumentStoreError{}).message.split(QLatin1Char('\n'));
    ASSERT_EQ(reasons.size(), 3);
    // The reasons keep the order in which the paths were given, with the added file simply passed
    // over.
    EXPECT_TRUE(reasons[0].startsWith(QStringLiteral("\u201cy.pdf\u201d"))) << reasons[0].toStdString();
    EXPECT_TRUE(reasons[1].startsWith(QStringLiteral("\u201cz.pdf\u201d"))) << reasons[1].toStdString();
    EXPECT_TRUE(reasons[2].startsWith(QStringLiteral("\u201cd.jpg\u201d"))) << reasons[2].toStdString();
    const auto events = m_analytics->eventsNamed(QStringLiteral("files_added"));
    ASSERT_EQ(events.size(), 1);
    // Four paths went in, but the event counts the one that was added.
    EXPECT_EQ(events[0].properties.value(QStringLiteral("count")).toInt(), 1);
}

// With nothing added there is an error to show but no analytics event, not even one with a count
// of zero.
TEST_F(RegularFileCheckTest, OnlyOddEntriesAddNothingAndSendNothing)
{
    m_store->addFiles({makeFifo(QStringLiteral("y.pdf"))});
    EXPECT_TRUE(m_store->items().isEmpty());
    EXPECT_TRUE(m_store->lastError().has_value());
    EXPECT_TRUE(m_analytics->eventsNamed(QStringLiteral("files_added")).isEmpty());
}

TEST_F(RegularFileCheckTest, FilesOfOtherKindsStillPassSilently)
{
    // Not a PDF or image by its name: skipped without a message, as before.
    m_store->addFiles({makeFolder(QStringLiteral("notes")), makeFile(QStringLiteral("notes.txt"))});
    EXPECT_TRUE(m_store->items().isEmpty());
    EXPECT_EQ(m_store->lastError(), std::nullopt);
}

} // namespace
