/*
 * Checks the rule that decides whether a path may join the document list, first by itself and then
 * through the store. admitPath() returns either the file kind or the reason for leaving the path
 * out, and leftOutMessage() turns such a reason into a sentence. The entries are real ones in the
 * test's folder, some with names that are not valid UTF-8. The store tests feed it paths and
 * compare the resulting items, the joined error message and the analytics event.
 */
#include "DocumentStoreFixture.h"
#include "PathTable.h"
#include "QtGTestPrinters.h"

#include "Documents/PathAdmission.h"

#include <QLocalServer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using DossioTest::DocumentStoreTest;
using DossioTest::PathCase;
using Kind = PDFRenameItem::FileKind;
using Reason = LeftOutReason;

// No value means that the path was admitted. Together with kindOf() this splits the variant into
// two optionals that can be compared with a table row.
std::optional<Reason> reasonOf(const PathAdmission &admission)
{
    if (const auto *leftOut = std::get_if<LeftOutPath>(&admission))
        return leftOut->reason;
    return std::nullopt;
}

// The counterpart of reasonOf(): no value means that the path was left out.
std::optional<Kind> kindOf(const PathAdmission &admission)
{
    if (const auto *kind = std::get_if<Kind>(&admission))
        return *kind;
    return std::nullopt;
}

class PathAdmissionTest : public DocumentStoreTest
{
protected:
    // System calls take a path as bytes, so the name is encoded the way Qt does it for files.
    QByteArray bytesOf(const QString &name) const { return QFile::encodeName(m_dir.filePath(name)); }
    // Takes raw bytes because a QString cannot carry a name such as "twin \xff.pdf" unchanged.
    // Returning the path lets a table row create its file in place. A failed open is reported but
    // does not stop the test.
    QByteArray makeRawFile(const QByteArray &path)
    {
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0600);
        EXPECT_GE(fd, 0) << path.constData();
        if (fd >= 0)
            ::close(fd);
        return path;
    }

    // As a member of the derived class it is destroyed before the inherited m_dir, so it finishes
    // while that object still exists.
    DossioTest::FolderEmptiedByBytes m_emptied{m_dir.path()};
};

TEST_F(PathAdmissionTest, WhatIsThereIsLookedAtBeforeTheName)
{
    // Comes first because the entries below build on it: "link.pdf" points to the "a.pdf" that the
    // shared table puts in the folder.
    QList<PathCase> table = DossioTest::makePathTable(m_dir.path());
    const QByteArray base = QFile::encodeName(m_dir.path()) + '/';

    // Entries beyond the table every way in shares.
    ASSERT_TRUE(
        QFile::link(m_dir.filePath(QStringLiteral("a.pdf")), m_dir.filePath(QStringLiteral("link.pdf"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), m_dir.filePath(QStringLiteral("device.pdf"))));
    ASSERT_EQ(::mkfifo((base + "pipe.txt").constData(), 0600), 0);
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("notes")));
    // Has to live until the table has been checked, since a QLocalServer removes its socket file
    // when it closes.
    QLocalServer socket;
    ASSERT_TRUE(socket.listen(m_dir.filePath(QStringLiteral("socket.pdf"))));
    // The bytes 0xFE and 0xFF never occur in UTF-8, so these names cannot be decoded. The bytes EF
    // BF BD are different: they are the valid encoding of U+FFFD itself.
    ASSERT_EQ(::mkdir((base + "scans \xfe").constData(), 0700), 0);
    makeRawFile(base + "scans \xfe/in an unreadable folder.pdf");
    makeRawFile(base + "two \xef\xbf\xbd.pdf");
    makeRawFile(base + "twin \xef\xbf\xbd.pdf");
    makeRawFile(base + "twin \xff.pdf");
    // Some rows depend on how the system fails. A path that runs through a regular file counts as
    // missing, while 300 letters plus ".pdf" make 304 bytes, above the usual limit of 255 for one
    // name, and end as cannotLook.
    table += {
        {"a link to a PDF counts as the PDF", base + "link.pdf", Kind::pdf, std::nullopt},
        {"a JPEG", makeRawFile(base + "scan.jpeg"), Kind::image, std::nullopt},
        {"a device", base + "device.pdf", std::nullopt, Reason::device},
        {"a socket", base + "socket.pdf", std::nullopt, Reason::socket},
        {"a named pipe not named like a document is still a pipe", base + "pipe.txt", std::nullopt,
         Reason::namedPipe},
        {"a folder without an extension", base + "notes", std::nullopt, Reason::folder},
        {"a path through a file", base + "a.pdf/b.pdf", std::nullopt, Reason::missing},
        {"a name longer than the system allows", base + QByteArray(300, 'n') + ".pdf", std::nullopt,
         Reason::cannotLook},
        {"in a folder whose name is not UTF-8", base + "scans \xfe/in an unreadable folder.pdf", std::nullopt,
         Reason::unreadableFolderName},
        {"a name that really holds U+FFFD", base + "two \xef\xbf\xbd.pdf", Kind::pdf, std::nullopt},
        {"a missing name that holds U+FFFD", base + "gone \xef\xbf\xbd.pdf", std::nullopt, Reason::missing},
        {"a name with U+FFFD beside a twin that is not UTF-8 cannot be told apart",
         base + "twin \xef\xbf\xbd.pdf", std::nullopt, Reason::unreadableName},
    };

    for (const PathCase &c : std::as_const(table)) {
        SCOPED_TRACE(c.name);
        const PathAdmission admission = admitPath(c.path());
        // Both halves are compared, so a row that expects a kind also demands that there is no
        // reason, and the other way round.
        EXPECT_EQ(kindOf(admission), c.kind);
        EXPECT_EQ(reasonOf(admission), c.reason);
    }
}

