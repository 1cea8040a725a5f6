#include "Documents/Analytics/AnalyticsHttpClient.h"

#include "Common/BoundedReplyRead.h"
#include "Common/ServiceAddress.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QUuid>

#include <atomic>

namespace {

constexpr int requestTimeoutMilliseconds = 30000;
// The reply's body is not used; an ingestion endpoint answers with a line of status.
constexpr qint64 largestEventReplyBytes = qint64(64) * 1024;

std::atomic<int> &inFlight()
{
    static std::atomic<int> count{0};
    return count;
}

// On the application's thread. The manager is a child of the application object, so it goes away
// with it rather than at static destruction.
void post(const QUrl &address, const QByteArray &body)
{
    static QPointer<QNetworkAccessManager> network;
    if (!network)
        network = new QNetworkAccessManager(QCoreApplication::instance());
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(requestTimeoutMilliseconds);
    QNetworkReply *reply = network->post(request, body);
    BoundedReplyRead::start(reply, {largestEventReplyBytes}, reply,
                            [reply](BoundedReplyRead::Ending, const QByteArray &) {
                                --inFlight();
                                reply->deleteLater();
                            });
}

} // namespace

AnalyticsHttpClient::AnalyticsHttpClient()
    : m_distinctID(QUuid::createUuid().toString(QUuid::WithoutBraces))
{}

void AnalyticsHttpClient::setUp(const QString &projectKey, const QString &ingestionAddress)
{
    m_projectKey = projectKey.trimmed();
    m_address = QUrl(ingestionAddress.trimmed(), QUrl::StrictMode);
}

void AnalyticsHttpClient::registerSuperProperties(const QJsonObject &properties)
{
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        m_superProperties.insert(it.key(), it.value());
}

bool AnalyticsHttpClient::isEnabled() const
{
    return !m_projectKey.isEmpty() && isHttpsOrLoopbackHttp(m_address);
}

QJsonObject AnalyticsHttpClient::eventBody(const QString &projectKey, const QString &event,
                                           const QString &distinctID, const QDateTime &timestamp,
                                           const QJsonObject &superProperties, const QJsonObject &properties)
{
    QJsonObject merged = superProperties;
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        merged.insert(it.key(), it.value());
    return QJsonObject{
        {QStringLiteral("api_key"), projectKey},
        {QStringLiteral("event"), event},
        {QStringLiteral("distinct_id"), distinctID},
        {QStringLiteral("timestamp"), timestamp.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("properties"), merged},
    };
}

void AnalyticsHttpClient::capture(const QString &event, const QJsonObject &properties)
{
    if (!isEnabled())
        return;
    // Events are captured on the application's thread, where the manager lives: the request is
    // made here and now, and its reply is heard on this thread's event loop. Nothing is handed
    // between threads, so no relay is needed.
    const QCoreApplication *application = QCoreApplication::instance();
    if (application == nullptr)
        return;
    Q_ASSERT(application->thread() == QThread::currentThread());
    const QByteArray body =
        QJsonDocument(eventBody(m_projectKey, event, m_distinctID, QDateTime::currentDateTimeUtc(),
                                m_superProperties, properties))
            .toJson(QJsonDocument::Compact);
    ++inFlight();
    post(m_address, body);
}

int AnalyticsHttpClient::requestsInFlight()
{
    return inFlight().load();
}
