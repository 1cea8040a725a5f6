#pragma once

#include "ControllableSuggestionService.h"
#include "EventLoopWait.h"
#include "FakeFileDialogs.h"
#include "RecordingAnalyticsClient.h"

#include "Documents/DocumentStore.h"
#include "Documents/FieldPromptStore.h"
#include "MainWindow/ContentView.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace DossioTest {

inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    return waitUntil(condition, timeoutMs);
}

inline RenameSuggestion suggestion(const QString &merchant, const QString &amount = QStringLiteral("12.50"),
                                   double confidence = 0.9)
{
    RenameSuggestion result;
    result.fields.merchant = merchant;
    result.fields.date = QStringLiteral("2024-03-15");
    result.fields.currency = QStringLiteral("CHF");
    result.fields.amount = amount;
    result.confidence = confidence;
    return result;
}

// The real store with a scripted suggestion service, and (on demand) the real main window over it.
class MainWindowTest : public ::testing::Test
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
        m_window.reset();
        m_service->releaseAll();
        m_store.reset();
        waitFor([&] { return m_service->running().isEmpty(); });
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

    ContentView &window()
    {
        if (!m_window) {
            m_window = std::make_unique<ContentView>(m_store.get());
            m_window->show();
        }
        return *m_window;
    }

    QString makeFile(const QString &name, const QByteArray &contents = "%PDF-1.4")
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
    }

    // Adds the files and lets every run finish with the answer for its path.
    void addProcessed(const QStringList &paths, const std::function<RenameSuggestion(const QString &)> &answer)
    {
        m_service->setImmediate(answer);
        m_store->addFiles(paths);
        ASSERT_TRUE(waitFor([&] { return !m_store->isProcessing(); }));
        m_service->setImmediate({});
    }

    int eventCount(const QString &name) const { return static_cast<int>(m_analytics->eventsNamed(name).size()); }

    QTemporaryDir m_dir;
    std::shared_ptr<RecordingAnalyticsClient> m_analytics;
    std::shared_ptr<ControllableSuggestionService> m_service;
    std::shared_ptr<FakeFileDialogs> m_dialogs;
    std::unique_ptr<DocumentStore> m_store;
    std::unique_ptr<ContentView> m_window;
};

} // namespace DossioTest
