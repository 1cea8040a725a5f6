#pragma once

#include "RecordingAnalyticsClient.h"

#include "Common/Settings.h"
#include "Documents/DocumentStore.h"
#include "Models/LocalModelCatalogEntry.h"
#include "Models/LocalModelStore.h"
#include "Models/MLXLocalModelRuntime.h"

#include <QDir>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>

namespace DossioTest {

class NoSuggestions final : public RenameSuggestionProviding
{
public:
    RenameSuggestionResult suggestName(const RenameSuggestionRequest &) const override
    {
        return RenameSuggestion{};
    }
};

// Fresh settings, an empty model folder and a recording analytics client for every test.
class ShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings().clear();
        QDir(MLXLocalModelRuntime::modelsRootDirectory()).removeRecursively();
        qunsetenv("DOSSIO_VIDEO_URL");
        analytics = std::make_shared<RecordingAnalyticsClient>();
        m_analyticsSession = startAnalyticsSession(analytics);
    }

    void TearDown() override
    {
        qunsetenv("DOSSIO_VIDEO_URL");
        m_analyticsSession.reset();
    }

    // The analytics client for an application the test makes: its services make the current
    // session over it, so the test's own session ends here.
    std::shared_ptr<RecordingAnalyticsClient> applicationAnalytics()
    {
        m_analyticsSession.reset();
        return analytics;
    }

    QStringList eventNames() const
    {
        QStringList names;
        for (const auto &event : analytics->events)
            names.append(event.name);
        return names;
    }

    static const LocalModelCatalogEntry &medium() { return LocalModelCatalogEntry::defaultCatalogEntry(); }

    // The onboarding window's store as the application makes it, on these settings: the real
    // downloader (the download step never warms a model).
    std::unique_ptr<LocalModelStore> onboardingModelStore()
    {
        return std::make_unique<LocalModelStore>(settings, LocalModelStore::defaultDownloader(),
                                                 LocalModelStore::ModelTaskRunner());
    }

    std::shared_ptr<RecordingAnalyticsClient> analytics;
    Settings settings;

private:
    std::unique_ptr<AnalyticsSession> m_analyticsSession;
};

} // namespace DossioTest
