#include "CapturedLogLines.h"
#include "EventLoopWait.h"
#include "FileSizeLimit.h"
#include "QtGTestPrinters.h"

#include "App/SingleInstance.h"
#include "Common/MessageFraming.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <latch>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

using Role = SingleInstance::Role;
using DossioTest::waitUntil;

// The limit the tests set on a hand-over that is to succeed (a later start's wait for an answer,
// the first instance's for a request): far longer than one takes, so only a fault ends it.
int handOverLimitMs()
{
    return int(DossioTest::scaled(std::chrono::minutes(1)).count());
}

// Takes the lock as the first instance, which gives every request the hand-over limit.
Role startFirst(SingleInstance &first)
{
    first.setRequestTimeout(handOverLimitMs());
    return first.start({}, handOverLimitMs());
}

// Each test gets a folder of its own in the test process's private temporary folder, so the
// real socket and lock are used without meeting another test's.
class SingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // A later start, run on a thread of its own: it blocks until answered, and the first
    // instance answers from this thread's event loop.
    Role startLater(const QStringList &files)
    {
        std::future<Role> later = std::async(
            std::launch::async,
            [this, files] {
                SingleInstance second(folder.path());
                return second.start(files, handOverLimitMs());
            });
        EXPECT_TRUE(
            waitUntil([&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return later.get();
    }

    static QByteArray framed(const QByteArray &json) { return MessageFraming::framed(json); }

    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/instance-XXXXXX")};
};

TEST_F(SingleInstanceTest, ALaterStartHandsItsFilesToTheFirstAndTheLockGoesWithTheFirst)
{
    auto first = std::make_unique<SingleInstance>(folder.path());
    ASSERT_EQ(startFirst(*first), Role::first);
    EXPECT_TRUE(first->listenError().isEmpty());
    QSignalSpy received(first.get(), &SingleInstance::filesReceived);

    const QStringList files = {QStringLiteral("/docs/a.pdf"), QStringLiteral("/docs/b c \u00e9.png")};
    EXPECT_EQ(startLater(files), Role::handedOver);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), files);

    EXPECT_EQ(startLater({}), Role::handedOver) << "a start without files asks to be shown";
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received.at(1).at(0).toStringList(), QStringList());

    first.reset();
    EXPECT_FALSE(QFile::exists(SingleInstance::socketPath(folder.path())));
    SingleInstance next(folder.path());
    EXPECT_EQ(next.start({}, 1000), Role::first);
}

