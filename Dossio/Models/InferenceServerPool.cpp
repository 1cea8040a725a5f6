#include "Models/InferenceServerPool.h"

#include "Models/InferenceServerPoolWorker.h"

#include <QCoreApplication>
#include <QMutex>
#include <QReadWriteLock>
#include <QThread>

#include <future>

namespace {
using AcquireOutcome = InferenceServerPoolWorker::AcquireOutcome;

QMutex settingsMutex;
InferenceServerSettings currentSettings;
// Guards the worker's life: held for reading while work is posted to it, for writing when it ends.
QReadWriteLock workerLock;
bool poolShutDown = false;
} // namespace

InferenceServerLease::InferenceServerLease(quint64 serverID, QString snapshotPath, quint16 port)
    : m_serverID(serverID)
    , m_snapshotPath(std::move(snapshotPath))
    , m_port(port)
{}

InferenceServerLease::~InferenceServerLease()
{
    InferenceServerPool::shared().release(m_serverID);
}

InferenceServerPool &InferenceServerPool::shared()
{
    // Never destroyed: leases may be released during static destruction. The servers themselves
    // are stopped with the application object.
    static InferenceServerPool *pool = [] {
        auto *created = new InferenceServerPool;
        // At the end of the event loop, so that extractions waiting for an answer end before the
        // objects that wait for them are destroyed; the post routine covers programs without one.
        if (QCoreApplication *application = QCoreApplication::instance()) {
            QObject::connect(application, &QCoreApplication::aboutToQuit,
                             [] { InferenceServerPool::shared().shutdown(); });
        }
        qAddPostRoutine([] { InferenceServerPool::shared().shutdown(); });
        return created;
    }();
    return *pool;
}

InferenceServerPool::InferenceServerPool()
    : m_thread(std::make_unique<QThread>())
    , m_worker(new InferenceServerPoolWorker)
{
    m_thread->setObjectName(QStringLiteral("InferenceServerPool"));
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
}

InferenceServerPool::~InferenceServerPool()
{
    shutdown();
}

void InferenceServerPool::shutdown()
{
    {
        // Waits for posts in progress: anything posted before this point reaches the worker ahead
        // of the stop below, so its caller gets an answer.
        QWriteLocker locker(&workerLock);
        if (poolShutDown) {
            return;
        }
        poolShutDown = true;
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

bool InferenceServerPool::post(const std::function<void(InferenceServerPoolWorker *)> &work, bool wait) const
{
    QReadLocker locker(&workerLock);
    if (poolShutDown) {
        return false;
    }
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, work] { work(worker); },
        wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
    return true;
}

InferenceServerSettings InferenceServerPool::settings() const
{
    QMutexLocker locker(&settingsMutex);
    return currentSettings;
}

void InferenceServerPool::setSettings(const InferenceServerSettings &settings)
{
    QMutexLocker locker(&settingsMutex);
    currentSettings = settings;
}

InferenceServerAcquireResult InferenceServerPool::acquire(const QStringList &command,
                                                          const QString &snapshotPath,
                                                          const InferenceServerProgressHandler &progress)
{
    Q_ASSERT(QThread::currentThread() != m_thread.get());
    const InferenceServerSettings current = settings();
    auto promise = std::make_shared<std::promise<AcquireOutcome>>();
    std::future<AcquireOutcome> future = promise->get_future();
    if (!post([command, snapshotPath, current, promise, progress](InferenceServerPoolWorker *worker) {
            worker->acquire(command, snapshotPath, current, {promise, progress});
        })) {
        return {nullptr, inferenceServerFailure(QStringLiteral("The application is quitting."))};
    }
    // The worker's own deadline ends every wait; this only guards against a stuck worker thread.
    if (future.wait_for(current.startupTimeout + std::chrono::seconds(30)) != std::future_status::ready) {
        return {nullptr, inferenceServerFailure(QStringLiteral("The local model server did not answer."))};
    }
    AcquireOutcome outcome = future.get();
    if (outcome.failure) {
        return {nullptr, outcome.failure};
    }
    return {std::shared_ptr<InferenceServerLease>(
                new InferenceServerLease(outcome.serverID, snapshotPath, outcome.port)),
            std::nullopt};
}

ChatCompletionResult InferenceServerPool::complete(const InferenceServerLease &lease,
                                                   const ChatCompletionRequest &request)
{
    Q_ASSERT(QThread::currentThread() != m_thread.get());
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
    const std::chrono::milliseconds timeout = settings().requestTimeout;
    auto promise = std::make_shared<std::promise<ChatCompletionResult>>();
    std::future<ChatCompletionResult> future = promise->get_future();
    if (!post([id = lease.m_serverID, body, timeout, promise](InferenceServerPoolWorker *worker) {
            worker->complete(id, body, timeout, promise);
        })) {
        return {std::nullopt, inferenceServerFailure(QStringLiteral("The application is quitting."))};
    }
    if (future.wait_for(timeout + std::chrono::seconds(30)) != std::future_status::ready) {
        return {std::nullopt,
                inferenceServerFailure(QStringLiteral("The local model server did not answer."))};
    }
    return future.get();
}

void InferenceServerPool::release(quint64 serverID)
{
    post([serverID](InferenceServerPoolWorker *worker) { worker->release(serverID); });
}

void InferenceServerPool::stopAll()
{
    post([](InferenceServerPoolWorker *worker) { worker->stopAll(true); }, true);
}

int InferenceServerPool::serverCount() const
{
    int count = 0;
    post([&count](InferenceServerPoolWorker *worker) { count = worker->serverCount(); }, true);
    return count;
}
