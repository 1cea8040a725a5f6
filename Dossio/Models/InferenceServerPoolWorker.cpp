#include "Models/InferenceServerPoolWorker.h"

#include "Common/BoundedReplyRead.h"
#include "Common/Logging.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QTcpServer>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>

namespace {

QString durationText(std::chrono::milliseconds duration)
{
    const qint64 ms = duration.count();
    if (ms >= 60000 && ms % 60000 == 0)
        return ms == 60000 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(ms / 60000);
    if (ms >= 1000 && ms % 1000 == 0)
        return ms == 1000 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(ms / 1000);
    return QStringLiteral("%1 ms").arg(ms);
}

// A port the kernel has just handed out on the loopback interface. Another program could take it
// before the server binds it; the ownership check below notices that.
std::optional<quint16> freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return std::nullopt;
    return probe.serverPort();
}

// Socket inodes of every listening TCP socket on `port`, from /proc/net/tcp and tcp6; nothing when
// the tables cannot be read.
std::optional<QSet<QByteArray>> listeningSocketInodes(quint16 port)
{
    const QByteArray portHex = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    QSet<QByteArray> inodes;
    bool readAny = false;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        readAny = true;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            if (fields.size() < 10 || fields[3] != "0A")
                continue;
            if (fields[1].endsWith(':' + portHex))
                inodes.insert(fields[9]);
        }
    }
    if (!readAny)
        return std::nullopt;
    return inodes;
}

// The process and all its descendants, from the parent ids in /proc/<pid>/stat.
QSet<qint64> processTree(qint64 rootPid)
{
    std::multimap<qint64, qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (comm) state ppid ...": the command may hold spaces and parentheses.
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (close > 0 && rest.size() > 1)
            children.emplace(rest[1].toLongLong(), pid);
    }
    QSet<qint64> tree{rootPid};
    QList<qint64> pending{rootPid};
    while (!pending.isEmpty()) {
        const qint64 parent = pending.takeLast();
        const auto [begin, end] = children.equal_range(parent);
        for (auto it = begin; it != end; ++it) {
            if (!tree.contains(it->second)) {
                tree.insert(it->second);
                pending.append(it->second);
            }
        }
    }
    return tree;
}

QSet<QByteArray> socketInodesOf(const QSet<qint64> &pids)
{
    QSet<QByteArray> inodes;
    for (const qint64 pid : pids) {
        const QString fdFolder = QStringLiteral("/proc/%1/fd").arg(pid);
        const QStringList fds =
            QDir(fdFolder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : fds) {
            const QString target = QFile::symLinkTarget(fdFolder + QLatin1Char('/') + fd);
            const QString name = target.mid(target.lastIndexOf(QLatin1Char('/')) + 1);
            if (name.startsWith(QLatin1String("socket:[")) && name.endsWith(QLatin1Char(']')))
                inodes.insert(name.mid(8, name.size() - 9).toLatin1());
        }
    }
    return inodes;
}

// Whether the program answering on the port is the server we started (or one of its children).
// Any local program may listen on a loopback port, and document text must reach only our own.
bool portIsServedBy(quint16 port, qint64 pid)
{
    const std::optional<QSet<QByteArray>> listeners = listeningSocketInodes(port);
    if (!listeners || listeners->isEmpty())
        return false;
    const QSet<QByteArray> ours = socketInodesOf(processTree(pid));
    for (const QByteArray &inode : *listeners)
        if (!ours.contains(inode))
            return false;
    return true;
}

} // namespace

ModelRuntimeFailure inferenceServerFailure(const QString &description)
{
    return ModelRuntimeFailure::make(ModelRuntimeFailure::Source::inferenceServer, description);
}

void InferenceServerPoolWorker::acquire(const QStringList &command, const QString &snapshotPath,
                                        const InferenceServerSettings &settings, const Waiter &waiter)
{
    if (waiter.cancelled && waiter.cancelled->load()) {
        waiter.promise->set_value({0, 0, ModelRuntimeFailure::cancelled()});
        return;
    }
    if (waiter.progress)
        waiter.progress(0, 1);
    if (waiter.cancelled)
        watchCancellations();
    for (auto &[id, server] : m_servers) {
        if (server->snapshotPath != snapshotPath || server->stopping)
            continue;
        if (server->ready)
            grant(*server, waiter);
        else
            server->waiters.append(waiter);
        return;
    }
    start(command, snapshotPath, settings, waiter);
}

void InferenceServerPoolWorker::release(quint64 serverID)
{
    Server *server = find(serverID);
    if (!server || server->leases == 0)
        return;
    if (--server->leases == 0 && !server->stopping)
        server->idleTimer->start(server->settings.idleShutdownDelay);
}

