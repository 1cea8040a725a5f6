/*
 * Checks how a model's folder on disk is found, classified, measured and deleted, using small
 * files laid out as repository folders with blobs and snapshots. The fixture wipes the models root
 * around each of its tests and asks about one catalog entry whose folder it fills. The
 * ModelFolderTable tests run without that fixture, so those that write below the root remove their
 * files themselves. The last tables check the rules for repository ids, paths, commits and blob
 * names on strings alone.
 */
#include "Models/HubCache.h"
#include "Models/MLXLocalModelRuntime.h"

#include "TestEnvironment.h"
#include "TestTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace MLXLocalModelRuntime;

LocalModelCatalogEntry entryFor(const QString &repositoryID)
{
    LocalModelCatalogEntry entry;
    entry.id = QStringLiteral("test-model");
    entry.title = QStringLiteral("Test Model");
    entry.repositoryID = repositoryID;
    return entry;
}

// Creates missing parent folders and replaces an existing file. A failed ASSERT leaves only this
// helper, so the calling test runs on with the failure recorded. The file closes on return, so its
// contents can be read at once.
void writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(contents);
}

class ModelFolderTest : public ::testing::Test
{
protected:
    // The whole models root goes, not just one repository, so the process must run with Qt's
    // test-mode paths or real downloads would be deleted. Clearing beforehand keeps leftovers of
    // an aborted run out of the test.
    void SetUp() override { QDir(modelsRootDirectory()).removeRecursively(); }
    void TearDown() override { QDir(modelsRootDirectory()).removeRecursively(); }

    // Spells out the expected folder name instead of asking the tested code for it. It must match
    // the repository id in m_entry.
    QString repoFolder() const { return modelsRootDirectory() + QStringLiteral("/models--owner--model"); }
    QString snapshot(const QString &commit) const
    {
        return repoFolder() + QStringLiteral("/snapshots/") + commit;
    }

    void fill(const QString &folder, const QStringList &files)
    {
        for (const QString &name : files)
            writeFile(folder + QLatin1Char('/') + name, QByteArrayLiteral("{}"));
    }

    const LocalModelCatalogEntry m_entry = entryFor(QStringLiteral("owner/model"));
};

TEST_F(ModelFolderTest, RootLiesUnderApplicationData)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    EXPECT_EQ(modelsRootDirectory(), data + QStringLiteral("/Dossio/Models/huggingface"));
}

struct SnapshotCase
{
    const char *name;
    QStringList files;
    QByteArray index; // written as model.safetensors.index.json when not empty
    bool complete;
    // True for complete folders as well: it says that a download left something recognisable, not
    // that something is missing.
    bool partial;
};

class SnapshotStateTest : public ModelFolderTest, public ::testing::WithParamInterface<SnapshotCase>
{
};

TEST_P(SnapshotStateTest, ClassifiesFolder)
{
    const SnapshotCase &c = GetParam();
    const QString folder = snapshot(QStringLiteral("0123456789abcdef0123456789abcdef01234567"));
    // Made explicitly so that the Empty case meets an existing folder without files rather than a
    // missing one.
    QDir().mkpath(folder);
    fill(folder, c.files);
    if (!c.index.isEmpty())
        writeFile(folder + QStringLiteral("/model.safetensors.index.json"), c.index);
    EXPECT_EQ(isCompleteSnapshot(folder), c.complete);
    EXPECT_EQ(isPartialSnapshot(folder), c.partial);
    EXPECT_EQ(isFullyDownloaded(m_entry), c.complete);
    EXPECT_EQ(completeSnapshotURL(m_entry), c.complete ? std::optional<QString>(folder) : std::nullopt);
    EXPECT_EQ(hasPartialSnapshot(m_entry), c.partial);
}

const QByteArray twoShards =
    R"({"weight_map":{"a":"model-00001-of-00002.safetensors","b":"model-00002-of-00002.safetensors","c":7}})";

