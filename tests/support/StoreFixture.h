#pragma once

#include "ControllableSuggestionService.h"
#include "EventLoopWait.h"
#include "FakeFileDialogs.h"
#include "RecordingAnalyticsClient.h"

#include "Common/Settings.h"
#include "Documents/DocumentStore.h"
#include "Documents/FileRenamer.h"
#include "Documents/Naming/FieldPromptStore.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace DossioTest {

// The real store over cleared settings and prompts file, with a scripted suggestion service,
// recorded analytics and (unless asked otherwise) scripted file dialogs.
class StoreFixture : public ::testing::Test
{
protected:
    explicit StoreFixture(bool withDialogs = true)
        : m_withDialogs(withDialogs)
    {}

    void SetUp() override
    {
        clearStoredState();
        m_analytics = std::make_shared<RecordingAnalyticsClient>();
        m_analyticsSession = startAnalyticsSession(m_analytics);
        m_service = std::make_shared<ControllableSuggestionService>();
        if (m_withDialogs)
            m_dialogs = std::make_shared<FakeFileDialogs>();
        m_store = std::make_unique<DocumentStore>(m_settings, m_service, collaborators());
    }

    void TearDown() override
    {
        m_service->releaseAll();
        m_store.reset();
        // Calls of a store destroyed mid-run end on their own; let them go before the next test.
        waitUntil([&] { return m_service->running().isEmpty(); });
        m_analyticsSession.reset();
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
        m_store = std::make_unique<DocumentStore>(m_settings, m_service, collaborators());
    }

    // The fake dialogs, the feedback endpoint a test chose (else none) and the real move, which
    // m_beforeMove (when set) runs ahead of, after the destination was chosen.
    DocumentStore::Collaborators collaborators()
    {
        return {m_dialogs, m_feedbackUploadService.value_or(FeedbackUploadService()),
                [this](const QString &from, const QString &to) {
                    if (m_beforeMove)
                        m_beforeMove(from, to);
                    return moveFileWithoutReplacing(from, to);
                }};
    }

    QString makeFile(const QString &name, const QByteArray &contents = "%PDF-1.4")
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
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

    QTemporaryDir m_dir;
    // The stores' settings; made before and ended after every store of the test.
    Settings m_settings;
    std::shared_ptr<RecordingAnalyticsClient> m_analytics;
    std::unique_ptr<AnalyticsSession> m_analyticsSession;
    std::shared_ptr<ControllableSuggestionService> m_service;
    std::shared_ptr<FakeFileDialogs> m_dialogs;
    // Set before SetUp (or before relaunch) for a store that uploads feedback there.
    std::optional<FeedbackUploadService> m_feedbackUploadService;
    std::function<void(const QString &from, const QString &to)> m_beforeMove;
    std::unique_ptr<DocumentStore> m_store;

private:
    bool m_withDialogs;
};

} // namespace DossioTest
