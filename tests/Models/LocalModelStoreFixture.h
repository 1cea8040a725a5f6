#pragma once

#include "Common/Settings.h"
#include "Models/HubCache.h"
#include "Models/LocalModelStore.h"
#include "Models/MLXLocalModelRuntime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPromise>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// The local model store with download and warm-up runners that tests finish by hand, over cleared
// settings and an empty model folder.
namespace DossioTest {

using MLXLocalModelRuntime::ModelProgress;
using MLXLocalModelRuntime::ModelProgressHandler;
using Result = std::optional<ModelRuntimeFailure>;

inline const LocalModelCatalogEntry &medium()
{
    static const LocalModelCatalogEntry entry =
        *LocalModelCatalogEntry::catalogEntryWithID(QStringLiteral("qwen3-vl-4b-doc"));
    return entry;
}

inline const LocalModelCatalogEntry &large()
{
    static const LocalModelCatalogEntry entry =
        *LocalModelCatalogEntry::catalogEntryWithID(QStringLiteral("gemma4-e4b-fast"));
    return entry;
}

inline QString repositoryFolder(const LocalModelCatalogEntry &entry)
{
    return MLXLocalModelRuntime::modelsRootDirectory() + QLatin1Char('/') +
           HubRepository::parse(entry.repositoryID)->folderName();
}

inline void writeSnapshot(const LocalModelCatalogEntry &entry, const QStringList &files,
                          const QString &commit = QStringLiteral("c1"))
{
    const QString folder = repositoryFolder(entry) + QStringLiteral("/snapshots/") + commit;
    QDir().mkpath(folder);
    for (const QString &name : files) {
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'w'));
    }
}

// Download and warm-up runners whose tasks the test finishes by hand.
struct ScriptedRunner
{
    struct Call
    {
        LocalModelCatalogEntry entry;
        ModelProgressHandler handler;
        std::shared_ptr<QPromise<Result>> promise;
    };
    std::shared_ptr<QList<Call>> calls = std::make_shared<QList<Call>>();

    LocalModelStore::ModelTaskRunner runner() const
    {
        return [calls = calls](const LocalModelCatalogEntry &entry, ModelProgressHandler handler) {
            auto promise = std::make_shared<QPromise<Result>>();
            promise->start();
            calls->append({entry, std::move(handler), promise});
            return promise->future();
        };
    }

    void finish(qsizetype index, Result result) const
    {
        (*calls)[index].promise->addResult(result);
        (*calls)[index].promise->finish();
    }
};

// Delivers the queued progress reports and task endings (both are posted events).
inline void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

class LocalModelStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings().clear();
        QDir(MLXLocalModelRuntime::modelsRootDirectory()).removeRecursively();
    }
    void TearDown() override
    {
        QSettings().clear();
        QDir(MLXLocalModelRuntime::modelsRootDirectory()).removeRecursively();
        qunsetenv("DOSSIO_HUB_ENDPOINT");
    }

    // Tasks end as soon as the test finishes them, without the shortest shown download. The system
    // model is available while `systemModelAvailable` says so.
    std::unique_ptr<LocalModelStore> makeStore()
    {
        auto store = std::make_unique<LocalModelStore>(settings, m_downloads.runner(), m_warmUps.runner(),
                                                       [this] { return systemModelAvailable; });
        store->setMinimumDownloadDuration(std::chrono::milliseconds(0));
        return store;
    }

    Settings settings;
    bool systemModelAvailable = false;
    ScriptedRunner m_downloads;
    ScriptedRunner m_warmUps;
};

} // namespace DossioTest