// The lock file as this process would write it, with another process id in its first line.
QByteArray lockContentsOf(qint64 pid)
{
    QTemporaryDir scratch;
    QLockFile sample(scratch.filePath(QStringLiteral("sample.lock")));
    if (!sample.tryLock(0))
        return {};
    QFile file(scratch.filePath(QStringLiteral("sample.lock")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray contents = file.readAll();
    return QByteArray::number(pid) + contents.mid(contents.indexOf('\n'));
}

// The lock file a Dossio leaves when it ends without removing it: one naming a process that has
// ended. Empty when none could be run.
QByteArray lockOfAnEndedProcess()
{
    QProcess ended;
    ended.start(QStringLiteral("sleep"), {QStringLiteral("10")});
    if (!ended.waitForStarted(DossioTest::resultWaitMs()))
        return {};
    const qint64 pid = ended.processId();
    ended.kill();
    if (!ended.waitForFinished(DossioTest::resultWaitMs()))
        return {};
    return lockContentsOf(pid);
}

TEST_F(SingleInstanceTest, TheLockOfAProcessThatEndedIsTakenOver)
{
    const QByteArray contents = lockOfAnEndedProcess();
    ASSERT_FALSE(contents.isEmpty());
    QFile lock(QDir(folder.path()).filePath(QStringLiteral("Dossio.lock")));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(contents);
    lock.close();
    QFile staleSocket(SingleInstance::socketPath(folder.path()));
    ASSERT_TRUE(staleSocket.open(QIODevice::WriteOnly));
    staleSocket.close();

    SingleInstance instance(folder.path());
    ASSERT_EQ(startFirst(instance), Role::first);
    EXPECT_TRUE(instance.listenError().isEmpty()) << instance.listenError().toStdString();
    QSignalSpy received(&instance, &SingleInstance::filesReceived);
    EXPECT_EQ(startLater({QStringLiteral("/x.pdf")}), Role::handedOver);
    EXPECT_EQ(received.size(), 1);
}

// Starts that find the lock of a Dossio that ended at the same moment (files opened at once after a
// crash): exactly one takes it over and is first, and each of the others hands its files to it.
// Two that both took it over would each be first, and each remove the other's page images.
TEST_F(SingleInstanceTest, OfStartsThatFindTheLockOfAnEndedProcessAtOnceExactlyOneIsFirst)
{
    const QByteArray stale = lockOfAnEndedProcess();
    ASSERT_FALSE(stale.isEmpty());
    const QString lock = QDir(folder.path()).filePath(QStringLiteral("Dossio.lock"));

    constexpr int startCount = 6;
    struct Start
    {
        QString file;
        Role role = Role::unanswered;
        QStringList received;
    };
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        QFile left(lock);
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        ASSERT_EQ(left.write(stale), stale.size());
        left.close();

        std::array<Start, startCount> starts;
        std::latch together(startCount);
        std::atomic_int returned = 0;
        std::vector<std::unique_ptr<QThread>> threads;
        for (Start &start : starts) {
            start.file = QStringLiteral("/%1.pdf").arg(&start - starts.data());
            threads.emplace_back(QThread::create([&] {
                SingleInstance instance(folder.path());
                instance.setRequestTimeout(handOverLimitMs());
                QObject::connect(&instance, &SingleInstance::filesReceived,
                                 [&](const QStringList &files) { start.received += files; });
                together.arrive_and_wait();
                start.role = instance.start({start.file}, handOverLimitMs());
                ++returned;
                // The first answers the other starts until they have ended.
                const QDeadlineTimer deadline(handOverLimitMs());
                while (start.role == Role::first && returned < startCount && !deadline.hasExpired())
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }));
        }
        for (const auto &thread : threads)
            thread->start();
        for (const auto &thread : threads)
            ASSERT_TRUE(thread->wait(QDeadlineTimer(2 * handOverLimitMs())));

        QStringList firsts;
        QStringList handedOver;
        QStringList received;
        for (const Start &start : starts) {
            if (start.role == Role::first)
                firsts.append(start.file);
            else if (start.role == Role::handedOver)
                handedOver.append(start.file);
            received += start.received;
        }
        ASSERT_EQ(firsts.size(), 1) << qPrintable(firsts.join(QLatin1Char(' ')));
        EXPECT_EQ(handedOver.size(), startCount - 1);
        received.sort();
        handedOver.sort();
        EXPECT_EQ(received, handedOver) << "the first received every other start's file";
        EXPECT_FALSE(QFile::exists(lock)) << "the first took the lock with it";
    }
}

TEST_F(SingleInstanceTest, ALaterStartWithoutAnAnswerGivesUp)
{
    // A lock held by a live process (this one) that does not listen.
    QLockFile held(QDir(folder.path()).filePath(QStringLiteral("Dossio.lock")));
    ASSERT_TRUE(held.tryLock(0));
    SingleInstance later(folder.path());
    EXPECT_EQ(later.start({QStringLiteral("/x.pdf")}, 300), Role::unanswered);
    EXPECT_FALSE(later.isFirst());
    EXPECT_EQ(
        later.handOverError(),
        QStringLiteral("nothing listens at \u201c%1\u201d").arg(SingleInstance::socketPath(folder.path())));
}

// A folder that takes no byte more (as a full one): the lock file cannot be written, so nobody
// holds the lock. The start says so at once, naming the folder and the system's reason, instead of
// waiting for an answer from a Dossio that is not there; nothing is left that would hold up the
// next start. A lock a Dossio left as it ended is no different: taking it over needs its guard
// written, and without the guard it is left as it is, for the next start to take over.
TEST_F(SingleInstanceTest, ALockThatCannotBeMadeEndsTheStartAtOnceAndSaysWhy)
{
    struct Case
    {
        const char *name;
        QByteArray leftLock;
    };
    const QByteArray stale = lockOfAnEndedProcess();
    ASSERT_FALSE(stale.isEmpty());
    const QList<Case> cases = {
        {"no lock there", {}},
        {"the lock of a process that ended", stale},
    };
    const QString lock = QDir(folder.path()).filePath(QStringLiteral("Dossio.lock"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.leftLock.isEmpty()) {
            QFile left(lock);
            ASSERT_TRUE(left.open(QIODevice::WriteOnly));
            ASSERT_EQ(left.write(c.leftLock), c.leftLock.size());
        }
        SingleInstance instance(folder.path());
        Role role = Role::first;
        {
            const DossioTest::FileSizeLimit full;
            ASSERT_TRUE(full.isActive());
            // Far longer than the test may take: the answer comes from the failed write.
            role = instance.start({QStringLiteral("/x.pdf")}, 600000);
        }
        EXPECT_EQ(role, Role::withoutLock);
        EXPECT_FALSE(instance.isFirst());
        EXPECT_EQ(instance.lockError(),
                  QStringLiteral("Could not make the lock file \u201cDossio.lock\u201d in \u201c%1\u201d: %2")
                      .arg(folder.path(), QString::fromLocal8Bit(std::strerror(EFBIG))));
        QFile left(lock);
        EXPECT_EQ(left.open(QIODevice::ReadOnly) ? left.readAll() : QByteArray(), c.leftLock);
        EXPECT_FALSE(QFile::exists(lock + QStringLiteral(".rmlock")));
        EXPECT_FALSE(QFile::exists(SingleInstance::socketPath(folder.path()))) << "it does not listen";

        SingleInstance next(folder.path());
        EXPECT_EQ(next.start({}, 1000), Role::first) << "once the folder takes bytes again";
    }
}

// A folder where the socket belongs: the first instance cannot listen and says where and why in the
// system's words; a later start cannot reach it and says so at once instead of waiting it out.
TEST_F(SingleInstanceTest, AFolderAtTheSocketPathIsNamedByBothStarts)
{
    const QString socket = SingleInstance::socketPath(folder.path());
    ASSERT_TRUE(QDir().mkpath(socket));
    DossioTest::CapturedLogLines log;
    SingleInstance first(folder.path());
    ASSERT_EQ(first.start({}, 1000), Role::first);
    const QString listenError = QStringLiteral("cannot listen at \u201c%1\u201d: %2")
                                    .arg(socket, QString::fromLocal8Bit(std::strerror(EISDIR)));
    EXPECT_EQ(first.listenError(), listenError);
    EXPECT_EQ(log.messages(QStringLiteral(".App")),
              QStringList{QStringLiteral("Later starts cannot hand over their files: ") + listenError});

    // Far longer than the test may take: the answer comes from seeing the folder, not the deadline.
    SingleInstance later(folder.path());
    EXPECT_EQ(later.start({QStringLiteral("/x.pdf")}, 600000), Role::unanswered);
    EXPECT_EQ(later.handOverError(), QStringLiteral("\u201c%1\u201d is a folder, not a socket").arg(socket));
}

// The program itself, started while another process holds the lock behind a folder at the socket
// path: it says on standard error that it could not reach the running one and why, and fails.
TEST_F(SingleInstanceTest, ASecondStartThatCannotReachTheFirstSaysWhyAndFails)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QString privateFolder = temporary.filePath(QStringLiteral("dossio-%1").arg(::geteuid()));
    ASSERT_TRUE(QDir().mkpath(privateFolder));
    ASSERT_TRUE(QFile::setPermissions(privateFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QLockFile held(QDir(privateFolder).filePath(QStringLiteral("Dossio.lock")));
    ASSERT_TRUE(held.tryLock(0));
    const QString socket = SingleInstance::socketPath(privateFolder);
    ASSERT_TRUE(QDir().mkpath(socket));
    const QString document = temporary.filePath(QStringLiteral("invoice.pdf"));
    QFile file(document);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temporary.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(DOSSIO_APP_PATH), {document});
    ASSERT_TRUE(second.waitForFinished(DossioTest::resultWaitMs()));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second.exitCode(), 0);
    const QString errors = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_TRUE(errors.contains(
        QStringLiteral("Could not reach the Dossio that is running: \u201c%1\u201d is a folder, not a "
                       "socket. The files named here were not opened; try again, or quit it first.\n")
            .arg(socket)))
        << errors.toStdString();
}

