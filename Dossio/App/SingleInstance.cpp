#include "App/SingleInstance.h"

#include "Common/Logging.h"
#include "Common/MessageFraming.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <memory>

#include <signal.h>
#include <sys/stat.h>

namespace {

constexpr int maximumOpenConnections = 4;
constexpr int retryDelayMs = 50;
const QByteArray answer = QByteArrayLiteral("ok");

const QLoggingCategory &instanceLogger()
{
    static const QLoggingCategory &category = makeLogger(QStringLiteral("App"));
    return category;
}

QByteArray filesJSON(const QStringList &files)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("files"), QJsonArray::fromStringList(files)}})
        .toJson(QJsonDocument::Compact);
}

int remaining(const QDeadlineTimer &deadline)
{
    return static_cast<int>(qMax<qint64>(0, deadline.remainingTime()));
}

// A folder at the socket path stays there: the first instance removes only a file left behind.
bool isFolder(const QString &path)
{
    struct stat entry
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &entry) == 0 && S_ISDIR(entry.st_mode);
}

// Why nothing could be sent to `socketPath`, for people: what is at the path, else the socket's
// error.
QString unreachableReason(const QString &socketPath, const QLocalSocket &socket)
{
    struct stat entry
    {
    };
    if (::lstat(QFile::encodeName(socketPath).constData(), &entry) == 0 && !S_ISSOCK(entry.st_mode))
        return S_ISDIR(entry.st_mode)
                   ? QStringLiteral("\u201c%1\u201d is a folder, not a socket").arg(socketPath)
                   : QStringLiteral("\u201c%1\u201d is not a socket").arg(socketPath);
    switch (socket.error()) {
    case QLocalSocket::ServerNotFoundError:
        return QStringLiteral("nothing listens at \u201c%1\u201d").arg(socketPath);
    case QLocalSocket::ConnectionRefusedError:
        return QStringLiteral("the connection to \u201c%1\u201d was refused").arg(socketPath);
    case QLocalSocket::SocketTimeoutError:
        return QStringLiteral("it did not answer at \u201c%1\u201d in time").arg(socketPath);
    default:
        return QStringLiteral("\u201c%1\u201d: %2").arg(socketPath, socket.errorString());
    }
}

// Takes the lock, leaving the system's reason in `error` when it could not be made (0 when it was
// taken, or is held). QLockFile tells only that it failed; what failed (creating or writing its
// file) was its last call that sets errno, since what it does after a failed write (closing and
// removing its file) succeeds.
bool tryLock(QLockFile &lock, int &error)
{
    errno = 0;
    const bool taken = lock.tryLock(0);
    error = taken || lock.error() == QLockFile::LockFailedError ? 0 : errno;
    return taken;
}

// Whether the process the lock file names has ended, on this machine.
bool holderHasEnded(const QLockFile &lock)
{
    qint64 pid = 0;
    QString host;
    QString application;
    if (!lock.getLockInfo(&pid, &host, &application) || pid <= 0)
        return false;
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

enum class StaleRemoval {
    removed,
    // Another start removes it now, or it is no longer stale.
    leftToAnother,
    // The guard cannot be made (the folder is full or read-only): `error` says why.
    guardCannotBeMade,
};

// Removes the lock of a process that ended, holding the guard QLockFile holds for that itself
// ("Dossio.lock.rmlock"), and only when, under it, the lock still names a process that ended: two
// starts that both found the lock stale must not both remove it, since the second would remove the
// lock the first has taken meanwhile, and both would then be the first.
StaleRemoval removeStaleLock(QLockFile &lock, const QString &lockPath, int &error)
{
    QLockFile guard(lockPath + QStringLiteral(".rmlock"));
    if (!tryLock(guard, error))
        return guard.error() == QLockFile::LockFailedError ? StaleRemoval::leftToAnother
                                                           : StaleRemoval::guardCannotBeMade;
    return holderHasEnded(lock) && lock.removeStaleLockFile() ? StaleRemoval::removed
                                                              : StaleRemoval::leftToAnother;
}

// Empty when the request was answered; else why not.
QString sendRequest(const QString &socketPath, const QByteArray &request, const QDeadlineTimer &deadline)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(remaining(deadline)))
        return unreachableReason(socketPath, socket);
    socket.write(request);
    const QString noAnswer = QStringLiteral("it did not answer at \u201c%1\u201d in time").arg(socketPath);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(remaining(deadline)))
            return noAnswer;
    while (socket.bytesAvailable() < answer.size())
        if (!socket.waitForReadyRead(remaining(deadline)))
            return noAnswer;
    if (socket.read(answer.size()) != answer)
        return QStringLiteral("it gave an answer that is not Dossio\u2019s at \u201c%1\u201d")
            .arg(socketPath);
    return {};
}

} // namespace

