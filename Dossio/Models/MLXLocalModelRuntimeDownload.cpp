/*
 * Runs each model download on a thread of its own and hands the outcome back through a future.
 * downloadModelFiles() first settles refusals without a thread, then registers the new thread with
 * its cancellation flag and starts it. On that thread a worker object drives the downloader,
 * publishes the result and asks the thread to quit. The registry of running threads is shared by
 * the starting code, the end of each thread and the shutdown code, so a mutex guards it.
 */
#include "AppManagedHubDownloader.h"
#include "MLXLocalModelRuntime.h"

#include <QCoreApplication>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QPromise>
#include <QThread>

#include <memory>

namespace {

using Result = std::optional<ModelRuntimeFailure>;

// Why a download cannot start at all; nothing when it can.
Result refusal(const LocalModelCatalogEntry &entry, const std::optional<HubRepository> &repository,
               const QString &modelsRoot)
{
    // The id is tested first, so a bad id is what gets reported even when there is no folder
    // either.
    if (!repository)
        return MLXLocalModelRuntimeError::invalidRepositoryID(entry.repositoryID);
    if (modelsRoot.isEmpty()) {
        return ModelRuntimeFailure::make(ModelRuntimeFailure::Source::fileSystem,
                                         QStringLiteral("There is no folder to download the model into: "
                                                        "neither the application data folder, the cache "
                                                        "folder nor the private temporary folder can be "
                                                        "used."));
    }
    return std::nullopt;
}

} // namespace

namespace MLXLocalModelRuntime {

// The list of threads with their cancellation flags. An entry is added before its thread starts
// and removed after it finished, so stopAll() may still meet a thread that has already ended;
// waiting for that one returns at once.
class DownloadThreads::Running final
{
public:
    void add(QThread *thread, std::shared_ptr<std::atomic_bool> cancelled)
    {
        QMutexLocker locker(&m_mutex);
        m_running.append({thread, std::move(cancelled)});
    }

    void remove(QThread *thread)
    {
        QMutexLocker locker(&m_mutex);
        m_running.removeIf([thread](const Entry &running) { return running.thread == thread; });
    }

    void stopAll()
    {
        // The list is copied so that the mutex is free during the waits; otherwise add() and
        // remove() on other threads would be held up for seconds.
        QList<Entry> running;
        {
            QMutexLocker locker(&m_mutex);
            running = m_running;
        }
        // All flags are raised before the first wait, so the downloads wind down side by side:
        // three that need 2 s each take about 2 s together, not 6. The 5 s limit applies to each
        // wait.
        for (const Entry &entry : running)
            entry.cancelled->store(true);
        for (const Entry &entry : running)
            entry.thread->wait(5000);
    }

private:
    struct Entry
    {
        QThread *thread;
        std::shared_ptr<std::atomic_bool> cancelled;
    };

    QMutex m_mutex;
    QList<Entry> m_running;
};

DownloadThreads::DownloadThreads()
    : m_running(std::make_shared<Running>())
{
    // At the end of the event loop, before the windows that show the downloads are destroyed.
    if (QCoreApplication *application = QCoreApplication::instance()) {
        // The handler holds the registry weakly, so the connection does not keep it alive; lock()
        // then holds it until stopAll() returns.
        m_quit = QObject::connect(
            application, &QCoreApplication::aboutToQuit,
            [running = std::weak_ptr<Running>(m_running)] {
                if (const std::shared_ptr<Running> threads = running.lock())
                    threads->stopAll();
            });
    }
}

DownloadThreads::~DownloadThreads()
{
    // Cutting the connection first keeps a later quit from calling into a registry whose owner is
    // gone. If quit came earlier, stopAll() simply runs a second time.
    QObject::disconnect(m_quit);
    m_running->stopAll();
}

QFuture<std::optional<ModelRuntimeFailure>> downloadModelFiles(DownloadThreads &threads,
                                                               const LocalModelCatalogEntry &entry,
                                                               ModelProgressHandler progressHandler)
{
    // QPromise cannot be copied, while the nested handlers below capture by value, so they share
    // one.
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();

    const std::optional<HubRepository> repository = HubRepository::parse(entry.repositoryID);
    const QString root = modelsRootDirectory();
    // A refusal comes back as a future that is already finished, so callers handle it like any
    // other failure and no thread is created.
    if (const Result refused = refusal(entry, repository, root)) {
        promise->addResult(refused);
        promise->finish();
        return future;
    }

    auto cancelled = std::make_shared<std::atomic_bool>(false);
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("Model download"));
    auto *worker = new QObject;
    // The handler of started runs in the thread its context object lives in, so the worker must be
    // moved before the thread starts.
    worker->moveToThread(thread);
    // The entry is captured as a copy, since the caller's reference may be gone by the time this
    // runs. The repository can be unwrapped because refusal() has ruled out an empty one.
    QObject::connect(thread, &QThread::started, worker, [=, entry = entry, repository = *repository] {
        // Created here because a network manager must be used in the thread it lives in; as a
        // child of the worker it is deleted with it.
        auto *network = new QNetworkAccessManager(worker);
        AppManagedHubDownloader downloader(HubClient(HubClient::defaultEndpoint(), network), HubCache(root),
                                           false);
        downloader.setCancellationFlag(cancelled);
        downloader.downloadRepository(repository, QStringLiteral("main"), explicitDownloadPatterns(),
                                      progressHandler, worker, [=](HubResult<QString> result) {
                                          // Stays empty on success. A download without a failure
                                          // is still checked against the disk, and a snapshot
                                          // lacking needed files becomes incompleteDownload.
                                          Result outcome;
                                          if (auto *failure = std::get_if<ModelRuntimeFailure>(&result))
                                              outcome = *failure;
                                          else if (!isFullyDownloaded(entry))
                                              outcome = MLXLocalModelRuntimeError::incompleteDownload(
                                                  entry.catalogDisplayTitle());
                                          // The result is published before the thread is told to
                                          // quit, so whoever waits on the future is released while
                                          // the thread is still winding down.
                                          promise->addResult(outcome);
                                          promise->finish();
                                          worker->deleteLater();
                                          thread->quit();
                                      });
    });
    // The QThread object lives in the thread that called downloadModelFiles(), so this handler is
    // queued to that thread's event loop and does not run on the ending thread.
    QObject::connect(thread, &QThread::finished, thread,
                     [thread, running = std::weak_ptr<DownloadThreads::Running>(threads.m_running)] {
                         if (const std::shared_ptr<DownloadThreads::Running> registry = running.lock())
                             registry->remove(thread);
                         thread->deleteLater();
                     });
    // Registered before the start, so that stopAll() cannot miss a thread that is already running.
    threads.m_running->add(thread, cancelled);
    thread->start();
    return future;
}

} // namespace MLXLocalModelRuntime
