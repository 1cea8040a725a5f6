/*
 * Drives the hub downloader against a fake model hub on the local machine and checks what ends up
 * in the cache folder, which requests were sent and which progress was reported. A test shapes the
 * hub's files and scripted answers first, then calls run(), which starts a download and spins the
 * event loop until its outcome arrives. The cache folder, the request logs and the scripts outlive
 * a run, so a second run() in the same test meets what the first one left behind. Tests that look
 * only at the later run clear the request log in between, while the progress reports are cleared
 * by run() itself.
 */
#include "FakeModelHub.h"
#include "TestEnvironment.h"
#include "TestTime.h"

#include "Models/AppManagedHubDownloader.h"
#include "Models/MLXLocalModelRuntime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

using DossioTest::FakeModelHub;
using MLXLocalModelRuntime::ModelProgress;
using Script = FakeModelHub::GetScript;

// Deterministic filler whose content depends on the offset. The i / 251 term breaks the 256-byte
// period of i * 7: byte 0 is 0, byte 256 is 1 and the byte at one mebibyte is 81. A body joined at
// a wrong offset therefore differs from the expected one instead of matching by repetition.
QByteArray pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// A file that cannot be opened reads as empty, so comparing the result with non-empty content also
// checks that the file exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// 3145745 bytes: large enough to be cut after one or two mebibytes with a real remainder, and not
// a whole number of mebibytes. The odd size also makes the offsets in the expected Range headers
// easy to tell apart.
const QByteArray weights = pattern(3 * 1024 * 1024 + 17);
constexpr qint64 mebibyte = 1024 * 1024;

// Fixture holding one fake hub, one cache root and the switches a test may set before run(): the
// timeout, the cancellation flag and the report hook.
class HubDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fresh folder for each test, so that files stored by one test cannot count as already
        // present in another.
        m_root = DossioTest::testRootPath() + QStringLiteral("/hub-") +
                 QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_hub.files[QStringLiteral("config.json")] = {R"({"model_type":"test"})"};
        m_hub.files[QStringLiteral("tokenizer.json")] = {R"({"version":"1.0"})"};
        // The one file marked large: it is redirected to the storage host, and its ETag is the
        // SHA-256 of its content, which the checksum tests depend on.
        m_hub.files[QStringLiteral("model.safetensors")] = {weights, true};
        m_hub.files[QStringLiteral("README.md")] = {"# Model"};
        m_hub.files[QStringLiteral("sub/chat_template.jinja")] = {"{{ messages }}"};
        // A directory whose name looks like a wanted file. It must be left out by its type, not by
        // its name. It also brings the listing to six entries, which at two per page makes the
        // three listing requests the tests expect.
        m_hub.directories = {QStringLiteral("weights.json")};
    }

    // Builds a new downloader from the fixture's current settings. The timeout is passed on here,
    // so a change to it affects only downloaders made afterwards. The cancellation flag is shared,
    // so a test can still set it while a run is going.
    AppManagedHubDownloader downloader() const
    {
        // The client wants a non-const manager, while this method is const so that lock paths and
        // runs can ask for a downloader alike.
        HubClient client(m_hub.url(), const_cast<QNetworkAccessManager *>(&m_network));
        client.setTimeoutMilliseconds(m_timeoutMilliseconds);
        // The last argument is the local-files-only switch; false lets the downloader use the
        // network.
        AppManagedHubDownloader result(client, HubCache(m_root), false);
        result.setCancellationFlag(m_cancel);
        return result;
    }

    // Runs one download to its end and returns the outcome as if the call were synchronous. The
    // callbacks arrive while qWaitFor processes events, on this same thread, so they can touch the
    // fixture without locking.
    HubResult<QString> run(const QString &revision = QStringLiteral("main"),
                           const QStringList &patterns = MLXLocalModelRuntime::explicitDownloadPatterns())
    {
        // Reports belong to the latest run only; a test that needs those of an earlier run has to
        // copy them first.
        m_reports.clear();
        std::optional<HubResult<QString>> result;
        QObject context;
        // The downloader is a temporary that is gone once this statement ends, before the outcome
        // arrives. A run in progress must therefore not depend on the downloader object staying
        // alive.
        downloader().downloadRepository(
            m_repository, revision, patterns,
            [this](const ModelProgress &progress) {
                m_reports.append(progress);
                // The hook runs inside the progress callback, after the report is stored. This
                // lets the cancellation tests act at a chosen point of the run.
                if (m_onReport)
                    m_onReport(progress);
            },
            &context, [&](HubResult<QString> outcome) { result = std::move(outcome); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, DossioTest::resultWaitMs()));
        // A run that never completes has already failed the expectation above. The made-up failure
        // only gives the caller something to return, so that reading an empty optional is avoided.
        if (!result)
            return ModelRuntimeFailure::make(ModelRuntimeFailure::Source::hubClient,
                                             QStringLiteral("timed out"));
        return *result;
    }

    // Gives an empty text for a success, so a test can compare against the expected message
    // directly and an unexpected success shows up as a mismatch.
    static QString failureText(const HubResult<QString> &result)
    {
        const auto *failure = std::get_if<ModelRuntimeFailure>(&result);
        return failure ? failure->localizedDescription() : QString();
    }

    // The cache folder name is fixed for owner/model, so tests that change the repository cannot
    // use this helper.
    QString repoFolder() const { return m_root + QStringLiteral("/models--owner--model"); }
    // The folder named by the commit the hub holds. It does not apply where the commit header is
    // replaced or where the requested revision is itself a commit; those tests spell out their own
    // path.
    QString snapshot() const
    {
        return repoFolder() + QStringLiteral("/snapshots/") + QString::fromLatin1(m_hub.commit);
    }
    // Where the bytes of an unfinished transfer are kept. The name comes from the file's ETag, so
    // changing the content or the ETag in the hub changes this path too.
    QString partialOf(const QString &path) const
    {
        return repoFolder() + QStringLiteral("/blobs/") + QString::fromLatin1(m_hub.etagOf(path)) +
               QStringLiteral(".incomplete");
    }
    // One entry for each GET that reached the storage host since the log was last cleared, in
    // arrival order. A request without a Range header is listed as "none", which stands for a
    // transfer from the start.
    QStringList getRanges() const
    {
        QStringList ranges;
        // The weights are redirected to the storage host, which sees the Range that was sent.
        for (const DossioTest::HttpRequest &request : m_hub.storageRequests())
            if (request.method == "GET")
                ranges.append(QString::fromLatin1(request.headers.value("range", "none")));
        return ranges;
    }

    FakeModelHub m_hub;
    // Declared after the hub and so destroyed before it: the client side goes away while the
    // servers still exist.
    QNetworkAccessManager m_network;
    QString m_root;
    HubRepository m_repository{QStringLiteral("owner"), QStringLiteral("model")};
    // Shared by all downloaders of the test and not reset by run(). Once set, it stays set until
    // the test stores false again.
    std::shared_ptr<std::atomic_bool> m_cancel = std::make_shared<std::atomic_bool>(false);
    QList<ModelProgress> m_reports;
    std::function<void(const ModelProgress &)> m_onReport;
    // The hub client's silence limit: generous unless the test is of it.
    int m_timeoutMilliseconds = int(DossioTest::scaled(std::chrono::minutes(1)).count());
};