void InferenceServerPoolWorker::complete(quint64 serverID, const QByteArray &body,
                                         const InferenceServerSettings &limits,
                                         const CompletePromise &promise, const CancellationFlag &cancelled)
{
    if (cancelled && cancelled->load()) {
        promise->set_value({std::nullopt, ModelRuntimeFailure::cancelled()});
        return;
    }
    Server *server = find(serverID);
    if (!server || !server->ready || server->stopping) {
        promise->set_value({std::nullopt, inferenceServerFailure(QStringLiteral(
                                              "The local model server is no longer running."))});
        return;
    }
    QNetworkRequest request(endpoint(server->port, QStringLiteral("/v1/chat/completions")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = network()->post(request, body);
    auto ending = std::make_shared<ChatEnding>(ChatEnding::answered);
    m_chats.insert(reply, {ending, cancelled});
    if (cancelled)
        watchCancellations();
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply, ending] {
        *ending = ChatEnding::timedOut;
        reply->abort();
    });
    timer->start(limits.requestTimeout);

    // Only what the limit allows is kept: a server that sends without end fails at the limit
    // instead of filling memory until the request time-out. The stall time-out runs from the
    // reply's head on: the model may think for minutes before it, never pause that long after.
    const BoundedReplyRead::Limits bounds{limits.maximumReplyBytes, limits.replyStallTimeout};
    BoundedReplyRead::start(
        reply, bounds, this,
        [this, reply, ending, limits, promise](BoundedReplyRead::Ending how, const QByteArray &received) {
            m_chats.remove(reply);
            reply->deleteLater();
            if (*ending == ChatEnding::answered && how == BoundedReplyRead::Ending::tooLarge)
                *ending = ChatEnding::tooLarge;
            if (*ending == ChatEnding::answered && how == BoundedReplyRead::Ending::stalled)
                *ending = ChatEnding::stalled;
            const auto failWith = [&promise](const QString &description) {
                promise->set_value({std::nullopt, inferenceServerFailure(description)});
            };
            switch (*ending) {
            case ChatEnding::timedOut:
                failWith(QStringLiteral("The local model did not answer within %1.")
                             .arg(durationText(limits.requestTimeout)));
                return;
            case ChatEnding::stalled:
                failWith(QStringLiteral("The local model server's reply stopped for %1 before it ended.")
                             .arg(durationText(limits.replyStallTimeout)));
                return;
            case ChatEnding::tooLarge:
                failWith(QStringLiteral("The local model server's reply was larger than %1.")
                             .arg(byteCountText(limits.maximumReplyBytes)));
                return;
            case ChatEnding::stopped:
                failWith(QStringLiteral("The local model server was stopped."));
                return;
            case ChatEnding::cancelled:
                promise->set_value({std::nullopt, ModelRuntimeFailure::cancelled()});
                return;
            case ChatEnding::answered:
                break;
            }
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid()) {
                promise->set_value(
                    {std::nullopt, ModelRuntimeFailure::network(reply->error(), reply->errorString())});
                return;
            }
            promise->set_value(parseChatCompletionReply(status.toInt(), received));
        });
}

void InferenceServerPoolWorker::stopAll(bool wait)
{
    // Requests in flight end now, so no caller waits for an answer that cannot come.
    const QList<QNetworkReply *> chats = m_chats.keys();
    for (QNetworkReply *reply : chats) {
        if (const std::shared_ptr<ChatEnding> ending = m_chats.value(reply).ending) {
            *ending = ChatEnding::stopped;
            reply->abort();
        }
    }
    QList<quint64> ids;
    for (const auto &[id, server] : m_servers)
        ids.append(id);
    for (const quint64 id : ids)
        if (Server *server = find(id))
            stop(*server, inferenceServerFailure(QStringLiteral("The local model server was stopped.")));
    if (!wait)
        return;
    for (const quint64 id : ids) {
        Server *server = find(id);
        if (server && !server->process->waitForFinished(3000)) {
            server->process->kill();
            server->process->waitForFinished(3000);
        }
        // A process that ended before its finished signal could be delivered.
        if (find(id))
            remove(id);
    }
}

QUrl InferenceServerPoolWorker::endpoint(quint16 port, const QString &path)
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port);
    url.setPath(path);
    return url;
}

QNetworkAccessManager *InferenceServerPoolWorker::network()
{
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        // The servers are on the loopback interface; a proxy from the environment must not
        // see document text.
        m_network->setProxy(QNetworkProxy::NoProxy);
    }
    return m_network;
}

InferenceServerPoolWorker::Server *InferenceServerPoolWorker::find(quint64 id)
{
    const auto it = m_servers.find(id);
    return it == m_servers.end() ? nullptr : it->second.get();
}

void InferenceServerPoolWorker::grant(Server &server, const Waiter &waiter)
{
    ++server.leases;
    server.idleTimer->stop();
    if (waiter.progress)
        waiter.progress(1, 1);
    waiter.promise->set_value({server.id, server.port, std::nullopt});
}

