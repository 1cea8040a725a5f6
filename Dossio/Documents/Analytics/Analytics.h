#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>

// The product-analytics client behind the wrapper below. Fire and forget: nothing is read back.
class AnalyticsClient
{
public:
    virtual ~AnalyticsClient() = default;

    // Called once, before anything else. Empty settings mean the service is off.
    virtual void setUp(const QString &projectKey, const QString &ingestionAddress) = 0;
    // Adds entries to every later event; a later registration of a name replaces its value.
    virtual void registerSuperProperties(const QJsonObject &properties) = 0;
    virtual void capture(const QString &event, const QJsonObject &properties) = 0;
};

// Sets up the current session's client once (project key "DOSSIO_ANALYTICS_PROJECT_KEY" and
// ingestion address "DOSSIO_ANALYTICS_HOST" through configurationValue) and registers the
// super-properties "client", "app_mode", "bundle_id", "app_version", "build_number" and
// "current_view". Later calls do nothing. Main thread.
void configureAnalytics();

// Sends one event (lower snake case). Property values are text, integers, Booleans or null. Adds
// "current_view" unless the caller gave one. Before configureAnalytics nothing is sent, then or later.
// Main thread.
void captureAnalyticsEvent(const QString &event, const QJsonObject &properties = {});

// The file view the user looks at ("list" or "table"; "table" at start). After configuration the
// super-property "current_view" is registered again at once.
void setAnalyticsCurrentView(const QString &view);
QString currentAnalyticsView();

// The analytics of one application run: the client and what the functions above keep (whether it
// is configured, the current view). While it lives it is the process's current session, and the
// functions below act on it; without one they do nothing (the view reads "table"). One at a time:
// the application's services own one over the JSON client of AnalyticsHttpClient.h; tools and
// tests make their own. Made and destroyed on the main thread.
class AnalyticsSession final
{
public:
    explicit AnalyticsSession(std::shared_ptr<AnalyticsClient> client);
    ~AnalyticsSession();
    AnalyticsSession(const AnalyticsSession &) = delete;
    AnalyticsSession &operator=(const AnalyticsSession &) = delete;

private:
    friend void configureAnalytics();
    friend void captureAnalyticsEvent(const QString &event, const QJsonObject &properties);
    friend void setAnalyticsCurrentView(const QString &view);
    friend QString currentAnalyticsView();

    const std::shared_ptr<AnalyticsClient> m_client;
    bool m_configured = false;
    QString m_currentView = QStringLiteral("table");
};

// The six super-properties for the given application information; a blank value reads "unknown".
QJsonObject analyticsSuperProperties(const QString &bundleIdentifier, const QString &version,
                                     const QString &buildNumber, const QString &currentView);