// The full path of a first download: cache layout, request order and progress. Later tests build
// on this layout and check only their own difference from it.
TEST_F(HubDownloadTest, FreshDownloadFillsAValidHubCache)
{
    const HubResult<QString> result = run();
    ASSERT_TRUE(std::holds_alternative<QString>(result)) << failureText(result).toStdString();
    EXPECT_EQ(std::get<QString>(result), snapshot());

    EXPECT_EQ(readFile(snapshot() + QStringLiteral("/model.safetensors")), weights);
    EXPECT_EQ(readFile(snapshot() + QStringLiteral("/config.json")),
              m_hub.files[QStringLiteral("config.json")].content);
    EXPECT_TRUE(QFileInfo::exists(snapshot() + QStringLiteral("/sub/chat_template.jinja")));
    // README.md is listed by the hub but matches none of the wanted patterns, so it must not be
    // stored.
    EXPECT_FALSE(QFileInfo::exists(snapshot() + QStringLiteral("/README.md")));
    EXPECT_TRUE(MLXLocalModelRuntime::isCompleteSnapshot(snapshot()));
    // Snapshot entries are relative links into blobs/, named by ETag.
    const QFileInfo link(snapshot() + QStringLiteral("/sub/chat_template.jinja"));
    EXPECT_TRUE(link.isSymLink());
    // Qt returns the absolute target even when the link itself is relative, hence the absolute
    // path on the expected side.
    EXPECT_EQ(QFile::symLinkTarget(link.filePath()),
              repoFolder() + QStringLiteral("/blobs/") +
                  QString::fromLatin1(m_hub.etagOf(QStringLiteral("sub/chat_template.jinja"))));
    EXPECT_FALSE(QFileInfo(link.filePath()).symLinkTarget().isEmpty());
    // The ref file holds the bare commit, without a line break, which is how a branch name leads
    // to its snapshot folder.
    EXPECT_EQ(readFile(repoFolder() + QStringLiteral("/refs/main")), m_hub.commit);
    // A finished transfer must leave no partial file, or the next run would find something to
    // resume.
    EXPECT_TRUE(QDir(repoFolder() + QStringLiteral("/blobs"))
                    .entryList({QStringLiteral("*.incomplete")}, QDir::Files)
                    .isEmpty());

    // Three listing pages, then metadata and transfer per selected file in path order.
    const QStringList expected = {"GET /api/models/owner/model/tree/main",
                                  "GET /api/models/owner/model/tree/main",
                                  "GET /api/models/owner/model/tree/main",
                                  "HEAD /owner/model/resolve/main/config.json",
                                  "GET /owner/model/resolve/main/config.json",
                                  "HEAD /owner/model/resolve/main/model.safetensors",
                                  "GET /owner/model/resolve/main/model.safetensors",
                                  "HEAD /owner/model/resolve/main/sub/chat_template.jinja",
                                  "GET /owner/model/resolve/main/sub/chat_template.jinja",
                                  "HEAD /owner/model/resolve/main/tokenizer.json",
                                  "GET /owner/model/resolve/main/tokenizer.json"};
    EXPECT_EQ(m_hub.hubRequestLines(), expected);
    EXPECT_EQ(m_hub.storageRequests().size(), 2); // the redirected HEAD and GET of the weights
    for (const auto &request : m_hub.hubRequests()) {
        // Resuming counts bytes of the file itself. A compressed transfer would make offsets and
        // sizes on disk disagree with the announced ones.
        EXPECT_EQ(request.headers.value("accept-encoding"), "identity");
        EXPECT_FALSE(request.headers.contains("authorization"));
    }

    // Progress: starts at 0, never goes back, never passes the total, ends at the total.
    ASSERT_FALSE(m_reports.isEmpty());
    // The total has to be known in the first report, before any transfer, so it comes from the
    // listing. Here it is 21 + 3145745 + 14 + 17 = 3145797 bytes.
    const qint64 total = m_reports.first().totalUnitCount;
    qint64 sum = 0;
    for (const auto &[path, file] : m_hub.files.asKeyValueRange())
        if (path != QStringLiteral("README.md"))
            sum += file.content.size();
    EXPECT_EQ(total, sum);
    EXPECT_EQ(m_reports.first().completedUnitCount, 0);
    EXPECT_EQ(m_reports.last().completedUnitCount, total);
    for (qsizetype i = 1; i < m_reports.size(); ++i) {
        EXPECT_GE(m_reports[i].completedUnitCount, m_reports[i - 1].completedUnitCount);
        EXPECT_LE(m_reports[i].completedUnitCount, total);
        EXPECT_EQ(m_reports[i].totalUnitCount, total);
    }
}