TEST_F(SingleInstanceTest, AnythingButAWellFormedRequestIsIgnoredAndTheNextRequestStillWorks)
{
    SingleInstance first(folder.path());
    ASSERT_EQ(first.start({}, 1000), Role::first);
    first.setRequestTimeout(200);
    QSignalSpy received(&first, &SingleInstance::filesReceived);

    const QByteArray tooLong = MessageFraming::prefix(quint32(SingleInstance::maximumRequestSize + 1));
    const QByteArray valid = R"({"files":["/a.pdf"]})";
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    const QList<Case> cases = {
        {"announces more than the limit", tooLong},
        {"not JSON", framed("files: /a.pdf")},
        {"not an object", framed(R"(["/a.pdf"])")},
        {"no list of files", framed(R"({"files":"/a.pdf"})")},
        {"a relative path", framed(R"({"files":["/a.pdf","b.pdf"]})")},
        {"an entry that is no text", framed(R"({"files":["/a.pdf",7]})")},
        {"a NUL inside a path", framed(R"({"files":["/a\u0000.pdf"]})")},
        {"a path longer than any file system allows",
         framed(R"({"files":["/)" + QByteArray(SingleInstance::maximumPathLength, 'a') + R"("]})")},
        {"more bytes than announced", framed(valid) + "trailing"},
        {"stops before the end", framed(valid).left(10)},
        {"only part of the length", QByteArrayLiteral("\x00\x00")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QLocalSocket socket;
        socket.connectToServer(SingleInstance::socketPath(folder.path()));
        ASSERT_TRUE(socket.waitForConnected(DossioTest::resultWaitMs()));
        socket.write(c.bytes);
        EXPECT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }))
            << "the first instance closes the connection";
        EXPECT_TRUE(socket.readAll().isEmpty()) << "and does not answer";
        EXPECT_EQ(received.size(), 0);
    }

    first.setRequestTimeout(handOverLimitMs());
    EXPECT_EQ(startLater({QStringLiteral("/after.pdf")}), Role::handedOver);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{QStringLiteral("/after.pdf")});
}

