/*
 * Routes product-analytics events to one client held in process-wide state, next to the name of
 * the current view. Events are dropped until configureAnalytics has chosen a client; a view set
 * before that is kept and goes into the first registration. The functions copy what they need
 * under the mutex and make their setUp, registerSuperProperties and capture calls after releasing
 * it. The two testing functions supply another client and put the state back to its start, so that
 * configuration can run again.
 */
#include "Analytics.h"

#include "AnalyticsHttpClient.h"
#include "BuildInfo.h"
#include "Common/ConfigurationValue.h"

#include <mutex>

namespace {

// The wrapper is meant for the main thread; the lock only keeps a stray call from another thread
// from tearing the shared state.
struct AnalyticsState
{
    std::mutex mutex;
    bool configured = false;
    QString currentView = QStringLiteral("table");
    std::shared_ptr<AnalyticsClient> client;
    // Moved out by the next configureAnalytics, so it serves one configuration; while it is null,
    // an AnalyticsHttpClient is made instead.
    std::shared_ptr<AnalyticsClient> clientForNextConfiguration;
};

AnalyticsState &state()
{
    // Built on the first call, and C++ guarantees that concurrent first calls build it once.
    static AnalyticsState analyticsState;
    return analyticsState;
}

QString orUnknown(const QString &value)
{
    const QString trimmed = value.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("unknown") : trimmed;
}

} // namespace

QJsonObject analyticsSuperProperties(const QString &bundleIdentifier, const QString &version,
                                     const QString &buildNumber, const QString &currentView)
{
    return QJsonObject{
        {QStringLiteral("client"), QStringLiteral("linux_app")},
        {QStringLiteral("app_mode"), QStringLiteral("release")},
        {QStringLiteral("bundle_id"), orUnknown(bundleIdentifier)},
        {QStringLiteral("app_version"), orUnknown(version)},
        {QStringLiteral("build_number"), orUnknown(buildNumber)},
        {QStringLiteral("current_view"), currentView},
    };
}

void configureAnalytics()
{
    std::shared_ptr<AnalyticsClient> client;
    QString view;
    {
        AnalyticsState &s = state();
        const std::lock_guard lock(s.mutex);
        if (s.configured)
            return;
        // Set under the lock before setUp runs, so a second caller already returns above even
        // while the first is still setting up.
        s.configured = true;
        s.client = s.clientForNextConfiguration ? std::move(s.clientForNextConfiguration)
                                                : std::make_shared<AnalyticsHttpClient>();
        client = s.client;
        view = s.currentView;
    }
    // A setting without a value reaches the client as empty text.
    client->setUp(configurationValue(QStringLiteral("DOSSIO_ANALYTICS_PROJECT_KEY")).value_or(QString()),
                  configurationValue(QStringLiteral("DOSSIO_ANALYTICS_HOST")).value_or(QString()));
    client->registerSuperProperties(analyticsSuperProperties(
        QString::fromUtf8(Dossio::BuildInfo::bundleIdentifier), QString::fromUtf8(Dossio::BuildInfo::version),
        QString::fromUtf8(Dossio::BuildInfo::buildNumber), view));
}

void captureAnalyticsEvent(const QString &event, const QJsonObject &properties)
{
    std::shared_ptr<AnalyticsClient> client;
    QJsonObject eventProperties = properties;
    {
        AnalyticsState &s = state();
        const std::lock_guard lock(s.mutex);
        if (!s.configured)
            return;
        client = s.client;
        // A view given by the caller wins; otherwise the stored one is read under the same lock as
        // the client.
        if (!eventProperties.contains(QStringLiteral("current_view")))
            eventProperties.insert(QStringLiteral("current_view"), s.currentView);
    }
    client->capture(event, eventProperties);
}

void setAnalyticsCurrentView(const QString &view)
{
    std::shared_ptr<AnalyticsClient> client;
    {
        AnalyticsState &s = state();
        const std::lock_guard lock(s.mutex);
        // Stored before the configured check, so a view chosen early is not lost.
        s.currentView = view;
        if (!s.configured)
            return;
        client = s.client;
    }
    client->registerSuperProperties(QJsonObject{{QStringLiteral("current_view"), view}});
}

QString currentAnalyticsView()
{
    AnalyticsState &s = state();
    const std::lock_guard lock(s.mutex);
    return s.currentView;
}

void setAnalyticsClientForTesting(std::shared_ptr<AnalyticsClient> client)
{
    AnalyticsState &s = state();
    const std::lock_guard lock(s.mutex);
    // Has no effect on a client already in use: after a configuration, resetAnalyticsForTesting
    // must come first, and it must precede this call because it also clears this field.
    s.clientForNextConfiguration = std::move(client);
}

void resetAnalyticsForTesting()
{
    AnalyticsState &s = state();
    const std::lock_guard lock(s.mutex);
    s.configured = false;
    s.currentView = QStringLiteral("table");
    s.client.reset();
    s.clientForNextConfiguration.reset();
}
