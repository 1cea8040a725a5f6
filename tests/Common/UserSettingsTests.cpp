#include "FileSizeLimit.h"

#include "Common/PrivateTemporaryFolder.h"
#include "Common/Settings.h"

#include "TestTime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

void PrintTo(const SettingsStartFault &fault, std::ostream *os)
{
    const char *kind = fault.kind == SettingsStartFault::Kind::unusableFolder   ? "folder "
                       : fault.kind == SettingsStartFault::Kind::unwritableFile ? "unwritable file "
                                                                                : "file ";
    *os << "{" << kind << fault.path.toStdString() << ", reason \"" << fault.reason.toStdString()
        << "\", moved to \"" << fault.movedTo.toStdString() << "\", move failure \""
        << fault.moveFailure.toStdString() << "\"}";
}

namespace {

class UserSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override { QSettings().clear(); }

    Settings m_settings;
};

TEST(UserSettingsKeys, EveryKeyIsDeclaredOnceUnderItsStoredName)
{
    QStringList names;
    for (const QLatin1String name : Settings::keyNames())
        names.append(name);
    EXPECT_EQ(names, QStringList(
                         {QStringLiteral("filenameTemplateParts"), QStringLiteral("customTemplateTokens"),
                          QStringLiteral("builtInFieldPromptOverrides"), QStringLiteral("localModelProvider"),
                          QStringLiteral("activeMLXLocalModelID"), QStringLiteral("settingsSelectedTab"),
                          QStringLiteral("hasCompletedOnboarding"), QStringLiteral("fileListViewMode"),
                          QStringLiteral("fileTableColumnWidths"), QStringLiteral("mainWindowGeometry")}));
    EXPECT_EQ(names.removeDuplicates(), 0);
}

TEST_F(UserSettingsTest, MissingKeysReadAsTheirDefaultsAndStoredOnesAsWritten)
{
    EXPECT_FALSE(m_settings.storedValue(Settings::settingsSelectedTab).has_value());
    EXPECT_EQ(m_settings.value(Settings::settingsSelectedTab), QStringLiteral("customFields"));
    EXPECT_FALSE(m_settings.value(Settings::hasCompletedOnboarding));

    EXPECT_FALSE(m_settings.setValue(Settings::hasCompletedOnboarding, true).has_value());
    EXPECT_FALSE(m_settings.setValue(Settings::mainWindowGeometry, QByteArray("\x01\x02", 2)).has_value());
    // What an earlier version wrote with QSettings directly reads the same.
    QSettings().setValue(QStringLiteral("fileListViewMode"), QStringLiteral("list"));

    const Settings other;
    EXPECT_TRUE(other.value(Settings::hasCompletedOnboarding));
    EXPECT_EQ(other.value(Settings::mainWindowGeometry), QByteArray("\x01\x02", 2));
    EXPECT_EQ(other.value(Settings::fileListViewMode), QStringLiteral("list"));
    EXPECT_EQ(QSettings().value(QStringLiteral("hasCompletedOnboarding")).toBool(), true);
}

TEST_F(UserSettingsTest, AnnouncesOnlyWritesThatChangeTheStoredValue)
{
    QStringList announced;
    QObject::connect(&m_settings, &Settings::changed, [&](const QString &key) {
        announced.append(QStringLiteral("%1=%2").arg(key, QSettings().value(key).toString()));
    });
    m_settings.setValue(Settings::activeMLXLocalModelID, QStringLiteral("a"));
    m_settings.setValue(Settings::activeMLXLocalModelID, QStringLiteral("a"));
    m_settings.setValue(Settings::activeMLXLocalModelID, QStringLiteral("b"));
    m_settings.remove(Settings::activeMLXLocalModelID);
    m_settings.remove(Settings::activeMLXLocalModelID);
    EXPECT_EQ(announced, QStringList({QStringLiteral("activeMLXLocalModelID=a"),
                                      QStringLiteral("activeMLXLocalModelID=b"),
                                      QStringLiteral("activeMLXLocalModelID=")}));
    EXPECT_FALSE(m_settings.contains(Settings::activeMLXLocalModelID.name));
}

