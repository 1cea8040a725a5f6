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

// Download threads still running when the application quits are cancelled and joined, so no
// thread outlives the objects it uses.
class DownloadThreads final
{
public:
    static DownloadThreads &shared()
    {
        static DownloadThreads threads;
        return threads;
    }

    void add(QThread *thread, std::shared_ptr<std::atomic_bool> cancelled)
    {
        QMutexLocker locker(&m_mutex);
        if (!m_hooked && QCoreApplication::instance()) {
            m_hooked = true;
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                             QCoreApplication::instance(), [] { DownloadThreads::shared().stopAll(); });
        }
        m_running.append({thread, std::move(cancelled)});
    }

    void remove(QThread *thread)
    {
        QMutexLocker locker(&m_mutex);
        m_running.removeIf([thread](const Running &running) { return running.thread == thread; });
    }

private:
    struct Running
    {
        QThread *thread;
        std::shared_ptr<std::atomic_bool> cancelled;
    };

    void stopAll()
    {
        QList<Running> running;
        {
            QMutexLocker locker(&m_mutex);
            running = m_running;
        }
        for (const Running &entry : running)
            entry.cancelled->store(true);
        for (const Running &entry : running)
            entry.thread->wait(5000);
    }

    QMutex m_mutex;
    QList<Running> m_running;
    bool m_hooked = false;
};

} // namespace

namespace MLXLocalModelRuntime {

QFuture<std::optional<ModelRuntimeFailure>> downloadModelFiles(const LocalModelCatalogEntry &entry,
                                                               ModelProgressHandler progressHandler)
{
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();

    const std::optional<HubRepository> repository = HubRepository::parse(entry.repositoryID);
    const QString root = modelsRootDirectory();
    if (!repository || root.isEmpty()) {
        promise->addResult(Result(MLXLocalModelRuntimeError::invalidRepositoryID(entry.repositoryID)));
        promise->finish();
        return future;
    }

    auto cancelled = std::make_shared<std::atomic_bool>(false);
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("Model download"));
    auto *worker = new QObject;
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::started, worker, [=, entry = entry, repository = *repository] {
        auto *network = new QNetworkAccessManager(worker);
        AppManagedHubDownloader downloader(HubClient(HubClient::defaultEndpoint(), network), HubCache(root),
                                           false);
        downloader.setCancellationFlag(cancelled);
        downloader.downloadRepository(repository, QStringLiteral("main"), explicitDownloadPatterns(),
                                      progressHandler, worker, [=](HubResult<QString> result) {
                                          Result outcome;
                                          if (auto *failure = std::get_if<ModelRuntimeFailure>(&result))
                                              outcome = *failure;
                                          else if (!isFullyDownloaded(entry))
                                              outcome = MLXLocalModelRuntimeError::incompleteDownload(
                                                  entry.catalogDisplayTitle());
                                          promise->addResult(outcome);
                                          promise->finish();
                                          worker->deleteLater();
                                          thread->quit();
                                      });
    });
    QObject::connect(thread, &QThread::finished, thread, [thread] {
        DownloadThreads::shared().remove(thread);
        thread->deleteLater();
    });
    DownloadThreads::shared().add(thread, cancelled);
    thread->start();
    return future;
}

} // namespace MLXLocalModelRuntime
