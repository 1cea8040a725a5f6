#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// One Dossio per user. The first process to start takes the lock file "Dossio.lock" in the private
// temporary folder and listens on the local socket "Dossio.socket" beside it; a later start finds
// the lock taken, hands its files to that process over the socket and ends. Only the first process
// may do what must happen once per user (removing the page images an earlier run left behind).
// A lock whose process has ended is taken over, by exactly one start when several find it at
// once; the folder is private to the user (0700), so only the user's own processes reach the
// socket. A lock that cannot be made at all (the folder is full or read-only) is held by nobody:
// that start says so at once, instead of waiting for a process to answer that is not there. So is
// a lock left by a process that ended, when the guard that taking it over needs cannot be made.
//
// A request: one frame (MessageFraming) of UTF-8 JSON {"files": ["/absolute/path", ...]}; the
// answer is "ok". The receiving side treats a request as
// untrusted: at most maximumRequestSize bytes, only absolute paths without NUL of at most 4096
// characters, complete within the request timeout, at most a few connections at once; anything
// else closes the connection and is ignored. A start with more files than fit in one request
// sends several.
//
// Main thread of the process that owns it (start() blocks and needs no event loop; the first
// instance answers requests from its event loop). The lock and the socket go with the object.
class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    enum class Role {
        // This process holds the lock (and listens, unless listenError() says otherwise).
        first,
        // Another process holds the lock and took the files.
        handedOver,
        // Another process holds the lock but did not take the files in time.
        unanswered,
        // No process holds the lock, and this one could not make it: lockError() says why. It
        // neither listens nor may do what must happen once per user, since it cannot tell whether
        // another Dossio of the user runs.
        withoutLock,
    };

    static constexpr qsizetype maximumRequestSize = 1024 * 1024;
    static constexpr qsizetype maximumPathLength = 4096;

    // `folder`: the private temporary folder, already checked (privateTemporaryFolder()).
    explicit SingleInstance(const QString &folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or hands the files (absolute paths) to the process that holds it. Retries
    // until `timeoutMs` has passed, since the holder may be starting (lock taken, not yet
    // listening) or ending (no longer listening, lock not yet released). A lock that cannot be
    // made ends it at once.
    Role start(const QStringList &files, int timeoutMs);
    bool isFirst() const { return m_isFirst; }
    // Why start() ended withoutLock, naming the lock file, its folder and the system's reason
    // ("No space left on device"); empty otherwise.
    QString lockError() const { return m_lockError; }
    // Why the first instance does not listen (later starts then cannot reach it), naming the socket
    // path and the system's reason; empty when it does.
    QString listenError() const { return m_listenError; }

    // How long a connection may take to deliver its request; 5 s unless changed.
    void setRequestTimeout(int milliseconds) { m_requestTimeoutMs = milliseconds; }
    // Refused connections and ignored requests are logged once per run: the first at once, then
    // one line per interval with how many more there were; 10 s unless changed.
    void setLogSummaryInterval(int milliseconds);

    static QString socketPath(const QString &folder);
    // The requests that carry the files, each within maximumRequestSize.
    static QList<QByteArray> encodeRequests(const QStringList &files);
    // The files of one request's JSON, or nothing when any part of it is not as described above.
    static std::optional<QStringList> decodeRequest(const QByteArray &json);
    // Why the files could not be handed to the process that holds the lock, for people ("nothing
    // listens at ...", "... is a folder, not a socket"); set when start()
    // ends unanswered. A folder at the socket path ends start() at once, since the holder cannot
    // listen there.
    QString handOverError() const { return m_handOverError; }

    struct HandOver
    {
        // Empty when every request was answered.
        QString error;
        bool ok() const { return error.isEmpty(); }
    };
    // Sends the files to the process listening in `folder` and waits for its answers. Blocking;
    // any thread.
    static HandOver handOver(const QString &folder, const QStringList &files, int timeoutMs);

signals:
    // A later start's files, checked as above (none when it was started without files: it asks
    // only to be shown).
    void filesReceived(const QStringList &paths);

private:
    class WarningTally;
    enum class Claim { taken, held, cannotBeMade };

    Claim claim();
    // lockError() for a lock that could not be made, with the system's reason (0: none known).
    QString lockCannotBeMade(const QString &lockName, int error) const;
    void acceptConnections();
    void serve(QLocalSocket *socket);

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    bool m_isFirst = false;
    QString m_listenError;
    QString m_lockError;
    QString m_handOverError;
    int m_requestTimeoutMs = 5000;
    int m_openConnections = 0;
    std::unique_ptr<WarningTally> m_refusedConnections;
    std::unique_ptr<WarningTally> m_ignoredRequests;
};