// The detail matters for two reasons only: the folder's name for unreadableFolderName and the
// system's error text for cannotLook. The other rows leave it empty.
TEST_F(PathAdmissionTest, EachReasonHasItsSentence)
{
    struct Case
    {
        Reason reason;
        QString detail;
        QString sentence;
    };
    const QList<Case> cases = {
        {Reason::unreadableName,
         {},
         QStringLiteral("\u201cr\u00e9.pdf\u201d couldn\u2019t be added because its name can\u2019t be read. "
                        "Renaming the file helps.")},
        {Reason::unreadableFolderName, QStringLiteral("scans\uFFFD"),
         QStringLiteral("\u201cr\u00e9.pdf\u201d couldn\u2019t be added because the name of the folder "
                        "\u201cscans\uFFFD\u201d it is in can\u2019t be read. Renaming "
                        "the folder helps.")},
        {Reason::missing,
         {},
         QStringLiteral("\u201cr\u00e9.pdf\u201d couldn\u2019t be added because there is no such file.")},
        {Reason::danglingLink,
         {},
         QStringLiteral("\u201cr\u00e9.pdf\u201d couldn\u2019t be added because it is a link to an item that "
                        "doesn\u2019t exist.")},
        {Reason::folder,
         {},
         QStringLiteral("\u201cr\u00e9.pdf\u201d couldn\u2019t be added because it is a folder.")},
        {Reason::namedPipe,
         {},
         QStringLiteral("\u201cr\u00e9.pdf\u201d couldn\u2019t be added because it is a named pipe, not a "
                        "regular file.")},
        {Reason::device,
         {},
         QStringLiteral(
             "\u201cr\u00e9.pdf\u201d couldn\u2019t be added because it is a device, not a regular file.")},
        {Reason::socket,
         {},
         QStringLiteral(
             "\u201cr\u00e9.pdf\u201d couldn\u2019t be added because it is a socket, not a regular file.")},
        {Reason::otherType,
         {},
         QStringLiteral("\u201cr\u00e9.pdf\u201d couldn\u2019t be added because it is not a regular file.")},
        {Reason::cannotLook, QStringLiteral("Permission denied"),
         QStringLiteral("\u201cr\u00e9.pdf\u201d couldn\u2019t be added: Permission denied")},
        {Reason::drawing,
         {},
         QStringLiteral("\u201cr\u00e9.pdf\u201d couldn\u2019t be added because it is a drawing (SVG), not a "
                        "scan or photo.")},
        {Reason::notPDFOrImage,
         {},
         QStringLiteral("\u201cr\u00e9.pdf\u201d couldn\u2019t be added because it is not a PDF or image.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reason));
        EXPECT_EQ(leftOutMessage(c.reason, QStringLiteral("r\u00e9.pdf"), c.detail), c.sentence);
    }
    // Filling in the name and then the detail in separate steps would take the "%2" inside the
    // name for a placeholder and give "100x.pdf". Both values must go in at once.
    EXPECT_EQ(leftOutMessage(Reason::unreadableFolderName, QStringLiteral("100%2.pdf"), QStringLiteral("x")),
              QStringLiteral(
                  "\u201c100%2.pdf\u201d couldn\u2019t be added because the name of the folder \u201cx\u201d "
                  "it is in can\u2019t be read. Renaming the folder helps."))
        << "a placeholder in the file's name stays as it is";
}

// The shared table serves as input and as expectation: admitted paths must be listed in table
// order, and the left-out ones must fill the message, one line each, in that order too.
TEST_F(PathAdmissionTest, TheStoreAddsWhatTheRuleAdmitsAndNamesEveryOtherPath)
{
    const QList<PathCase> table = DossioTest::makePathTable(m_dir.path());

    m_store->addFiles(DossioTest::tablePaths(table));

    QStringList listed;
    for (const PDFRenameItem &entry : m_store->items())
        listed.append(entry.fileURL);
    EXPECT_EQ(listed, DossioTest::admittedPaths(table));
    EXPECT_EQ(item(1).fileKind, Kind::pdf);
    EXPECT_EQ(item(2).fileKind, Kind::image);
    // After a mixed batch the first admitted item is the selected one.
    EXPECT_EQ(m_store->selectedItemID(), item(0).id);
    // The empty default lets a missing error fail the comparisons below instead of being read from
    // an empty optional.
    const DocumentStoreError error = m_store->lastError().value_or(DocumentStoreError{});
    EXPECT_EQ(error.title, QStringLiteral("Couldn\u2019t Add Files"));
    EXPECT_EQ(error.message.split(QLatin1Char('\n')), DossioTest::leftOutMessages(table));
    const auto events = m_analytics->eventsNamed(QStringLiteral("files_added"));
    ASSERT_EQ(events.size(), 1);
    // One event covers the whole batch, and it counts the admitted paths, not those handed in.
    EXPECT_EQ(events[0].properties.value(QStringLiteral("count")).toInt(),
              DossioTest::admittedPaths(table).size());
}

TEST_F(PathAdmissionTest, OnlyLeftOutPathsAddNothingAndSendNothingButAreNamed)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("notes")));
    const QString text = makeFile(QStringLiteral("notes.txt"));
    // Collecting the signals shows how often an error was announced, which lastError() could not
    // tell.
    QList<DocumentStoreError> announced;
    QObject::connect(m_store.get(), &DocumentStore::errorOccurred,
                     [&](const DocumentStoreError &error) { announced.append(error); });

    m_store->addFiles({m_dir.filePath(QStringLiteral("notes")), text});

    EXPECT_TRUE(m_store->items().isEmpty());
    EXPECT_TRUE(m_analytics->eventsNamed(QStringLiteral("files_added")).isEmpty());
    // Two paths were left out, but they share one announcement with a line for each.
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(
        announced[0].message,
        QStringLiteral("\u201cnotes\u201d couldn\u2019t be added because it is a folder.\n"
                       "\u201cnotes.txt\u201d couldn\u2019t be added because it is not a PDF or image."));
}

// Adding the same path again leaves a single item and sets no error, so a duplicate is not treated
// as a left-out path.
TEST_F(PathAdmissionTest, AListedPathIsSkippedWithoutAWord)
{
    const QString pdf = makeFile(QStringLiteral("a.pdf"));
    m_store->addFiles({pdf});
    m_store->addFiles({pdf});
    EXPECT_EQ(m_store->items().size(), 1);
    EXPECT_EQ(m_store->lastError(), std::nullopt);
}

} // namespace