void InferenceServerPoolWorker::start(const QStringList &command, const QString &snapshotPath,
                                      const InferenceServerSettings &settings, const Waiter &waiter)
{
    if (command.isEmpty() || command.first().isEmpty()) {
        waiter.promise->set_value(
            {0, 0, inferenceServerFailure(QStringLiteral("No local model server command is set."))});
        return;
    }
    const std::optional<quint16> port = freeLoopbackPort();
    if (!port) {
        waiter.promise->set_value({0, 0,
                                   inferenceServerFailure(QStringLiteral(
                                       "No free port for the local model server on 127.0.0.1."))});
        return;
    }

    auto owned = std::make_unique<Server>();
    Server &server = *owned;
    server.id = m_nextID++;
    server.snapshotPath = snapshotPath;
    server.port = *port;
    server.settings = settings;
    server.waiters.append(waiter);
    const quint64 id = server.id;

    server.process = new QProcess(this);
    server.process->setProgram(command.first());
    server.process->setArguments(command.mid(1) +
                                 QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                             QStringLiteral("--port"), QString::number(*port),
                                             QStringLiteral("--model"), snapshotPath});
    server.process->setProcessChannelMode(QProcess::MergedChannels);
    server.process->setStandardInputFile(QProcess::nullDevice());
    // Should this process die without stopping its servers, the kernel ends them with it.
    server.process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(server.process, &QProcess::readyReadStandardOutput, this, [this, id] { logOutput(id, false); });
    connect(
        server.process, &QProcess::errorOccurred, this,
        [this, id](QProcess::ProcessError error) {
            Server *current = find(id);
            if (current && error == QProcess::FailedToStart) {
                fail(*current,
                     inferenceServerFailure(QStringLiteral("The local model server could not be started: %1")
                                                .arg(current->process->errorString())));
                remove(id);
            }
        });
    connect(server.process, &QProcess::finished, this,
            [this, id](int exitCode, QProcess::ExitStatus status) { ended(id, exitCode, status); });

    server.pollTimer = new QTimer(server.process);
    connect(server.pollTimer, &QTimer::timeout, this, [this, id] { pollHealth(id); });
    server.deadlineTimer = new QTimer(server.process);
    server.deadlineTimer->setSingleShot(true);
    connect(server.deadlineTimer, &QTimer::timeout, this, [this, id] {
        if (Server *current = find(id))
            stop(*current,
                 inferenceServerFailure(QStringLiteral("The local model server was not ready within %1.")
                                            .arg(durationText(current->settings.startupTimeout))));
    });
    server.idleTimer = new QTimer(server.process);
    server.idleTimer->setSingleShot(true);
    connect(server.idleTimer, &QTimer::timeout, this, [this, id] {
        Server *current = find(id);
        if (current && current->leases == 0) {
            qCInfo(modelsLogger, "Stopping idle local model server for %s",
                   qUtf8Printable(current->snapshotPath));
            stop(*current, inferenceServerFailure(QStringLiteral("The local model server was stopped.")));
        }
    });

    m_servers.emplace(id, std::move(owned));
    qCInfo(modelsLogger, "Starting local model server %s port=%u model=%s",
           qUtf8Printable(command.join(u' ')), unsigned(*port), qUtf8Printable(snapshotPath));
    server.process->start();
    server.pollTimer->start(settings.healthPollInterval);
    server.deadlineTimer->start(settings.startupTimeout);
}

void InferenceServerPoolWorker::pollHealth(quint64 id)
{
    Server *server = find(id);
    if (!server || server->ready || server->stopping || server->healthReply)
        return;
    QNetworkRequest request(endpoint(server->port, QStringLiteral("/health")));
    request.setTransferTimeout(2000);
    server->healthReply = network()->get(request);
    // The answer is a line of JSON, read only for its status.
    constexpr qint64 maximumHealthReplyBytes = qint64(64) * 1024;
    BoundedReplyRead::start(
        server->healthReply, {maximumHealthReplyBytes}, this,
        [this, id, reply = server->healthReply](BoundedReplyRead::Ending how, const QByteArray &) {
            reply->deleteLater();
            Server *current = find(id);
            if (!current || current->healthReply != reply)
                return;
            current->healthReply = nullptr;
            if (how == BoundedReplyRead::Ending::finished &&
                reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 &&
                !current->stopping)
                becameReady(*current);
        });
}