// Once the files are stored, a run still asks for the three listing pages but sends neither HEAD
// nor GET for a file.
TEST_F(HubDownloadTest, SecondDownloadOnlyLists)
{
    ASSERT_TRUE(std::holds_alternative<QString>(run()));
    m_hub.clearRequests();
    ASSERT_TRUE(std::holds_alternative<QString>(run()));
    EXPECT_EQ(m_hub.hubRequestLines(),
              QStringList(3, QStringLiteral("GET /api/models/owner/model/tree/main")));
    EXPECT_TRUE(m_hub.storageRequests().isEmpty());
    // 0, then each file's floor added in path order, then the total once more.
    QList<qint64> counts;
    for (const ModelProgress &report : std::as_const(m_reports))
        counts.append(report.completedUnitCount);
    const qint64 config = m_hub.files[QStringLiteral("config.json")].content.size();
    const qint64 jinja = m_hub.files[QStringLiteral("sub/chat_template.jinja")].content.size();
    const qint64 tokenizer = m_hub.files[QStringLiteral("tokenizer.json")].content.size();
    const qint64 all = config + weights.size() + jinja + tokenizer;
    // With the fixture's sizes this is 0, 21, 3145766, 3145780, 3145797, 3145797. The last value
    // appears twice because the end of the run is reported in addition to the last file.
    EXPECT_EQ(counts, (QList<qint64>{0, config, config + weights.size(), all - tokenizer, all, all}));
}

// A dropped connection is a failure, but the bytes that arrived stay on disk under the partial
// name and the next run asks only for the rest.
TEST_F(HubDownloadTest, CutConnectionKeepsReceivedBytesAndResumesThere)
{
    m_hub.getScripts[QStringLiteral("model.safetensors")] = {{Script::Kind::cutAfter, mebibyte}};
    const HubResult<QString> first = run();
    ASSERT_TRUE(std::holds_alternative<ModelRuntimeFailure>(first));
    EXPECT_EQ(std::get<ModelRuntimeFailure>(first).source(), ModelRuntimeFailure::Source::network);
    EXPECT_EQ(QFileInfo(partialOf(QStringLiteral("model.safetensors"))).size(), mebibyte);
    // The file stored before the cut stays and counts as present.
    EXPECT_TRUE(QFileInfo::exists(snapshot() + QStringLiteral("/config.json")));

    // Without this, the GET of the first run would also appear in getRanges(). The script was used
    // up by that run, so the next GET is answered in full.
    m_hub.clearRequests();
    const HubResult<QString> second = run();
    ASSERT_TRUE(std::holds_alternative<QString>(second)) << failureText(second).toStdString();
    // The redirect to the storage host keeps the Range header.
    EXPECT_EQ(getRanges(), QStringList{QStringLiteral("bytes=1048576-")});
    EXPECT_EQ(readFile(snapshot() + QStringLiteral("/model.safetensors")), weights);
    EXPECT_FALSE(
        m_hub.hubRequestLines().contains(QStringLiteral("GET /owner/model/resolve/main/config.json")));
}

// Here the connection stays open but goes quiet, so only the client's own time limit can end the
// run.
TEST_F(HubDownloadTest, SilentConnectionTimesOutAndKeepsItsBytes)
{
    // Must be set before run(), which builds the downloader with it. A short limit keeps the test
    // quick.
    m_timeoutMilliseconds = 500;
    m_hub.getScripts[QStringLiteral("model.safetensors")] = {{Script::Kind::stallAfter, mebibyte}};
    const HubResult<QString> result = run();
    ASSERT_TRUE(std::holds_alternative<ModelRuntimeFailure>(result));
    EXPECT_EQ(std::get<ModelRuntimeFailure>(result).source(), ModelRuntimeFailure::Source::network);
    // Qt ends a silent transfer as if it were cancelled; the user reads that it timed out.
    EXPECT_EQ(
        failureText(result),
        QStringLiteral("The connection to the model hub (127.0.0.1) timed out. Try the download again; it "
                       "continues where it stopped."));
    EXPECT_EQ(QFileInfo(partialOf(QStringLiteral("model.safetensors"))).size(), mebibyte);
}

// A reply that failed in a given way, for the texts of transport failures.
class FailedReply final : public QNetworkReply
{
public:
    // The setters are protected in QNetworkReply, so a subclass is needed to make a reply that
    // failed without any network. The URL matters as well: its host is the name shown in the
    // messages.
    FailedReply(NetworkError code, const QString &qtText)
    {
        setUrl(QUrl(QStringLiteral("https://huggingface.co/owner/model/resolve/main/config.json")));
        setError(code, qtText);
        setFinished(true);
    }
    void abort() override {}

protected:
    // Reports that there is nothing to read, as the error alone is under test.
    qint64 readData(char *, qint64) override { return -1; }
};

