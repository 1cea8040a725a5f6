/*
 * Routes analytics events to the client of the one live AnalyticsSession, found through a
 * file-level pointer that the session's constructor sets and its destructor clears. Each free
 * function looks the session up under the mutex, copies the client pointer and any view it needs,
 * and calls the client after unlocking. The copied shared pointer keeps the client alive even if
 * the session is destroyed in between. A session must exist before configureAnalytics, and events
 * pass only after that call.
 */
#include "Documents/Analytics/Analytics.h"

#include "BuildInfo.h"
#include "Common/ConfigurationValue.h"

#include <mutex>
#include <utility>

namespace {

// The wrapper is meant for the main thread; the lock only keeps a stray call from another thread
// from tearing the current session's state, or from using a session that is going away.
std::mutex &sessionMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Not an owner; read and written only while sessionMutex is held.
AnalyticsSession *currentSession = nullptr;

// Text such as " 1.2 " becomes "1.2", while spaces alone become "unknown".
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

AnalyticsSession::AnalyticsSession(std::shared_ptr<AnalyticsClient> client)
    : m_client(std::move(client))
{
    Q_ASSERT(m_client);
    const std::lock_guard lock(sessionMutex());
    // Checked under the lock, before the pointer is replaced. Q_ASSERT_X disappears in builds
    // without assertions, and there the newer session takes over.
    Q_ASSERT_X(currentSession == nullptr, "AnalyticsSession", "one analytics session at a time");
    currentSession = this;
}

AnalyticsSession::~AnalyticsSession()
{
    const std::lock_guard lock(sessionMutex());
    // Clears only its own registration, so a session that has since taken over stays current.
    if (currentSession == this)
        currentSession = nullptr;
}

void configureAnalytics()
{
    std::shared_ptr<AnalyticsClient> client;
    QString view;
    {
        const std::lock_guard lock(sessionMutex());
        AnalyticsSession *session = currentSession;
        // Without a session the call leaves no trace, so a session made later still needs its own
        // configureAnalytics.
        if (session == nullptr || session->m_configured)
            return;
        session->m_configured = true;
        client = session->m_client;
        view = session->m_currentView;
    }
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
        const std::lock_guard lock(sessionMutex());
        const AnalyticsSession *session = currentSession;
        if (session == nullptr || !session->m_configured)
            return;
        client = session->m_client;
        // Filled in while the lock is held, because the session may be gone once it is released.
        if (!eventProperties.contains(QStringLiteral("current_view")))
            eventProperties.insert(QStringLiteral("current_view"), session->m_currentView);
    }
    client->capture(event, eventProperties);
}

void setAnalyticsCurrentView(const QString &view)
{
    std::shared_ptr<AnalyticsClient> client;
    {
        const std::lock_guard lock(sessionMutex());
        AnalyticsSession *session = currentSession;
        if (session == nullptr)
            return;
        // Kept even before configuration, which then registers this view instead of the initial
        // one.
        session->m_currentView = view;
        if (!session->m_configured)
            return;
        client = session->m_client;
    }
    client->registerSuperProperties(QJsonObject{{QStringLiteral("current_view"), view}});
}

QString currentAnalyticsView()
{
    const std::lock_guard lock(sessionMutex());
    return currentSession != nullptr ? currentSession->m_currentView : QStringLiteral("table");
}