// With an index, the files it names must be there: MissingShard has 00001 but not 00002 and is
// incomplete. An index that yields no names leaves nothing to miss, so IndexNotJSON and
// IndexWithoutWeightMap pass with config and tokenizer alone, while NoWeights, without an index,
// does not. For partial, config.json or an index is enough, but tokenizer.json alone is not. The
// case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, SnapshotStateTest,
    ::testing::Values(
        SnapshotCase{"SingleFile", {"config.json", "tokenizer.json", "model.safetensors"}, {}, true, true},
        SnapshotCase{
            "OneShardNoIndex", {"config.json", "tokenizer.json", "weights.safetensors"}, {}, true, true},
        SnapshotCase{"ShardedComplete",
                     {"config.json", "tokenizer.json", "model-00001-of-00002.safetensors",
                      "model-00002-of-00002.safetensors"},
                     twoShards,
                     true,
                     true},
        SnapshotCase{"MissingShard",
                     {"config.json", "tokenizer.json", "model-00001-of-00002.safetensors"},
                     twoShards,
                     false,
                     true},
        SnapshotCase{"IndexNotJSON", {"config.json", "tokenizer.json"}, "not json", true, true},
        SnapshotCase{
            "IndexWithoutWeightMap", {"config.json", "tokenizer.json"}, R"({"metadata":{}})", true, true},
        SnapshotCase{"ConfigOnly", {"config.json"}, {}, false, true},
        SnapshotCase{"TokenizerOnly", {"tokenizer.json"}, {}, false, false},
        SnapshotCase{"NoWeights", {"config.json", "tokenizer.json"}, {}, false, true},
        SnapshotCase{"IndexOnly", {}, R"({"weight_map":{}})", false, true},
        SnapshotCase{"Empty", {}, {}, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ModelFolderTest, NoSnapshotsFolderIsNeitherCompleteNorPartial)
{
    EXPECT_FALSE(isFullyDownloaded(m_entry));
    EXPECT_FALSE(hasPartialSnapshot(m_entry));
    EXPECT_EQ(downloadedByteCount(m_entry), 0);
}

TEST_F(ModelFolderTest, OneCompleteAndOnePartialCommitCountsAsComplete)
{
    // The incomplete commit comes first by name, so a search that stopped at the first snapshot
    // would miss bbbb.
    fill(snapshot(QStringLiteral("aaaa")), {"config.json"});
    fill(snapshot(QStringLiteral("bbbb")), {"config.json", "tokenizer.json", "model.safetensors"});
    EXPECT_EQ(completeSnapshotURL(m_entry), snapshot(QStringLiteral("bbbb")));
    EXPECT_TRUE(hasPartialSnapshot(m_entry));
}

TEST_F(ModelFolderTest, SnapshotFileMayBeALinkToItsBlob)
{
    writeFile(repoFolder() + QStringLiteral("/blobs/abc"), QByteArray(10000, 'x'));
    fill(snapshot(QStringLiteral("c1")), {"tokenizer.json", "model.safetensors"});
    // The target is relative to the link's own folder: from snapshots/c1 two steps up lead to the
    // repository folder, then down to blobs/abc.
    ASSERT_TRUE(
        QFile::link(QStringLiteral("../../blobs/abc"), snapshot(QStringLiteral("c1")) + "/config.json"));
    EXPECT_TRUE(isFullyDownloaded(m_entry));
    // A dangling link is not a file.
    QFile::remove(repoFolder() + QStringLiteral("/blobs/abc"));
    EXPECT_FALSE(isFullyDownloaded(m_entry));
}

TEST_F(ModelFolderTest, SizeCountsPartialFilesButNotHiddenOnesOrLinksTwice)
{
    const QString blob = repoFolder() + QStringLiteral("/blobs/abc");
    writeFile(blob, QByteArray(64 * 1024, 'x'));
    const qint64 blobOnly = downloadedByteCount(m_entry);
    EXPECT_GE(blobOnly, 64 * 1024);

    QDir().mkpath(snapshot(QStringLiteral("c1")));
    ASSERT_TRUE(QFile::link(QStringLiteral("../../blobs/abc"),
                            snapshot(QStringLiteral("c1")) + "/model.safetensors"));
    // Either hidden item would add 256 KiB, and a second count of the blob 64 KiB. Both exceed the
    // 48 KiB of slack allowed below, so one such mistake is enough to fail.
    writeFile(repoFolder() + QStringLiteral("/.hidden/big"), QByteArray(256 * 1024, 'h'));
    writeFile(repoFolder() + QStringLiteral("/blobs/.hidden"), QByteArray(256 * 1024, 'h'));
    // The link and the new folders add at most a few blocks, never the blob again.
    EXPECT_LT(downloadedByteCount(m_entry), blobOnly + 48 * 1024);

    writeFile(repoFolder() + QStringLiteral("/blobs/def.incomplete"), QByteArray(128 * 1024, 'p'));
    EXPECT_GE(downloadedByteCount(m_entry), blobOnly + 128 * 1024);
    EXPECT_EQ(allocatedDirectorySize(repoFolder() + QStringLiteral("/missing")), 0);
}

TEST_F(ModelFolderTest, DeleteRemovesRepositoryAndMetadataFolders)
{
    fill(snapshot(QStringLiteral("c1")), {"config.json"});
    // Metadata lies in a tree beside the repository folder, so removing the repository folder
    // alone would leave it behind.
    writeFile(modelsRootDirectory() +
                  QStringLiteral("/.metadata/models--owner--model/main/config.json.metadata"),
              "x");
    writeFile(modelsRootDirectory() + QStringLiteral("/models--other--model/keep"), "x");
    deleteModelFiles(m_entry);
    EXPECT_FALSE(QFileInfo::exists(repoFolder()));
    EXPECT_FALSE(
        QFileInfo::exists(modelsRootDirectory() + QStringLiteral("/.metadata/models--owner--model")));
    EXPECT_TRUE(QFileInfo::exists(modelsRootDirectory() + QStringLiteral("/models--other--model/keep")));
    deleteModelFiles(m_entry); // already gone: silent
}

TEST(ModelFolderTable, WeightMapKeepsOnlyStringValues)
{
    const QString path = modelsRootDirectory() + QStringLiteral("/index-test.json");
    writeFile(path, twoShards);
    EXPECT_EQ(weightMapFiles(path), (QSet<QString>{QStringLiteral("model-00001-of-00002.safetensors"),
                                                   QStringLiteral("model-00002-of-00002.safetensors")}));
    // Valid JSON, but not an object, so there is no weight map to read. The result is an empty
    // set, the same as for the missing file below.
    writeFile(path, R"([1,2])");
    EXPECT_TRUE(weightMapFiles(path).isEmpty());
    EXPECT_TRUE(weightMapFiles(path + QStringLiteral(".missing")).isEmpty());
    QFile::remove(path);
}

TEST(ModelFolderTable, InvalidRepositoryIDsHaveNoFolder)
{
    const QString root = modelsRootDirectory();
    // Even a folder that an invalid id might map to is never looked at.
    writeFile(root + QStringLiteral("/models--nomodel/snapshots/c1/config.json"), "{}");
    // Each id lacks an owner, a name or both. Deletion matters most: if such an id gave an empty
    // folder name, the path would be the root itself and the planted file would be gone after the
    // loop.
    for (const char *id : {"nomodel", "", "/", "owner/", "/model", "//"}) {
        const LocalModelCatalogEntry entry = entryFor(QString::fromLatin1(id));
        EXPECT_FALSE(isFullyDownloaded(entry)) << id;
        EXPECT_FALSE(hasPartialSnapshot(entry)) << id;
        EXPECT_EQ(downloadedByteCount(entry), 0) << id;
        deleteModelFiles(entry);
    }
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/models--nomodel/snapshots/c1/config.json")));
    QDir(root).removeRecursively();
}

// With no usable folder for the models (application data, cache and temporary folder all
// refused), a download says so before any request instead of blaming the repository id.
TEST(ModelFolderTable, WithoutAnyFolderForModelsADownloadSaysSo)
{
    const QString home = DossioTest::testRootPath() + QStringLiteral("/home-without-folders");
    // The test-mode data and cache folders lie under ~/.qttest, and the temporary folder is TMPDIR:
    // all three are files here.
    writeFile(home + QStringLiteral("/.qttest"), "not a folder");
    writeFile(home + QStringLiteral("/tmp"), "not a folder");
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedTemporary = qgetenv("TMPDIR");
    // Runs on each way out, including a failed ASSERT, which returns early; otherwise later tests
    // in this process would inherit the unusable folders.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", savedHome);
        qputenv("TMPDIR", savedTemporary);
    });
    qputenv("HOME", QFile::encodeName(home));
    qputenv("TMPDIR", QFile::encodeName(home + QStringLiteral("/tmp")));
    // Proves the setup: with a usable folder left, the download would get past the check under
    // test.
    ASSERT_EQ(modelsRootDirectory(), QString());

    DownloadThreads threads;
    const QFuture<std::optional<ModelRuntimeFailure>> download =
        downloadModelFiles(threads, entryFor(QStringLiteral("owner/model")), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return download.isFinished(); }, DossioTest::resultWaitMs()));
    ASSERT_EQ(download.resultCount(), 1);
    const std::optional<ModelRuntimeFailure> failure = download.result();
    ASSERT_TRUE(failure.has_value());
    // A bad repository id would be reported with Source::runtime, so this tells the two causes
    // apart.
    EXPECT_EQ(failure->source(), ModelRuntimeFailure::Source::fileSystem);
    EXPECT_EQ(failure->localizedDescription(),
              QStringLiteral("There is no folder to download the model into: neither the application data "
                             "folder, the cache folder nor the private temporary folder can be used."));
}