// Qt's error codes fall into three groups: no connection could be made, the connection went
// silent, and the remainder, for which Qt's own text is passed on unchanged.
TEST(HubTransportFailure, SaysWhatHappenedInWordsAUserCanActOn)
{
    const QString unreachable =
        QStringLiteral("The model hub (huggingface.co) could not be reached. Check the "
                       "internet connection, then try the download again.");
    const QString timedOut =
        QStringLiteral("The connection to the model hub (huggingface.co) timed out. Try the "
                       "download again; it continues where it stopped.");
    const struct
    {
        QNetworkReply::NetworkError code;
        const char *qtText;
        QString expected;
    } cases[] = {
        {QNetworkReply::HostNotFoundError, "Host huggingface.co not found", unreachable},
        {QNetworkReply::ConnectionRefusedError, "Connection refused", unreachable},
        {QNetworkReply::TemporaryNetworkFailureError, "Temporary network failure.", unreachable},
        {QNetworkReply::OperationCanceledError, "Operation canceled", timedOut},
        {QNetworkReply::TimeoutError, "Socket operation timed out", timedOut},
        {QNetworkReply::RemoteHostClosedError, "Connection closed", QStringLiteral("Connection closed")},
    };
    for (const auto &c : cases) {
        const FailedReply reply(c.code, QString::fromLatin1(c.qtText));
        const ModelRuntimeFailure failure = hubTransportFailure(reply);
        EXPECT_EQ(failure.localizedDescription(), c.expected) << c.qtText;
        // The original code has to survive the rewording, so callers can still tell cases apart
        // that share one message.
        EXPECT_EQ(failure.networkError(), c.code) << c.qtText;
    }
}

// The lock must hold between processes and not just between objects in one process, so a helper
// program takes it.
TEST_F(HubDownloadTest, DownloadInAnotherProcessBlocksThisOne)
{
    const QString tool =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("hold_lock_file"));
    ASSERT_TRUE(QFileInfo(tool).isExecutable()) << "build the hold_lock_file test tool";
    // The lock file's folder is otherwise missing at this point, and the helper needs it in order
    // to create the lock.
    QDir().mkpath(m_root + QStringLiteral("/.locks"));
    QProcess holder;
    holder.start(tool, {downloader().downloadLockPath(m_repository)});
    // Waiting for the helper's output makes sure that it holds the lock before the run starts;
    // otherwise the two would race for it.
    ASSERT_TRUE(holder.waitForReadyRead(DossioTest::resultWaitMs()));
    EXPECT_EQ(holder.readAll().trimmed(), "locked");
    const HubResult<QString> result = run();
    ASSERT_TRUE(std::holds_alternative<ModelRuntimeFailure>(result));
    EXPECT_EQ(std::get<ModelRuntimeFailure>(result).source(), ModelRuntimeFailure::Source::busy);
    // Closing its input tells the helper to end. Only after it has exited is the lock expected to
    // be free for the next run.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(DossioTest::resultWaitMs()));
    EXPECT_TRUE(std::holds_alternative<QString>(run()));
}

TEST_F(HubDownloadTest, ResumedProgressCountsTheBytesOnDisk)
{
    m_hub.getScripts[QStringLiteral("model.safetensors")] = {{Script::Kind::cutAfter, 2 * mebibyte}};
    run();
    // The config file is stored by the first run, so its 21 bytes are counted as complete before
    // the weights are resumed.
    const qint64 before = m_hub.files[QStringLiteral("config.json")].content.size();
    m_hub.clearRequests();
    run();
    // The ranged transfer starts counting at the bytes already on disk, never from zero.
    for (const ModelProgress &report : std::as_const(m_reports)) {
        // With 21 bytes before and 2097152 kept, the count has to jump from 21 straight to 2097173
        // or beyond. Any report between the two would mean that the kept bytes were counted again.
        EXPECT_FALSE(report.completedUnitCount > before && report.completedUnitCount < before + 2 * mebibyte)
            << report.completedUnitCount;
    }
    EXPECT_EQ(getRanges(), QStringList{QStringLiteral("bytes=2097152-")});
}