// Logs the first of a run of like warnings at once and only counts the ones after it, so that a
// process flooding the socket cannot flood the log: at the end of each interval that counted any,
// one line gives the count, and the run goes on; an interval without any ends the run, and the
// next warning is logged again. What is counted and not yet logged is logged when the tally ends.
class SingleInstance::WarningTally final
{
public:
    // `summary`: the line for a count, with %1 the count and %2 the seconds of the interval.
    explicit WarningTally(QString summary)
        : m_summary(std::move(summary))
    {
        m_interval.setSingleShot(true);
        QObject::connect(&m_interval, &QTimer::timeout, &m_interval, [this] {
            if (m_counted > 0) {
                logCount();
                m_interval.start();
            }
        });
        setInterval(10000);
    }
    ~WarningTally()
    {
        if (m_counted > 0)
            logCount();
    }
    WarningTally(const WarningTally &) = delete;
    WarningTally &operator=(const WarningTally &) = delete;

    void setInterval(int milliseconds) { m_interval.setInterval(milliseconds); }

    void warn(const QString &line)
    {
        if (m_interval.isActive()) {
            ++m_counted;
            return;
        }
        qCWarning(instanceLogger(), "%s", qUtf8Printable(line));
        m_interval.start();
    }

private:
    void logCount()
    {
        qCWarning(instanceLogger(), "%s",
                  qUtf8Printable(m_summary.arg(m_counted).arg(m_interval.interval() / 1000.0)));
        m_counted = 0;
    }

    QString m_summary;
    QTimer m_interval;
    qint64 m_counted = 0;
};

SingleInstance::SingleInstance(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_folder(folder)
    , m_refusedConnections(std::make_unique<WarningTally>(
          QStringLiteral("Refused %1 more connections in the last %2 s: too many at once")))
    , m_ignoredRequests(std::make_unique<WarningTally>(
          QStringLiteral("Ignored %1 more requests from later starts in the last %2 s")))
{}

void SingleInstance::setLogSummaryInterval(int milliseconds)
{
    m_refusedConnections->setInterval(milliseconds);
    m_ignoredRequests->setInterval(milliseconds);
}

SingleInstance::~SingleInstance()
{
    // The socket goes before the lock, so a later start that takes the lock finds no old socket
    // of a live process.
    m_server.reset();
    m_lock.reset();
}

QString SingleInstance::socketPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("Dossio.socket"));
}

SingleInstance::Role SingleInstance::start(const QStringList &files, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        switch (claim()) {
        case Claim::taken:
            return Role::first;
        case Claim::cannotBeMade:
            return Role::withoutLock;
        case Claim::held:
            break;
        }
        const HandOver handedOver = handOver(m_folder, files, remaining(deadline));
        if (handedOver.ok())
            return Role::handedOver;
        m_handOverError = handedOver.error;
        // Waiting cannot help: the running instance could not listen there either.
        if (deadline.hasExpired() || isFolder(socketPath(m_folder)))
            return Role::unanswered;
        QThread::msleep(retryDelayMs);
    }
}

SingleInstance::Claim SingleInstance::claim()
{
    if (m_isFirst)
        return Claim::taken;
    const QString lockName = QStringLiteral("Dossio.lock");
    const QString lockPath = QDir(m_folder).filePath(lockName);
    auto lock = std::make_unique<QLockFile>(lockPath);
    // Only a lock whose process has ended is stale, however old it is.
    lock->setStaleLockTime(0);
    int error = 0;
    bool taken = tryLock(*lock, error);
    // QLockFile takes a stale lock over itself, under its guard. It leaves the lock when another
    // start holds the guard (that one takes it over), and when the guard cannot be made: then no
    // start can take it over safely, so none is first until the folder takes a file again.
    if (!taken && lock->error() == QLockFile::LockFailedError && holderHasEnded(*lock)) {
        switch (removeStaleLock(*lock, lockPath, error)) {
        case StaleRemoval::removed:
            taken = tryLock(*lock, error);
            break;
        case StaleRemoval::leftToAnother:
            return Claim::held;
        case StaleRemoval::guardCannotBeMade:
            m_lockError = lockCannotBeMade(lockName, error);
            return Claim::cannotBeMade;
        }
    }
    if (!taken) {
        if (lock->error() == QLockFile::LockFailedError)
            return Claim::held;
        m_lockError = lockCannotBeMade(lockName, error);
        return Claim::cannotBeMade;
    }
    m_lock = std::move(lock);
    m_isFirst = true;

    const QString path = socketPath(m_folder);
    // A socket file left by a process that ended without closing it; with the lock held, nobody
    // else listens there.
    QLocalServer::removeServer(path);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        // Qt words only the errors it knows ("Unknown error 21" for the others); the system's
        // reason is still in errno.
        const int error = errno;
        const QString reason = m_server->serverError() == QAbstractSocket::UnknownSocketError && error != 0
                                   ? QString::fromLocal8Bit(std::strerror(error))
                                   : m_server->errorString();
        m_listenError = QStringLiteral("cannot listen at \u201c%1\u201d: %2").arg(path, reason);
        qCWarning(instanceLogger(), "Later starts cannot hand over their files: %s",
                  qUtf8Printable(m_listenError));
        m_server.reset();
        return Claim::taken;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return Claim::taken;
}

