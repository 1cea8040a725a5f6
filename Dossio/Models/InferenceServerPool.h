#pragma once

#include "Models/ChatCompletion.h"
#include "Models/MLXLocalModelRuntimeError.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class InferenceServerPoolCore;

struct InferenceServerSettings
{
    // From the start of the process until GET /health answers 200; a large model loads for minutes.
    std::chrono::milliseconds startupTimeout = std::chrono::minutes(5);
    // The whole of one chat-completions request, answer included.
    std::chrono::milliseconds requestTimeout = std::chrono::minutes(10);
    // Silence within a reply once it has begun. The server answers without streaming: it says
    // nothing while the model works (minutes on a processor, which only requestTimeout bounds),
    // then sends the whole reply at once, so a reply that stalls this long midway will not end.
    std::chrono::milliseconds replyStallTimeout = std::chrono::minutes(1);
    // The most a reply may hold. A real answer is a few kilobytes (the token cap keeps it far
    // below a megabyte), while a server that never ends its reply would fill memory at the loopback's pace.
    qint64 maximumReplyBytes = qint64(16) * 1024 * 1024;
    // How long a server stays up after the last lease on it was released.
    std::chrono::milliseconds idleShutdownDelay = std::chrono::minutes(2);
    std::chrono::milliseconds healthPollInterval = std::chrono::milliseconds(250);
};

// A claim on one running, ready server. While any lease of a snapshot is alive its server stays
// up; the last one released starts the idle delay. Safe to release on any thread, also after its
// pool ended (the release then does nothing: the pool stopped every server when it ended).
class InferenceServerLease final
{
public:
    ~InferenceServerLease();
    InferenceServerLease(const InferenceServerLease &) = delete;
    InferenceServerLease &operator=(const InferenceServerLease &) = delete;

    const QString &snapshotPath() const { return m_snapshotPath; }
    quint16 port() const { return m_port; }

private:
    friend class InferenceServerPool;
    InferenceServerLease(std::shared_ptr<InferenceServerPoolCore> pool, quint64 serverID,
                         QString snapshotPath, quint16 port);

    std::shared_ptr<InferenceServerPoolCore> m_pool;
    quint64 m_serverID;
    QString m_snapshotPath;
    quint16 m_port;
};

struct InferenceServerAcquireResult
{
    std::shared_ptr<InferenceServerLease> lease;
    std::optional<ModelRuntimeFailure> failure;
};

// Told (0, 1) when the caller starts waiting for a server and (1, 1) when it is ready; called on
// the pool's own thread, so a handler that touches the user interface must move to the main thread.
using InferenceServerProgressHandler = std::function<void(qint64 completed, qint64 total)>;

// The local inference servers of this process: one per snapshot folder, each started as
// `<command...> --host 127.0.0.1 --port <free port> --model <snapshot folder>` from an argument
// list (never a shell), its output written to the "Models" log at debug level.
//
// A model of several gigabytes takes minutes to load, so a server is kept while leases on it are
// alive and for the idle delay after the last one; every server is stopped at shutdown, which
// ending the pool does too (and, should the process die first, the kernel ends them with it). The
// application's pool belongs to its services, which shut it down when the event loop has ended.
//
// The processes and their HTTP traffic live on a thread of the pool's own. acquire and complete
// block their caller until the answer is there: call them from worker threads, never from the
// main thread. Everything here is thread-safe.
class InferenceServerPool final
{
public:
    // Starts the pool's thread; no server runs before the first acquire.
    InferenceServerPool();
    ~InferenceServerPool();
    InferenceServerPool(const InferenceServerPool &) = delete;
    InferenceServerPool &operator=(const InferenceServerPool &) = delete;

    InferenceServerSettings settings() const;
    // Applies to servers and requests started afterwards.
    void setSettings(const InferenceServerSettings &settings);

    // A lease on the ready server of the snapshot, starting it when none runs. `command` is the
    // program and its leading arguments (already split); it is used only when a server starts.
    // Setting `cancelled` (may be null) ends the wait within a few hundredths of a second with
    // Source::cancelled; a server that is starting goes on starting for whoever asks next.
    InferenceServerAcquireResult acquire(const QStringList &command, const QString &snapshotPath,
                                         const InferenceServerProgressHandler &progress = {},
                                         std::shared_ptr<const std::atomic_bool> cancelled = {});

    // One chat-completions request to the leased server; fails at the request time-out, when the
    // reply stalls (replyStallTimeout) or grows beyond maximumReplyBytes. Setting
    // `cancelled` (may be null) aborts the request within a few hundredths of a second, closing its
    // connection, and the call fails with Source::cancelled.
    ChatCompletionResult complete(const InferenceServerLease &lease, const ChatCompletionRequest &request,
                                  std::shared_ptr<const std::atomic_bool> cancelled = {});

    // Stops every server now and waits for them to end; leases still held then fail their requests.
    void stopAll();
    // Servers started or ready (not yet ended).
    int serverCount() const;

    // Stops every server, waits for them to end and ends the pool's thread; from then on acquire
    // and complete fail at once ("The application is quitting."). Calls posted before it get their
    // answer first. Idempotent; not on the pool's own thread.
    void shutdown();

private:
    // Shared with the leases, which may be released after the pool ended.
    std::shared_ptr<InferenceServerPoolCore> m_core;
};
