#include "Models/InferenceServerPool.h"

#include "Models/InferenceServerPoolWorker.h"

#include <QMutex>
#include <QReadWriteLock>
#include <QThread>

#include <future>

namespace {
using AcquireOutcome = InferenceServerPoolWorker::AcquireOutcome;
} // namespace

// The pool's thread, its worker and its settings. The pool and its leases share it, so a lease
// released after the pool ended finds a shut-down core that refuses the work.
class InferenceServerPoolCore final
{
public:
    InferenceServerPoolCore()
        : m_thread(std::make_unique<QThread>())
        , m_worker(new InferenceServerPoolWorker)
    {
        m_thread->setObjectName(QStringLiteral("InferenceServerPool"));
        m_worker->moveToThread(m_thread.get());
        m_thread->start();
    }

    ~InferenceServerPoolCore() { shutdown(); }
    Q_DISABLE_COPY_MOVE(InferenceServerPoolCore)

    void shutdown()
    {
        {
            // Waits for posts in progress: anything posted before this point reaches the worker
            // ahead of the stop below, so its caller gets an answer.
            QWriteLocker locker(&m_workerLock);
            if (m_shutDown)
                return;
            m_shutDown = true;
        }
        QMetaObject::invokeMethod(
            m_worker,
            [worker = m_worker] {
                worker->stopAll(true);
                delete worker;
            },
            Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
    }

    // Runs the work on the worker's thread (waiting for it with `wait`); false once shut down.
    bool post(const std::function<void(InferenceServerPoolWorker *)> &work, bool wait = false) const
    {
        QReadLocker locker(&m_workerLock);
        if (m_shutDown)
            return false;
        QMetaObject::invokeMethod(
            m_worker, [worker = m_worker, work] { work(worker); },
            wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
        return true;
    }

    void release(quint64 serverID) const
    {
        post([serverID](InferenceServerPoolWorker *worker) { worker->release(serverID); });
    }

    InferenceServerSettings settings() const
    {
        QMutexLocker locker(&m_settingsMutex);
        return m_settings;
    }

    void setSettings(const InferenceServerSettings &settings)
    {
        QMutexLocker locker(&m_settingsMutex);
        m_settings = settings;
    }

    bool isOwnThread() const { return QThread::currentThread() == m_thread.get(); }

private:
    std::unique_ptr<QThread> m_thread;
    InferenceServerPoolWorker *m_worker = nullptr;
    mutable QMutex m_settingsMutex;
    InferenceServerSettings m_settings;
    // Guards the worker's life: held for reading while work is posted to it, for writing when it ends.
    mutable QReadWriteLock m_workerLock;
    bool m_shutDown = false;
};

InferenceServerLease::InferenceServerLease(std::shared_ptr<InferenceServerPoolCore> pool, quint64 serverID,
                                           QString snapshotPath, quint16 port)
    : m_pool(std::move(pool))
    , m_serverID(serverID)
    , m_snapshotPath(std::move(snapshotPath))
    , m_port(port)
{}

InferenceServerLease::~InferenceServerLease()
{
    m_pool->release(m_serverID);
}

InferenceServerPool::InferenceServerPool()
    : m_core(std::make_shared<InferenceServerPoolCore>())
{}

InferenceServerPool::~InferenceServerPool()
{
    shutdown();
}

void InferenceServerPool::shutdown()
{
    Q_ASSERT(!m_core->isOwnThread());
    m_core->shutdown();
}

InferenceServerSettings InferenceServerPool::settings() const
{
    return m_core->settings();
}

void InferenceServerPool::setSettings(const InferenceServerSettings &settings)
{
    m_core->setSettings(settings);
}

InferenceServerAcquireResult InferenceServerPool::acquire(const QStringList &command,
                                                          const QString &snapshotPath,
                                                          const InferenceServerProgressHandler &progress,
                                                          std::shared_ptr<const std::atomic_bool> cancelled)
{
    Q_ASSERT(!m_core->isOwnThread());
    const InferenceServerSettings current = settings();
    auto promise = std::make_shared<std::promise<AcquireOutcome>>();
    std::future<AcquireOutcome> future = promise->get_future();
    if (!m_core->post([command, snapshotPath, current, promise, progress,
                       cancelled = std::move(cancelled)](InferenceServerPoolWorker *worker) {
            worker->acquire(command, snapshotPath, current, {promise, progress, cancelled});
        }))
        return {nullptr, inferenceServerFailure(QStringLiteral("The application is quitting."))};
    // The worker's own deadline ends every wait; this only guards against a stuck worker thread.
    if (future.wait_for(current.startupTimeout + std::chrono::seconds(30)) != std::future_status::ready)
        return {nullptr, inferenceServerFailure(QStringLiteral("The local model server did not answer."))};
    AcquireOutcome outcome = future.get();
    if (outcome.failure)
        return {nullptr, outcome.failure};
    return {std::shared_ptr<InferenceServerLease>(
                new InferenceServerLease(m_core, outcome.serverID, snapshotPath, outcome.port)),
            std::nullopt};
}

ChatCompletionResult InferenceServerPool::complete(const InferenceServerLease &lease,
                                                   const ChatCompletionRequest &request,
                                                   std::shared_ptr<const std::atomic_bool> cancelled)
{
    Q_ASSERT(!m_core->isOwnThread());
    Q_ASSERT(lease.m_pool == m_core);
    std::optional<QByteArray> image;
    if (request.imagePath) {
        image = pngDataURLForImage(*request.imagePath);
        if (!image) {
            return {std::nullopt,
                    inferenceServerFailure(
                        QStringLiteral("The page image %1 could not be read.").arg(*request.imagePath))};
        }
    }
    const QByteArray body = chatCompletionRequestBody(lease.snapshotPath(), request, image);
    const InferenceServerSettings limits = settings();
    auto promise = std::make_shared<std::promise<ChatCompletionResult>>();
    std::future<ChatCompletionResult> future = promise->get_future();
    if (!m_core->post([id = lease.m_serverID, body, limits, promise,
                       cancelled = std::move(cancelled)](InferenceServerPoolWorker *worker) {
            worker->complete(id, body, limits, promise, cancelled);
        }))
        return {std::nullopt, inferenceServerFailure(QStringLiteral("The application is quitting."))};
    if (future.wait_for(limits.requestTimeout + std::chrono::seconds(30)) != std::future_status::ready) {
        return {std::nullopt,
                inferenceServerFailure(QStringLiteral("The local model server did not answer."))};
    }
    return future.get();
}

void InferenceServerPool::stopAll()
{
    m_core->post([](InferenceServerPoolWorker *worker) { worker->stopAll(true); }, true);
}

int InferenceServerPool::serverCount() const
{
    int count = 0;
    m_core->post([&count](InferenceServerPoolWorker *worker) { count = worker->serverCount(); }, true);
    return count;
}