TEST_F(UserSettingsTest, AFailedSaveNamesTheSettingsFile)
{
    const QString file = m_settings.fileName();
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file));
    const auto cleanUp = qScopeGuard([&] { QDir(file).removeRecursively(); });

    const std::optional<FileError> error =
        m_settings.setValue(Settings::fileListViewMode, QStringLiteral("list"));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, FileErrorCode::notSaved);
    EXPECT_EQ(error->path, file);
    EXPECT_TRUE(fileErrorMessage(*error).contains(file));
}

// A failed save applies in this run. It is announced once for each reason in the run, whatever
// key fails: the same value failing again, another key failing alike, or the same reason once saves
// worked in between, are not news; another reason is. A failure a caller takes back from setValue
// is its own to tell.
TEST_F(UserSettingsTest, AFailedSaveIsAnnouncedOnceForEachReasonInARun)
{
    const QString file = m_settings.fileName();
    // A folder where the settings file should be: no write can replace it (tests may run as root).
    const auto makeUnwritable = [&] {
        QFile::remove(file);
        return QDir().mkpath(file);
    };
    const auto cleanUp = qScopeGuard([&] { QDir(file).removeRecursively(); });
    QStringList announced;
    QObject::connect(&m_settings, &Settings::saveFailed, [&](const FileError &error) {
        EXPECT_EQ(error.code, FileErrorCode::notSaved);
        EXPECT_EQ(error.path, file);
        announced.append(fileErrorReason(error));
    });
    const QString notWritten = QStringLiteral("the file could not be written");

    ASSERT_TRUE(makeUnwritable());
    EXPECT_TRUE(m_settings.setValue(Settings::activeMLXLocalModelID, QStringLiteral("m")).has_value());
    EXPECT_TRUE(announced.isEmpty()) << "the returned failure is the caller's";
    m_settings.save(Settings::fileListViewMode, QStringLiteral("list"));
    m_settings.save(Settings::fileListViewMode, QStringLiteral("table"));
    m_settings.save(Settings::fileListViewMode, QStringLiteral("list"));
    m_settings.save(Settings::mainWindowGeometry, QByteArray("g"));
    EXPECT_EQ(announced, QStringList{notWritten}) << "one announcement for every save that fails alike";
    EXPECT_EQ(m_settings.value(Settings::fileListViewMode), QStringLiteral("list")) << "applies in this run";

    ASSERT_TRUE(QDir(file).removeRecursively());
    m_settings.save(Settings::fileListViewMode, QStringLiteral("list"));
    EXPECT_EQ(Settings().value(Settings::fileListViewMode), QStringLiteral("list")) << "kept";
    ASSERT_TRUE(makeUnwritable());
    m_settings.save(Settings::fileListViewMode, QStringLiteral("table"));
    EXPECT_EQ(announced, QStringList{notWritten}) << "told in this run already";

    // Another reason: the file takes no byte more, as on a full disk.
    ASSERT_TRUE(QDir(file).removeRecursively());
    ASSERT_FALSE(m_settings.setValue(Settings::fileListViewMode, QStringLiteral("list")).has_value());
    {
        const DossioTest::FileSizeLimit full;
        ASSERT_TRUE(full.isActive());
        m_settings.save(Settings::fileListViewMode, QStringLiteral("table"));
        m_settings.save(Settings::mainWindowGeometry, QByteArray("h"));
    }
    EXPECT_EQ(announced, (QStringList{notWritten, QString::fromLocal8Bit(std::strerror(EFBIG))}));
}