// The reports count what arrives over the network in the run, and only that: files already
// stored and the kept part of a resumed file do not count; a file fetched again from its start
// after the hub refused or ignored its range counts whole.
TEST_F(HubDownloadTest, ReportsCountTheBytesThatArriveInTheRun)
{
    const qint64 config = m_hub.files[QStringLiteral("config.json")].content.size();
    // The two files after the weights in path order. They arrive over the network in all four
    // cases, because the earlier run stops at the weights before reaching them.
    const qint64 later = m_hub.files[QStringLiteral("sub/chat_template.jinja")].content.size() +
                         m_hub.files[QStringLiteral("tokenizer.json")].content.size();
    const struct
    {
        const char *name;
        // The run before, cut in the weights after a mebibyte; none when absent.
        bool cutRunBefore;
        // A stale partial file of the weights, larger than the file (the hub refuses its range).
        bool stalePartial;
        QList<Script> scripts;
        // The expected sums are 3145797 for fresh, 2097200 for resumed, 3145776 for range ignored
        // and 3145797 for range refused. The two cases with an earlier run leave out the config
        // file, which that run stored.
        qint64 received;
    } cases[] = {
        {"fresh", false, false, {}, config + weights.size() + later},
        {"resumed", true, false, {}, weights.size() - mebibyte + later},
        {"range ignored", true, false, {{Script::Kind::ignoreRange}}, weights.size() + later},
        {"range refused", false, true, {}, config + weights.size() + later},
    };
    for (const auto &c : cases) {
        // A new root for each case, since files stored by the previous case would lower the
        // received count.
        m_root = DossioTest::testRootPath() + QStringLiteral("/hub-") +
                 QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (c.cutRunBefore) {
            m_hub.getScripts[QStringLiteral("model.safetensors")] = {{Script::Kind::cutAfter, mebibyte}};
            ASSERT_TRUE(std::holds_alternative<ModelRuntimeFailure>(run())) << c.name;
        }
        if (c.stalePartial) {
            ASSERT_TRUE(QDir().mkpath(repoFolder() + QStringLiteral("/blobs")));
            // The file object ends with this block, which flushes and closes it, so the run sees
            // the full stale length.
            QFile stale(partialOf(QStringLiteral("model.safetensors")));
            ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
            stale.write(QByteArray(weights.size() + 10, 'x'));
        }
        // Replaces the scripts of the file, including the empty list for cases that need a normal
        // answer.
        m_hub.getScripts[QStringLiteral("model.safetensors")] = c.scripts;
        const HubResult<QString> result = run();
        ASSERT_TRUE(std::holds_alternative<QString>(result))
            << c.name << ": " << failureText(result).toStdString();
        ASSERT_FALSE(m_reports.isEmpty()) << c.name;
        EXPECT_EQ(m_reports.first().receivedByteCount, 0) << c.name;
        EXPECT_EQ(m_reports.last().receivedByteCount, c.received) << c.name;
        // Restarting a file from its beginning must not take back bytes already reported as
        // received, so the count may only stay or grow.
        for (qsizetype i = 1; i < m_reports.size(); ++i)
            EXPECT_GE(m_reports[i].receivedByteCount, m_reports[i - 1].receivedByteCount) << c.name;
    }
}