// Connections that send nothing: the first ones hold every place the first instance has, the
// others are refused. Gives them all, connected, in order.
std::vector<std::unique_ptr<QLocalSocket>> connectSilently(const QString &folder, int count)
{
    std::vector<std::unique_ptr<QLocalSocket>> sockets;
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(SingleInstance::socketPath(folder));
        EXPECT_TRUE(socket->waitForConnected(DossioTest::resultWaitMs())) << i;
        sockets.push_back(std::move(socket));
    }
    return sockets;
}

bool allClosedAfter(const std::vector<std::unique_ptr<QLocalSocket>> &sockets, std::size_t first)
{
    for (std::size_t i = first; i < sockets.size(); ++i)
        if (sockets[i]->state() != QLocalSocket::UnconnectedState)
            return false;
    return true;
}

constexpr int placesForConnections = 4;

TEST_F(SingleInstanceTest, AFloodOfConnectionsLogsTheFirstRefusalAndCountsTheRest)
{
    DossioTest::CapturedLogLines log;
    auto first = std::make_unique<SingleInstance>(folder.path());
    ASSERT_EQ(first->start({}, 1000), Role::first);
    first->setRequestTimeout(600000);
    first->setLogSummaryInterval(600000);

    const int refused = 30;
    const auto sockets = connectSilently(folder.path(), placesForConnections + refused);
    ASSERT_TRUE(waitUntil([&] { return allClosedAfter(sockets, placesForConnections); }));
    for (std::size_t i = 0; i < placesForConnections; ++i)
        EXPECT_EQ(sockets[i]->state(), QLocalSocket::ConnectedState)
            << "served, still waiting for its request";
    EXPECT_EQ(log.messages(QStringLiteral(".App")),
              QStringList{QStringLiteral("Refused a connection: too many at once")});

    first.reset();
    EXPECT_EQ(log.messages(QStringLiteral(".App")),
              (QStringList{QStringLiteral("Refused a connection: too many at once"),
                           QStringLiteral("Refused %1 more connections in the last 600 s: too many at once")
                               .arg(refused - 1)}))
        << "the count is logged when the instance ends";
}

TEST_F(SingleInstanceTest, ARefusalsCountIsLoggedAtTheEndOfItsInterval)
{
    DossioTest::CapturedLogLines log;
    SingleInstance first(folder.path());
    ASSERT_EQ(first.start({}, 1000), Role::first);
    first.setRequestTimeout(600000);
    // Every refusal falls within the interval, however long connecting takes; then the interval is
    // shortened, which starts it again, and only its end is awaited.
    first.setLogSummaryInterval(600000);

    const auto sockets = connectSilently(folder.path(), placesForConnections + 5);
    ASSERT_TRUE(waitUntil([&] { return allClosedAfter(sockets, placesForConnections); }));
    first.setLogSummaryInterval(200);
    const QString count = QStringLiteral("Refused 4 more connections in the last 0.2 s: too many at once");
    ASSERT_TRUE(waitUntil([&] { return log.messages(QStringLiteral(".App")).contains(count); }));
    EXPECT_EQ(log.messages(QStringLiteral(".App")),
              (QStringList{QStringLiteral("Refused a connection: too many at once"), count}));
}

TEST_F(SingleInstanceTest, ManyFilesTravelInSeveralRequestsInOrder)
{
    SingleInstance first(folder.path());
    ASSERT_EQ(startFirst(first), Role::first);
    QSignalSpy received(&first, &SingleInstance::filesReceived);

    QStringList files;
    for (int i = 0; i < 300; ++i)
        files.append(QStringLiteral("/docs/%1/%2.pdf").arg(QString(1000, QLatin1Char('d'))).arg(i));
    const QList<QByteArray> requests = SingleInstance::encodeRequests(files);
    ASSERT_GT(requests.size(), 1);
    for (const QByteArray &request : requests)
        EXPECT_LE(request.size(), 4 + SingleInstance::maximumRequestSize);

    EXPECT_EQ(startLater(files), Role::handedOver);
    QStringList arrived;
    for (const QList<QVariant> &signal : received)
        arrived += signal.at(0).toStringList();
    EXPECT_EQ(received.size(), requests.size());
    EXPECT_EQ(arrived, files);
}

} // namespace