// A save that could pass the 1 MiB cap is measured first, with a copy in the private temporary
// folder: when that folder takes no copy (a full disk here), the save fails and says where and why,
// and the file keeps what it held.
TEST_F(UserSettingsTest, ASaveWhoseSizeCannotBeMeasuredNamesTheFolderAndTheReason)
{
    // A file a little short of the cap, which a value of a few kilobytes could pass.
    ASSERT_FALSE(m_settings.setValue(Settings::mainWindowGeometry, QByteArray(1040 * 1000, 'g')).has_value());
    const qint64 sizeBefore = QFileInfo(m_settings.fileName()).size();
    const PrivateTemporaryFolderResult folder = privateTemporaryFolder();
    ASSERT_TRUE(folder.ok());
    std::optional<FileError> error;
    {
        const DossioTest::FileSizeLimit full;
        ASSERT_TRUE(full.isActive());
        error = m_settings.setValue(Settings::fileTableColumnWidths, QByteArray(4000, 'w'));
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(fileErrorReason(*error),
              QStringLiteral("its new size could not be checked: a copy of it could not be written in "
                             "\u201c%1\u201d: %2")
                  .arg(*folder.path, QString::fromLocal8Bit(std::strerror(EFBIG))));
    EXPECT_EQ(QFileInfo(m_settings.fileName()).size(), sizeBefore);
    EXPECT_EQ(QDir(*folder.path).entryList({QStringLiteral("Settings *")}, QDir::Files), QStringList())
        << "the copy is gone";
}

// A settings file that is read but cannot be written (a full disk here; a read-only file, a
// read-only folder alike) is found at start, before any save has failed, with the reason a failing
// save gives. The caller tells it; saves failing for it later are not announced, and still apply
// in the run. The look leaves nothing behind.
TEST_F(UserSettingsTest, AFileThatCannotBeWrittenIsFoundAtStartAndNotAnnouncedAgain)
{
    const QString file = m_settings.fileName();
    ASSERT_FALSE(m_settings.setValue(Settings::fileListViewMode, QStringLiteral("list")).has_value());
    const QStringList entries =
        QDir(QFileInfo(file).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QSignalSpy announced(&m_settings, &Settings::saveFailed);
    std::optional<SettingsStartFault> told;
    {
        const DossioTest::FileSizeLimit full;
        ASSERT_TRUE(full.isActive());
        told = m_settings.prepareAtStart();
        m_settings.save(Settings::fileListViewMode, QStringLiteral("table"));
        m_settings.save(Settings::mainWindowGeometry, QByteArray("g"));
    }
    EXPECT_EQ(told, SettingsStartFault({SettingsStartFault::Kind::unwritableFile,
                                        file,
                                        QString::fromLocal8Bit(std::strerror(EFBIG)),
                                        {},
                                        {}}));
    ASSERT_TRUE(told.has_value());
    EXPECT_FALSE(told->keptInMemory()) << "read, and every save still tried";
    EXPECT_EQ(announced.size(), 0) << "the start told it";
    EXPECT_EQ(m_settings.value(Settings::fileListViewMode), QStringLiteral("table")) << "applies in this run";
    EXPECT_EQ(QDir(QFileInfo(file).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), entries);

    m_settings.save(Settings::fileListViewMode, QStringLiteral("list"));
    EXPECT_EQ(announced.size(), 0);
    EXPECT_EQ(Settings().value(Settings::fileListViewMode), QStringLiteral("list")) << "kept once it can be";
}

// A file the settings cannot read would read as no settings and be replaced by the first write;
// it is moved aside whole instead, under a name not yet taken, and the settings start afresh.
TEST_F(UserSettingsTest, AnUnreadableFileIsMovedAsideBeforeAnythingIsWritten)
{
    const QString file = m_settings.fileName();
    const QString aside = file + QStringLiteral(".unreadable");
    const QByteArray notIni("\x89PNG\r\n\x1a\n[broken\nno equals sign\n");
    const auto writeFile = [](const QString &path, const QByteArray &bytes) {
        QFile out(path);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    };
    const auto readFile = [](const QString &path) {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("(unreadable)");
    };
    const auto cleanUp = qScopeGuard([&] {
        for (const QString &path : {file, aside, aside + QStringLiteral(".2")}) {
            QDir(path).removeRecursively();
            QFile::remove(path);
        }
    });

    // Missing, or readable: nothing happens.
    QFile::remove(file);
    EXPECT_EQ(m_settings.prepareAtStart(), std::nullopt);
    ASSERT_FALSE(m_settings.setValue(Settings::fileListViewMode, QStringLiteral("list")).has_value());
    EXPECT_EQ(m_settings.prepareAtStart(), std::nullopt);
    EXPECT_TRUE(QFile::exists(file));

    // Not in the settings format.
    ASSERT_TRUE(writeFile(file, notIni));
    EXPECT_EQ(m_settings.prepareAtStart(),
              SettingsStartFault({SettingsStartFault::Kind::unreadableFile,
                                  file,
                                  QStringLiteral("it is not in the settings format"),
                                  aside,
                                  {}}));
    EXPECT_EQ(readFile(aside), notIni);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(m_settings.value(Settings::fileListViewMode), QStringLiteral("table")) << "afresh";
    ASSERT_FALSE(m_settings.setValue(Settings::fileListViewMode, QStringLiteral("list")).has_value());
    EXPECT_EQ(Settings().value(Settings::fileListViewMode), QStringLiteral("list"));
    EXPECT_EQ(readFile(aside), notIni) << "the write went to a new file";

    // A folder, with the first name aside already taken.
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/inside")));
    EXPECT_EQ(m_settings.prepareAtStart(), SettingsStartFault({SettingsStartFault::Kind::unreadableFile,
                                                               file,
                                                               QStringLiteral("it is a folder"),
                                                               aside + QStringLiteral(".2"),
                                                               {}}));
    EXPECT_TRUE(QFileInfo(aside + QStringLiteral(".2/inside")).isDir());
    EXPECT_EQ(readFile(aside), notIni);
    EXPECT_FALSE(m_settings.setValue(Settings::fileListViewMode, QStringLiteral("list")).has_value());
}

// What lies at a path, told without opening anything but a regular file: its kind, and a file's
// bytes or where a link points. Nothing when there is nothing.
struct Entry
{
    mode_t kind = 0;
    QByteArray content;

    bool operator==(const Entry &) const = default;
};

std::optional<Entry> entryAt(const QString &path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    Entry entry{info.st_mode & S_IFMT, {}};
    if (S_ISREG(info.st_mode)) {
        QFile file(path);
        entry.content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(not opened)");
    } else if (S_ISLNK(info.st_mode)) {
        entry.content = QFile::encodeName(QFile::symLinkTarget(path));
    }
    return entry;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

bool makePipe(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Runs `work` on a thread of its own, so that work held up by a named pipe fails the test at a
// deadline instead of hanging the run; the pipes are then opened for writing, again and again, which
// lets each waiting open go, until the thread has ended.
bool finishesInTime(const std::function<void()> &work, const QStringList &pipes)
{
    std::future<void> done = std::async(std::launch::async, work);
    if (done.wait_for(DossioTest::resultWait()) == std::future_status::ready)
        return true;
    do {
        for (const QString &pipe : pipes) {
            const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
        }
    } while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready);
    return false;
}

void PrintTo(const Entry &entry, std::ostream *os)
{
    *os << "{kind " << std::oct << entry.kind << std::dec << ", " << entry.content.size() << " bytes}";
}

// Every kind of file that is not settings Qt wrote is moved aside, none of them opened unless it
// is a regular file nor read past the limit; settings Qt could have written, in any language, and
// any the program wrote, are read where they are. A folder that cannot hold the file is left as it
// is, and so is a file that cannot be moved aside: the run's settings are held in memory.
TEST(UserSettingsFiles, EveryKindThatCannotBeReadIsSetAsideWithoutWaitingOnIt)
{
    EXPECT_EQ(Settings().fileName(), QSettings().fileName()) << "where QSettings keeps them";

    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString linkedFile = elsewhere.filePath(QStringLiteral("linked.conf"));
    const QString linkedPipe = elsewhere.filePath(QStringLiteral("linked.pipe"));
    const QByteArray settingsText("[General]\nactiveMLXLocalModelID=qwen\nfileListViewMode=list\n");
    const QByteArray nonAscii(
        "[General]\nactiveMLXLocalModelID=Caf\xc3\xa9 \xe6\xa8\xa1\xe5\x9e\x8b \xf0\x9f\x98\x80\n");
    QByteArray oneMiB = settingsText;
    while (oneMiB.size() < 1024 * 1024)
        oneMiB += QByteArray(std::min<qsizetype>(1024 * 1024 - oneMiB.size(), 80) - 1, ';') + '\n';
    QByteArray randomBytes(4096, Qt::Uninitialized);
    QRandomGenerator noise(36);
    for (char &byte : randomBytes)
        byte = char(noise.bounded(256));
    const QString utf16Text = QStringLiteral("[General]\nactiveMLXLocalModelID=qwen\n");
    const QByteArray utf16 =
        QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char *>(utf16Text.utf16()),
                                            utf16Text.size() * qsizetype(sizeof(char16_t)));
    // No room is left in the name for ".unreadable", so the file cannot be moved aside, whoever
    // runs the test (root may move a file out of a read-only folder).
    const QString longName(250, QLatin1Char('n'));
    const QString notMoved = QString::fromLocal8Bit(std::strerror(ENAMETOOLONG));
    const QString notFormat = QStringLiteral("it is not in the settings format");
    const QString pipe = QStringLiteral("it is a named pipe");
    const auto folderOf = [](const QString &file) { return QFileInfo(file).path(); };
    // The program's own writes, up to just under what a start reads; then one that would have made
    // the file larger, which is not kept: the file holds what it held, the value applies in this run.
    // Counted as stored, the geometry's bytes would fit; written, Qt escapes each as four.
    const auto writtenUpToTheCap = [](const QString &file) {
        Settings writer;
        if (writer.setValue(Settings::activeMLXLocalModelID, QStringLiteral("qwen")) ||
            writer.setValue(Settings::customTemplateTokens, QByteArray(1024 * 1024 - 200, 'f')))
            return false;
        const std::optional<Entry> written = entryAt(file);
        const QByteArray geometry(64, '\xff');
        const std::optional<FileError> refused = writer.setValue(Settings::mainWindowGeometry, geometry);
        return written && written->content.size() > 1024 * 1024 - 256 && refused &&
               refused->code == FileErrorCode::notSaved && entryAt(file) == written &&
               writer.value(Settings::mainWindowGeometry) == geometry;
    };

    struct Case
    {
        const char *name;
        std::function<bool(const QString &file)> make;
        // Nothing: read where it is.
        std::optional<QString> reason;
        // What the settings read then.
        QString modelID;
        QString applicationName = {};
        QString organizationName = {};
        // What was made instead of a file: the folder, told as what cannot hold the file, or the
        // folder above, in which it cannot be made. Either is left as it is.
        enum class Made { file, folder, folderAbove } made = Made::file;
    };
    const QList<Case> cases = {
        {"settings Qt wrote", [&](const QString &file) { return writeFile(file, settingsText); },
         std::nullopt, QStringLiteral("qwen")},
        {"UTF-8 text beyond ASCII", [&](const QString &file) { return writeFile(file, nonAscii); },
         std::nullopt, QStringLiteral("Caf\u00e9 \u6a21\u578b \U0001F600")},
        {"exactly 1 MiB", [&](const QString &file) { return writeFile(file, oneMiB); }, std::nullopt,
         QStringLiteral("qwen")},
        {"a link to settings",
         [&](const QString &file) {
             return writeFile(linkedFile, settingsText) && QFile::link(linkedFile, file);
         },
         std::nullopt, QStringLiteral("qwen")},
        {"a file the program wrote up to the cap", writtenUpToTheCap, std::nullopt, QStringLiteral("qwen")},
        {"4 KB of random bytes",
         [&](const QString &file) { return writeFile(file, randomBytes); },
         notFormat,
         {}},
        {"4 KB of zero bytes",
         [&](const QString &file) { return writeFile(file, QByteArray(4096, '\0')); },
         notFormat,
         {}},
        {"UTF-16", [&](const QString &file) { return writeFile(file, utf16); }, notFormat, {}},
        {"text that is not UTF-8",
         [&](const QString &file) { return writeFile(file, "[General]\nactiveMLXLocalModelID=Caf\xe9\n"); },
         notFormat,
         {}},
        {"a named pipe", makePipe, pipe, {}},
        {"a link to a named pipe",
         [&](const QString &file) { return makePipe(linkedPipe) && QFile::link(linkedPipe, file); },
         pipe,
         {}},
        {"larger than 1 MiB",
         [&](const QString &file) {
             QFile sparse(file);
             return sparse.open(QIODevice::WriteOnly) && sparse.resize(1024 * 1024 + 1);
         },
         QStringLiteral("it is larger than 1 MiB, far more than any settings file"),
         {}},
        {"a named pipe that cannot be moved aside", makePipe, pipe, {}, longName},
        {"the folder a regular file",
         [&](const QString &file) {
             return QDir(folderOf(file)).removeRecursively() && writeFile(folderOf(file), settingsText);
         },
         QStringLiteral("it is a regular file"),
         {},
         {},
         {},
         Case::Made::folder},
        {"the folder a named pipe",
         [&](const QString &file) {
             return QDir(folderOf(file)).removeRecursively() && makePipe(folderOf(file));
         },
         pipe,
         {},
         {},
         {},
         Case::Made::folder},
        // Settings of an organization "Unmade/DossioTests": their folder is made in "Unmade".
        {"a folder that cannot be made",
         [&](const QString &file) {
             const QString above = folderOf(folderOf(file));
             return QDir(above).removeRecursively() && writeFile(above, settingsText);
         },
         QStringLiteral("it could not be made (%1)").arg(QString::fromLocal8Bit(std::strerror(ENOTDIR))),
         {},
         {},
         QStringLiteral("Unmade/DossioTests"),
         Case::Made::folderAbove},
    };

    const QString applicationName = QCoreApplication::applicationName();
    const QString organizationName = QCoreApplication::organizationName();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.applicationName.isEmpty())
            QCoreApplication::setApplicationName(c.applicationName);
        if (!c.organizationName.isEmpty())
            QCoreApplication::setOrganizationName(c.organizationName);
        Settings settings;
        const QString file = settings.fileName();
        const QString aside = file + QStringLiteral(".unreadable");
        const bool folder = c.made != Case::Made::file;
        const QString made = c.made == Case::Made::folderAbove ? folderOf(folderOf(file))
                             : folder                          ? folderOf(file)
                                                               : file;
        const auto cleanUp = qScopeGuard([&] {
            // Also what was made in place of a folder, which the next case makes again.
            for (const QString &path : {file, aside, linkedFile, linkedPipe, made})
                QFile::remove(path);
            QCoreApplication::setApplicationName(applicationName);
            QCoreApplication::setOrganizationName(organizationName);
        });
        ASSERT_TRUE(QDir().mkpath(folderOf(file)));
        ASSERT_TRUE(c.make(file));
        const std::optional<Entry> before = entryAt(made);
        ASSERT_TRUE(before.has_value());
        const bool movable = c.applicationName.isEmpty() && !folder;

        std::optional<SettingsStartFault> told;
        QString modelID;
        std::optional<FileError> writeError;
        QString afterWrite;
        ASSERT_TRUE(finishesInTime(
            [&] {
                told = settings.prepareAtStart();
                modelID = settings.value(Settings::activeMLXLocalModelID);
                if (!movable) {
                    writeError = settings.setValue(Settings::activeMLXLocalModelID, QStringLiteral("chosen"));
                    afterWrite = settings.value(Settings::activeMLXLocalModelID);
                }
            },
            {file, linkedPipe, made}))
            << "held up by the file";

        EXPECT_EQ(modelID, c.modelID);
        if (!c.reason) {
            EXPECT_EQ(told, std::nullopt);
            EXPECT_EQ(entryAt(file), before) << "read where it is";
            continue;
        }
        if (folder)
            EXPECT_EQ(told,
                      SettingsStartFault(
                          {SettingsStartFault::Kind::unusableFolder, folderOf(file), *c.reason, {}, {}}));
        else
            EXPECT_EQ(told,
                      SettingsStartFault({SettingsStartFault::Kind::unreadableFile, file, *c.reason,
                                          movable ? aside : QString(), movable ? QString() : notMoved}));
        if (movable) {
            EXPECT_EQ(entryAt(aside), before) << "moved aside whole";
            EXPECT_EQ(entryAt(file), std::nullopt);
            continue;
        }
        EXPECT_TRUE(told && told->keptInMemory());
        EXPECT_EQ(entryAt(made), before) << "left as it is";
        ASSERT_TRUE(writeError.has_value()) << "never written";
        EXPECT_EQ(writeError->code, FileErrorCode::notSaved);
        EXPECT_EQ(writeError->path, file);
        EXPECT_EQ(afterWrite, QStringLiteral("chosen")) << "held for this run";
        QSignalSpy announced(&settings, &Settings::saveFailed);
        settings.save(Settings::fileListViewMode, QStringLiteral("list"));
        EXPECT_EQ(announced.size(), 0) << "the start told that nothing is saved";
        EXPECT_EQ(settings.value(Settings::fileListViewMode), QStringLiteral("list"));
    }
}

} // namespace
