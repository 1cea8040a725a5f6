#pragma once

#include "ControllableSuggestionService.h"
#include "EventLoopWait.h"
#include "FakeFileDialogs.h"
#include "RecordingAnalyticsClient.h"

#include "Documents/DocumentStore.h"
#include "Documents/FieldPromptStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace DossioTest {

inline RenameSuggestion suggestionFor(const QString &merchant,
                                      const QString &date = QStringLiteral("2024-03-15"),
                                      double confidence = 0.9)
{
    RenameSuggestion suggestion;
    suggestion.fields.merchant = merchant;
    suggestion.fields.date = date;
    suggestion.fields.currency = QStringLiteral("CHF");
    suggestion.fields.amount = QStringLiteral("12.50");
    suggestion.confidence = confidence;
    return suggestion;
}

class DocumentStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clearStoredState();
        m_analytics = installRecordingAnalytics();
        m_service = std::make_shared<ControllableSuggestionService>();
        m_dialogs = std::make_shared<FakeFileDialogs>();
        m_store = std::make_unique<DocumentStore>(m_service, m_dialogs);
    }

    void TearDown() override
    {
        m_service->releaseAll();
        m_store.reset();
        // Calls of a store destroyed mid-run end on their own; let them go before the next test.
        waitUntil([&] { return m_service->running().isEmpty(); });
        resetAnalyticsForTesting();
        clearStoredState();
    }

    static void clearStoredState()
    {
        QSettings().clear();
        QSettings().sync();
        if (const auto location = fieldPromptOverridesFileURL(); location.path)
            QFile::remove(*location.path);
    }

    // A new store over the same stored settings, as at the next launch.
    void relaunch()
    {
        m_service->releaseAll();
        m_store.reset();
        m_store = std::make_unique<DocumentStore>(m_service, m_dialogs);
    }

    QString makeFile(const QString &name, const QByteArray &contents = "%PDF-1.4")
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
    }

    QStringList makeFiles(int count, const QString &prefix = QStringLiteral("scan"))
    {
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths.append(makeFile(QStringLiteral("%1 %2.pdf").arg(prefix).arg(i)));
        return paths;
    }

    // Adds the files and lets every run finish with the given suggestion per path.
    void addProcessed(const QStringList &paths,
                      const std::function<RenameSuggestion(const QString &)> &answer)
    {
        m_service->setImmediate(answer);
        m_store->addFiles(paths);
        ASSERT_TRUE(waitUntil([&] { return !m_store->isProcessing(); }));
        m_service->setImmediate({});
    }

    // Spins the event loop until exactly these paths are inside a call of the service.
    bool waitForRunning(QStringList paths)
    {
        paths.sort();
        return waitUntil([&] {
            QStringList running = m_service->running();
            running.sort();
            return running == paths;
        });
    }

    // Lets the dialogs give the answers asked for so far.
    bool answerDialogs()
    {
        return waitUntil([&] { return *m_dialogs->pendingAnswers == 0; });
    }

    const PDFRenameItem &item(int position) const { return m_store->items().at(position); }
    PDFRenameItem::ProcessingState::Kind stateOf(int position) const { return item(position).state.kind(); }

    QTemporaryDir m_dir;
    std::shared_ptr<RecordingAnalyticsClient> m_analytics;
    std::shared_ptr<ControllableSuggestionService> m_service;
    std::shared_ptr<FakeFileDialogs> m_dialogs;
    std::unique_ptr<DocumentStore> m_store;
};

} // namespace DossioTest