struct RepositoryIDCase
{
    const char *id;
    std::optional<HubRepository> expected;
};

TEST(HubRepositoryTable, ParsesLikeTheHubClient)
{
    // Leading slashes are skipped and the next slash ends the owner; the rest is the name,
    // unchanged. So a/b/c gives a and b/c, while a//b gives a and /b. An empty owner or name gives
    // nullopt.
    const RepositoryIDCase cases[] = {
        {"owner/model", HubRepository{"owner", "model"}},
        {"a/b/c", HubRepository{"a", "b/c"}},
        {"/a/b", HubRepository{"a", "b"}},
        {"a//b", HubRepository{"a", "/b"}},
        {"nomodel", std::nullopt},
        {"owner/", std::nullopt},
        {"", std::nullopt},
        {"///", std::nullopt},
    };
    for (const RepositoryIDCase &c : cases)
        EXPECT_EQ(HubRepository::parse(QString::fromLatin1(c.id)), c.expected) << c.id;
    EXPECT_EQ(HubRepository({"a", "b/c"}).folderName(), QStringLiteral("models--a--b--c"));
}

TEST(HubPathTable, RefusesPathsThatLeaveTheirFolder)
{
    // Paths are judged by the parts between slashes: an empty part, a single dot or a double dot
    // is refused, while ..json is an ordinary name. A leading or trailing slash makes an empty
    // part. The backslash case shows that other separators cannot hide a double dot.
    const std::pair<const char *, bool> cases[] = {
        {"config.json", true}, {"sub/dir/model.safetensors", true},
        {"..json", true},      {"/etc/passwd.json", false},
        {"../x.json", false},  {"a/../../x.json", false},
        {"a//b.json", false},  {"./x.json", false},
        {"a/.", false},        {"a\\..\\x.json", false},
        {"", false},           {"dir/", false},
    };
    for (const auto &[path, safe] : cases)
        EXPECT_EQ(isSafeRepositoryPath(QString::fromLatin1(path)), safe) << path;
    // Built from a QChar because a C string in the table would end at the NUL. System file calls
    // stop there as well, so the name used would differ from the name checked.
    EXPECT_FALSE(isSafeRepositoryPath(QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b")));
}

TEST(HubPathTable, CommitsAreFortyHexDigits)
{
    EXPECT_TRUE(isHubCommitHash(QStringLiteral("0123456789abcdefABCDEF0123456789abcdef01")));
    EXPECT_FALSE(isHubCommitHash(QStringLiteral("0123456789abcdef0123456789abcdef0123456")));
    EXPECT_FALSE(isHubCommitHash(QStringLiteral("0123456789abcdef0123456789abcdef012345678")));
    // Forty characters long, so the length is right and only the digit test can refuse it.
    EXPECT_FALSE(isHubCommitHash(QStringLiteral("../../../../../../../../../../../../../x")));
    EXPECT_FALSE(isHubCommitHash(QStringLiteral("main")));
}

TEST(HubPathTable, UnsafeETagsAreHashedIntoBlobNames)
{
    EXPECT_EQ(hubBlobName(QStringLiteral("abc-123_x.y")), QStringLiteral("abc-123_x.y"));
    // Separators, spaces and dot names must not reach the file system, so each etag is replaced by
    // a name of fixed length. Equal etags must give equal names, or a stored blob would not be
    // found again.
    for (const char *etag : {"..", ".", "../../evil", "a/b", "a b", "x\\y"}) {
        const QString name = hubBlobName(QString::fromLatin1(etag));
        EXPECT_EQ(name.size(), 64) << etag;
        EXPECT_EQ(name, hubBlobName(QString::fromLatin1(etag))) << etag;
    }
    EXPECT_EQ(hubBlobName(QString(129, QLatin1Char('a'))).size(), 64);
}

} // namespace