QString SingleInstance::lockCannotBeMade(const QString &lockName, int error) const
{
    return QStringLiteral("Could not make the lock file \u201c%1\u201d in \u201c%2\u201d")
               .arg(lockName, m_folder) +
           (error != 0 ? QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error))
                       : QStringLiteral("."));
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (m_openConnections >= maximumOpenConnections) {
            m_refusedConnections->warn(QStringLiteral("Refused a connection: too many at once"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void SingleInstance::serve(QLocalSocket *socket)
{
    ++m_openConnections;
    connect(socket, &QObject::destroyed, this, [this] { --m_openConnections; });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    socket->setReadBufferSize(MessageFraming::prefixSize + maximumRequestSize);
    const auto reject = [this, socket](const char *why) {
        m_ignoredRequests->warn(
            QStringLiteral("Ignored a request from a later start: %1").arg(QLatin1String(why)));
        socket->abort();
        socket->deleteLater();
    };
    auto *timeout = new QTimer(socket);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, socket, [reject] { reject("it was not complete in time"); });
    timeout->start(m_requestTimeoutMs);

    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket, timeout, buffer, reject] {
        if (socket->state() != QLocalSocket::ConnectedState)
            return;
        buffer->append(socket->readAll());
        if (buffer->size() < MessageFraming::prefixSize)
            return;
        const qsizetype length = MessageFraming::announcedLength(buffer->constData());
        if (length > maximumRequestSize)
            return reject("it is too long");
        if (buffer->size() > MessageFraming::prefixSize + length)
            return reject("it carries more than it announced");
        if (buffer->size() < MessageFraming::prefixSize + length)
            return;
        const std::optional<QStringList> files = decodeRequest(buffer->mid(MessageFraming::prefixSize));
        if (!files)
            return reject("it is not a list of absolute paths");
        timeout->stop();
        buffer->clear();
        socket->write(answer);
        socket->disconnectFromServer();
        emit filesReceived(*files);
    });
}

QList<QByteArray> SingleInstance::encodeRequests(const QStringList &files)
{
    QList<QByteArray> requests;
    QStringList batch;
    qsizetype batchSize = 0;
    for (const QString &file : files) {
        // An upper bound of the file's share of the JSON: every character escaped as \uXXXX (six
        // bytes), two quotes and a comma; the object around the list takes a few bytes more.
        const qsizetype size = file.size() * 6 + 3;
        if (!batch.isEmpty() && batchSize + size > maximumRequestSize - 32) {
            requests.append(MessageFraming::framed(filesJSON(batch)));
            batch.clear();
            batchSize = 0;
        }
        batch.append(file);
        batchSize += size;
    }
    if (!batch.isEmpty() || requests.isEmpty())
        requests.append(MessageFraming::framed(filesJSON(batch)));
    return requests;
}

std::optional<QStringList> SingleInstance::decodeRequest(const QByteArray &json)
{
    if (json.size() > maximumRequestSize)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue list = document.object().value(QStringLiteral("files"));
    if (!list.isArray())
        return std::nullopt;
    QStringList files;
    for (const QJsonValue &entry : list.toArray()) {
        if (!entry.isString())
            return std::nullopt;
        const QString path = entry.toString();
        if (!path.startsWith(QLatin1Char('/')) || path.size() > maximumPathLength || path.contains(QChar(0)))
            return std::nullopt;
        files.append(QDir::cleanPath(path));
    }
    return files;
}

SingleInstance::HandOver SingleInstance::handOver(const QString &folder, const QStringList &files,
                                                  int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    const QString path = socketPath(folder);
    for (const QByteArray &request : encodeRequests(files))
        if (QString error = sendRequest(path, request, deadline); !error.isEmpty())
            return {std::move(error)};
    return {};
}