// A partial file longer than the real one cannot be resumed. The request starts at 3145745 + 10 =
// 3145755, past the end, so it is refused and the file is fetched again without a range.
TEST_F(HubDownloadTest, RefusedRangeRestartsOnceFromZero)
{
    QDir().mkpath(repoFolder() + QStringLiteral("/blobs"));
    QFile stale(partialOf(QStringLiteral("model.safetensors")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray(weights.size() + 10, 'x'));
    // Closed explicitly because the object lives until the end of the test, while the run needs
    // the bytes on disk now.
    stale.close();
    const HubResult<QString> result = run();
    ASSERT_TRUE(std::holds_alternative<QString>(result)) << failureText(result).toStdString();
    EXPECT_EQ(getRanges(), (QStringList{QStringLiteral("bytes=3145755-"), QStringLiteral("none")}));
    EXPECT_EQ(readFile(snapshot() + QStringLiteral("/model.safetensors")), weights);
}

// The restart after a refused range happens once. A second 416 answers a request that carried no
// kept bytes, so it is reported like any other HTTP failure instead of looping.
TEST_F(HubDownloadTest, SecondRefusalFailsWithItsStatus)
{
    QDir().mkpath(repoFolder() + QStringLiteral("/blobs"));
    QFile stale(partialOf(QStringLiteral("model.safetensors")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("abc");
    stale.close();
    m_hub.getScripts[QStringLiteral("model.safetensors")] = {{Script::Kind::status, 416},
                                                             {Script::Kind::status, 416}};
    EXPECT_EQ(failureText(run()), QStringLiteral("Download failed for model.safetensors with HTTP 416."));
    EXPECT_EQ(getRanges().size(), 2);
}

// A partial answer is accepted only if it begins where it was asked to; appending bytes from
// another offset would spoil the file.
TEST_F(HubDownloadTest, MisplacedRangeRestartsFromZero)
{
    m_hub.getScripts[QStringLiteral("model.safetensors")] = {{Script::Kind::cutAfter, mebibyte},
                                                             {Script::Kind::wrongRangeStart}};
    run();
    const HubResult<QString> result = run();
    ASSERT_TRUE(std::holds_alternative<QString>(result)) << failureText(result).toStdString();
    // The log is not cleared between the two runs: the first entry is the cut transfer, the second
    // the misplaced answer and the third the restart.
    EXPECT_EQ(getRanges(), (QStringList{QStringLiteral("none"), QStringLiteral("bytes=1048576-"),
                                        QStringLiteral("none")}));
    EXPECT_EQ(readFile(snapshot() + QStringLiteral("/model.safetensors")), weights);
}

// The hub may answer a range request with the whole file. Appending it to the kept mebibyte would
// give 1048576 + 3145745 = 4194321 bytes, so the partial file has to be overwritten from its
// start.
TEST_F(HubDownloadTest, IgnoredRangeReplacesThePartialFile)
{
    m_hub.getScripts[QStringLiteral("model.safetensors")] = {{Script::Kind::cutAfter, mebibyte},
                                                             {Script::Kind::ignoreRange}};
    run();
    ASSERT_TRUE(std::holds_alternative<QString>(run()));
    EXPECT_EQ(readFile(snapshot() + QStringLiteral("/model.safetensors")), weights);
}

// The second pass reuses the cache of the first. tokenizer.json is last in path order and is not
// stored by a failed run, so it is requested again and meets the new status.
TEST_F(HubDownloadTest, HttpFailuresNameFileAndStatus)
{
    for (const int status : {404, 500}) {
        m_hub.getScripts[QStringLiteral("tokenizer.json")] = {{Script::Kind::status, status}};
        EXPECT_EQ(failureText(run()),
                  QStringLiteral("Download failed for tokenizer.json with HTTP %1.").arg(status));
        // The failure body never reaches the partial file.
        EXPECT_FALSE(QFileInfo::exists(partialOf(QStringLiteral("tokenizer.json"))));
    }
}

TEST_F(HubDownloadTest, ListingFailureAndUnreachableHub)
{
    m_hub.files.clear();
    m_hub.pageSize = 1;
    HubClient unreachable(QUrl(QStringLiteral("http://127.0.0.1:1")), &m_network);
    AppManagedHubDownloader offline(unreachable, HubCache(m_root), false);
    std::optional<HubResult<QString>> result;
    QObject context;
    // Empty arguments stand for the patterns and the progress callback: a run must cope with
    // having nobody to report to.
    offline.downloadRepository(
        m_repository, QStringLiteral("main"), {}, {}, &context,
        [&](HubResult<QString> outcome) { result = std::move(outcome); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, DossioTest::resultWaitMs()));
    ASSERT_TRUE(std::holds_alternative<ModelRuntimeFailure>(*result));
    EXPECT_EQ(std::get<ModelRuntimeFailure>(*result).networkError(), QNetworkReply::ConnectionRefusedError);
    EXPECT_EQ(failureText(*result),
              QStringLiteral("The model hub (127.0.0.1) could not be reached. Check the "
                             "internet connection, then try the download again."));
}

// Covers a leading parent step, an absolute path, a parent step inside the path, backslashes and
// an empty path component. Valid files are listed alongside, so one bad entry has to stop the
// whole run, not just be skipped.
TEST_F(HubDownloadTest, HostileListedPathsAreRefusedBeforeAnyTransfer)
{
    for (const char *path :
         {"../../escape.json", "/etc/evil.json", "sub/../../x.json", "a\\..\\b.json", "sub//c.json"}) {
        m_hub.files[QString::fromLatin1(path)] = {"{}"};
        m_hub.clearRequests();
        const QString text = failureText(run());
        EXPECT_TRUE(text.contains(QStringLiteral("unsafe file path"))) << path << text.toStdString();
        // Only listing requests may appear. A HEAD or GET for any file would mean that transfers
        // began before the whole listing had been checked.
        for (const QString &line : m_hub.hubRequestLines())
            EXPECT_TRUE(line.startsWith(QStringLiteral("GET /api/"))) << path;
        // Leaves one bad path in the listing at a time, so each pass tests its own path.
        m_hub.files.remove(QString::fromLatin1(path));
    }
    EXPECT_FALSE(QFileInfo::exists(m_root + QStringLiteral("/escape.json")));
    EXPECT_FALSE(QFileInfo::exists(snapshot()));
}

// Commit and ETag come from response headers and both become names in the cache, so neither may
// carry path steps into it.
TEST_F(HubDownloadTest, HostileCommitAndETagStayInsideTheRepositoryFolder)
{
    m_hub.setCommitHeader(QByteArray("../../../outside"));
    m_hub.files[QStringLiteral("config.json")].etag = QByteArray("../../../../evil");
    const HubResult<QString> result = run();
    ASSERT_TRUE(std::holds_alternative<QString>(result)) << failureText(result).toStdString();
    // The commit is ignored: files are stored under the revision, and the ref names it.
    EXPECT_EQ(std::get<QString>(result), repoFolder() + QStringLiteral("/snapshots/main"));
    EXPECT_EQ(readFile(repoFolder() + QStringLiteral("/refs/main")), "main");
    EXPECT_FALSE(QFileInfo::exists(m_root + QStringLiteral("/outside")));
    // The path uses main because snapshot() would name the hub's real commit, which is not sent
    // here.
    const QString blob = QFile::symLinkTarget(repoFolder() + QStringLiteral("/snapshots/main/config.json"));
    EXPECT_TRUE(blob.startsWith(repoFolder() + QStringLiteral("/blobs/"))) << blob.toStdString();
    // An ETag that cannot serve as a file name is stored under the name that hubBlobName() derives
    // from it.
    EXPECT_EQ(QFileInfo(blob).fileName(), hubBlobName(QStringLiteral("../../../../evil")));
}

// For large files the ETag is the content's SHA-256, so damage is noticed even though the size is
// right. The partial file goes as well, since resuming it could never lead to a matching hash.
TEST_F(HubDownloadTest, ContentThatDoesNotMatchItsHashIsDiscarded)
{
    m_hub.getScripts[QStringLiteral("model.safetensors")] = {{Script::Kind::corrupt}};
    const QString text = failureText(run());
    EXPECT_EQ(text, QStringLiteral(
                        "The download of model.safetensors does not match its checksum; it was discarded."));
    EXPECT_FALSE(QFileInfo::exists(partialOf(QStringLiteral("model.safetensors"))));
    EXPECT_FALSE(QFileInfo::exists(snapshot() + QStringLiteral("/model.safetensors")));
    // A resumed file is checked as a whole.
    m_hub.getScripts[QStringLiteral("model.safetensors")] = {{Script::Kind::cutAfter, mebibyte},
                                                             {Script::Kind::corrupt}};
    run();
    EXPECT_TRUE(failureText(run()).contains(QStringLiteral("checksum")));
    // Three runs in sequence: the first is cut at one mebibyte, the second resumes and fails the
    // checksum, and the third has no script left and succeeds from a clean start.
    ASSERT_TRUE(std::holds_alternative<QString>(run()));
}

// The checksum has to cover the kept bytes as well as the new ones. Hashing only what arrives in
// the resumed run would miss damage to the part on disk.
TEST_F(HubDownloadTest, ResumedFileWhoseKeptBytesChangedFailsItsChecksum)
{
    m_hub.getScripts[QStringLiteral("model.safetensors")] = {{Script::Kind::cutAfter, mebibyte}};
    ASSERT_TRUE(std::holds_alternative<ModelRuntimeFailure>(run()));
    const QString partial = partialOf(QStringLiteral("model.safetensors"));
    ASSERT_EQ(QFileInfo(partial).size(), mebibyte);
    {
        // One kept byte goes bad on disk; the rest of the body then arrives intact.
        QFile file(partial);
        // ReadWrite does not truncate, so the file keeps its length of one mebibyte and the next
        // run still resumes at the same offset.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(4096));
        // The inverted byte is sure to differ from the original, whatever its value.
        ASSERT_EQ(file.write(QByteArray(1, char(~weights.at(4096)))), 1);
    }

    m_hub.clearRequests();
    EXPECT_EQ(failureText(run()), QStringLiteral("The download of model.safetensors does not match its "
                                                 "checksum; it was discarded."));
    EXPECT_EQ(getRanges(), QStringList{QStringLiteral("bytes=1048576-")});
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_FALSE(QFileInfo::exists(snapshot() + QStringLiteral("/model.safetensors")));

    m_hub.clearRequests();
    ASSERT_TRUE(std::holds_alternative<QString>(run()));
    // The failed check removed the partial file, so this run has nothing to resume and asks for
    // the whole file.
    EXPECT_EQ(getRanges(), QStringList{QStringLiteral("none")});
    EXPECT_EQ(readFile(snapshot() + QStringLiteral("/model.safetensors")), weights);
}

TEST_F(HubDownloadTest, ShortBodyIsNotStoredAsComplete)
{
    // The reply ends cleanly but two bytes short of the announced size.
    m_hub.files[QStringLiteral("config.json")].etag = QByteArray("config-etag");
    m_hub.getScripts[QStringLiteral("config.json")] = {{Script::Kind::shortBody, 2}};
    const QString text = failureText(run());
    EXPECT_TRUE(text.startsWith(QStringLiteral("The download of config.json is incomplete")))
        << text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(snapshot() + QStringLiteral("/config.json")));
}

// Cancelling after a file is stored ends the run before the next file's HEAD, and the stored file
// is not fetched again later.
TEST_F(HubDownloadTest, CancellationBetweenFilesKeepsStoredFiles)
{
    m_onReport = [this](const ModelProgress &) {
        // The flag is set at the first report made once config.json is in the snapshot, which is
        // the gap between the first file and the weights.
        if (QFileInfo::exists(snapshot() + QStringLiteral("/config.json")))
            m_cancel->store(true);
    };
    const HubResult<QString> result = run();
    ASSERT_TRUE(std::holds_alternative<ModelRuntimeFailure>(result));
    EXPECT_EQ(std::get<ModelRuntimeFailure>(result).source(), ModelRuntimeFailure::Source::cancelled);
    EXPECT_FALSE(
        m_hub.hubRequestLines().contains(QStringLiteral("HEAD /owner/model/resolve/main/model.safetensors")));

    // Both have to be undone. config.json exists now, so the hook would cancel the next run at its
    // first report, and the flag itself would still be set.
    m_onReport = nullptr;
    m_cancel->store(false);
    m_hub.clearRequests();
    ASSERT_TRUE(std::holds_alternative<QString>(run()));
    EXPECT_FALSE(
        m_hub.hubRequestLines().contains(QStringLiteral("GET /owner/model/resolve/main/config.json")));
}

// Cancelling in the middle of a body must end as cancelled and not as a network failure, although
// the transfer is broken off in both cases.
TEST_F(HubDownloadTest, CancellationDuringATransferAbortsIt)
{
    m_onReport = [this](const ModelProgress &progress) {
        // The config file before it has only 21 bytes, so a count above 102400 can only come from
        // the weights.
        if (progress.completedUnitCount > 100 * 1024)
            m_cancel->store(true);
    };
    // Much larger than the fixture's file, so that a good part of the transfer is still ahead when
    // the flag is set.
    m_hub.files[QStringLiteral("model.safetensors")].content = pattern(64 * mebibyte);
    const HubResult<QString> result = run();
    ASSERT_TRUE(std::holds_alternative<ModelRuntimeFailure>(result));
    EXPECT_EQ(std::get<ModelRuntimeFailure>(result).source(), ModelRuntimeFailure::Source::cancelled);
}

// The lock is taken here by a second lock object in the same process. The run must give up at once
// and name the repository, without waiting for the lock.
TEST_F(HubDownloadTest, OneRunPerRepositoryAtATime)
{
    QDir().mkpath(m_root + QStringLiteral("/.locks"));
    QLockFile other(downloader().downloadLockPath(m_repository));
    // A wait of zero: the lock is either free now or the test stops.
    ASSERT_TRUE(other.tryLock(0));
    const HubResult<QString> result = run();
    ASSERT_TRUE(std::holds_alternative<ModelRuntimeFailure>(result));
    EXPECT_EQ(std::get<ModelRuntimeFailure>(result).source(), ModelRuntimeFailure::Source::busy);
    EXPECT_EQ(failureText(result),
              QStringLiteral("owner/model is already being downloaded. Wait for that download to finish."));
    // The lock is checked before the listing is requested, so a busy repository causes no traffic.
    EXPECT_TRUE(m_hub.hubRequests().isEmpty());
    other.unlock();
    EXPECT_TRUE(std::holds_alternative<QString>(run()));
}

// A full commit id already names its snapshot folder, so there is no branch to record. The hub
// still sends its own, different commit in the header, and the requested one wins.
TEST_F(HubDownloadTest, CommitRevisionIsUsedForEveryFileAndWritesNoRef)
{
    const QString revision = QStringLiteral("fedcba9876543210fedcba9876543210fedcba98");
    const HubResult<QString> result = run(revision);
    ASSERT_TRUE(std::holds_alternative<QString>(result)) << failureText(result).toStdString();
    EXPECT_EQ(std::get<QString>(result), repoFolder() + QStringLiteral("/snapshots/") + revision);
    EXPECT_FALSE(QFileInfo::exists(repoFolder() + QStringLiteral("/refs")));
}

// Paths are ordered as plain text: the dot sorts before the slash, so a.json comes before
// a/z.json.
TEST_F(HubDownloadTest, FilesAreHandledInPathOrderWithTheirFloors)
{
    m_hub.files.clear();
    // The three entries list a size of 5000, no size and a size of 0, while the real content is
    // one byte each. The run still succeeds, so the listed size serves for progress and not as a
    // check of the body.
    m_hub.files[QStringLiteral("b.json")] = {"b", false, std::nullopt, std::optional<qint64>(5000)};
    m_hub.files[QStringLiteral("a/z.json")] = {"z", false, std::nullopt, std::optional<qint64>()};
    m_hub.files[QStringLiteral("a.json")] = {"a", false, std::nullopt, std::optional<qint64>(0)};
    const QString text = failureText(run(QStringLiteral("main"), {}));
    EXPECT_TRUE(text.isEmpty()) << text.toStdString();
    QStringList heads;
    for (const QString &line : m_hub.hubRequestLines())
        if (line.startsWith(QStringLiteral("HEAD")))
            heads.append(line.section(QLatin1Char('/'), 5));
    EXPECT_EQ(heads,
              (QStringList{QStringLiteral("a.json"), QStringLiteral("a/z.json"), QStringLiteral("b.json")}));
    // A file counts for at least one unit, so a missing or zero size still moves the progress:
    // 5000 + 1 + 1 = 5002.
    EXPECT_EQ(m_reports.first().totalUnitCount, 5002);
}

// With nothing to fetch the total would be zero. Reporting 0 of 1 and then 1 of 1 gives listeners
// a usable fraction and a clear end.
TEST_F(HubDownloadTest, NoSelectedFileReportsZeroThenOne)
{
    const HubResult<QString> result = run(QStringLiteral("main"), {QStringLiteral("*.gguf")});
    ASSERT_TRUE(std::holds_alternative<QString>(result));
    EXPECT_EQ(m_reports, (QList<ModelProgress>{ModelProgress::of(0, 1), ModelProgress::of(1, 1)}));
}

TEST_F(HubDownloadTest, LocalFilesOnlyAnswersFromTheCacheWithoutRequests)
{
    ASSERT_TRUE(std::holds_alternative<QString>(run()));
    m_hub.clearRequests();
    // True as the last argument selects the mode that reads the cache only. The normal run before
    // it has filled the cache.
    AppManagedHubDownloader local(HubClient(m_hub.url(), &m_network), HubCache(m_root), true);
    std::optional<HubResult<QString>> result;
    QObject context;
    local.download(QStringLiteral("owner/model"), std::nullopt, {}, {}, &context,
                   [&](HubResult<QString> outcome) { result = std::move(outcome); });
    // Checked without processing events: in this mode the callback runs before download() returns.
    // The calls below depend on that too, each replacing the previous result.
    ASSERT_TRUE(result.has_value());
    // Without a revision the answer is the snapshot stored by the run for main.
    EXPECT_EQ(std::get<QString>(*result), snapshot());
    local.download(QStringLiteral("nomodel"), std::nullopt, {}, {}, &context,
                   [&](HubResult<QString> outcome) { result = std::move(outcome); });
    EXPECT_EQ(std::get<ModelRuntimeFailure>(*result).localizedDescription(),
              QStringLiteral("Invalid Hugging Face repository ID: nomodel"));
    local.download(QStringLiteral("owner/other"), QStringLiteral("main"), {}, {}, &context,
                   [&](HubResult<QString> outcome) { result = std::move(outcome); });
    // A repository that is not in the cache is a failure here, not a reason to ask the hub.
    EXPECT_EQ(std::get<ModelRuntimeFailure>(*result).source(), ModelRuntimeFailure::Source::hubClient);
    EXPECT_TRUE(m_hub.hubRequests().isEmpty());
}

// The ID is rejected without any request, yet the outcome is delivered through the event loop.
// Callers in network mode can rely on their callback not running inside download().
TEST_F(HubDownloadTest, ANetworkDownloadOfABadRepositoryIDCompletesLaterWithoutRequests)
{
    std::optional<HubResult<QString>> result;
    QObject context;
    downloader().download(QStringLiteral("nomodel"), std::nullopt, {}, {}, &context,
                          [&](HubResult<QString> outcome) { result = std::move(outcome); });
    EXPECT_FALSE(result.has_value()) << "completed before download() returned";
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, DossioTest::resultWaitMs()));
    EXPECT_EQ(failureText(*result), QStringLiteral("Invalid Hugging Face repository ID: nomodel"));
    EXPECT_TRUE(m_hub.hubRequests().isEmpty());
}

} // namespace