void InferenceServerPoolWorker::becameReady(Server &server)
{
    if (!portIsServedBy(server.port, server.process->processId())) {
        stop(server, inferenceServerFailure(
                         QStringLiteral("Another program answers on the local model server's port %1.")
                             .arg(server.port)));
        return;
    }
    server.ready = true;
    server.pollTimer->stop();
    server.deadlineTimer->stop();
    qCInfo(modelsLogger, "Local model server ready port=%u model=%s", unsigned(server.port),
           qUtf8Printable(server.snapshotPath));
    const QList<Waiter> waiters = std::exchange(server.waiters, {});
    for (const Waiter &waiter : waiters)
        grant(server, waiter);
    if (server.leases == 0)
        server.idleTimer->start(server.settings.idleShutdownDelay);
}

void InferenceServerPoolWorker::fail(Server &server, const ModelRuntimeFailure &failure)
{
    const QList<Waiter> waiters = std::exchange(server.waiters, {});
    for (const Waiter &waiter : waiters)
        waiter.promise->set_value({0, 0, failure});
}

void InferenceServerPoolWorker::stop(Server &server, const ModelRuntimeFailure &failure)
{
    fail(server, failure);
    if (server.stopping)
        return;
    server.stopping = true;
    server.pollTimer->stop();
    server.deadlineTimer->stop();
    server.idleTimer->stop();
    if (server.process->state() == QProcess::NotRunning) {
        remove(server.id);
        return;
    }
    server.process->terminate();
    QTimer::singleShot(5000, server.process, [process = server.process] { process->kill(); });
}

void InferenceServerPoolWorker::ended(quint64 id, int exitCode, QProcess::ExitStatus status)
{
    Server *server = find(id);
    if (!server)
        return;
    logOutput(id, true);
    const QString how = status == QProcess::CrashExit ? QStringLiteral("was stopped by a signal")
                                                      : QStringLiteral("exited with status %1").arg(exitCode);
    if (!server->ready) {
        fail(*server, inferenceServerFailure(
                          QStringLiteral("The local model server %1 before it was ready.").arg(how)));
    }
    if (server->stopping) {
        qCInfo(modelsLogger, "Local model server for %s ended", qUtf8Printable(server->snapshotPath));
    } else {
        qCCritical(modelsLogger, "Local model server for %s %s", qUtf8Printable(server->snapshotPath),
                   qUtf8Printable(how));
    }
    remove(id);
}

void InferenceServerPoolWorker::remove(quint64 id)
{
    const auto it = m_servers.find(id);
    if (it == m_servers.end())
        return;
    Server &server = *it->second;
    if (server.healthReply)
        server.healthReply->abort();
    server.process->disconnect(this);
    server.process->deleteLater();
    m_servers.erase(it);
}

void InferenceServerPoolWorker::logOutput(quint64 id, bool flush)
{
    Server *server = find(id);
    if (!server)
        return;
    server->pendingOutput += server->process->readAllStandardOutput();
    qsizetype newline;
    while ((newline = server->pendingOutput.indexOf('\n')) >= 0) {
        const QByteArray line = server->pendingOutput.left(newline).trimmed();
        server->pendingOutput.remove(0, newline + 1);
        if (!line.isEmpty())
            qCDebug(modelsLogger, "Local model server: %s", line.constData());
    }
    if (flush && !server->pendingOutput.trimmed().isEmpty()) {
        qCDebug(modelsLogger, "Local model server: %s", server->pendingOutput.trimmed().constData());
        server->pendingOutput.clear();
    }
}

void InferenceServerPoolWorker::watchCancellations()
{
    if (!m_cancellationWatch) {
        m_cancellationWatch = new QTimer(this);
        m_cancellationWatch->setInterval(cancellationPollInterval);
        connect(m_cancellationWatch, &QTimer::timeout, this, &InferenceServerPoolWorker::endCancelledCalls);
    }
    if (!m_cancellationWatch->isActive())
        m_cancellationWatch->start();
}

void InferenceServerPoolWorker::endCancelledCalls()
{
    bool watching = false;
    QList<QNetworkReply *> cancelledChats;
    for (auto chat = m_chats.cbegin(); chat != m_chats.cend(); ++chat) {
        if (!chat->cancelled)
            continue;
        if (chat->cancelled->load())
            cancelledChats.append(chat.key());
        else
            watching = true;
    }
    // Aborting may finish a reply at once, which takes it out of m_chats.
    for (QNetworkReply *reply : std::as_const(cancelledChats)) {
        if (const auto chat = m_chats.constFind(reply); chat != m_chats.cend()) {
            *chat->ending = ChatEnding::cancelled;
            reply->abort();
        }
    }
    for (auto &[id, server] : m_servers) {
        QList<Waiter> waiting;
        for (const Waiter &waiter : std::as_const(server->waiters)) {
            if (waiter.cancelled && waiter.cancelled->load()) {
                waiter.promise->set_value({0, 0, ModelRuntimeFailure::cancelled()});
                continue;
            }
            watching = watching || waiter.cancelled;
            waiting.append(waiter);
        }
        server->waiters = waiting;
    }
    if (!watching)
        m_cancellationWatch->stop();
}
