#pragma once

#include "Documents/Analytics/Analytics.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrl>

// The analytics client of the program: each event is one POST of a JSON object to the configured
// ingestion address, fire and forget:
//     {"api_key": <project key>, "event": <name>, "distinct_id": <id of this process>,
//      "timestamp": <ISO 8601, UTC>, "properties": {<super-properties>, <event properties>}}
// With an empty project key or address, or an address isHttpsOrLoopbackHttp refuses (events
// carry file names, so they never travel in the clear), it sends nothing.
// capture() is called on the application's thread and makes its request there at once; with no
// application object nothing is sent.
class AnalyticsHttpClient final : public AnalyticsClient
{
public:
    AnalyticsHttpClient();

    void setUp(const QString &projectKey, const QString &ingestionAddress) override;
    void registerSuperProperties(const QJsonObject &properties) override;
    void capture(const QString &event, const QJsonObject &properties) override;

    bool isEnabled() const;

    // Events posted and not yet answered, over all clients of the process.
    static int requestsInFlight();

    // Event properties win over super-properties of the same name.
    static QJsonObject eventBody(const QString &projectKey, const QString &event, const QString &distinctID,
                                 const QDateTime &timestamp, const QJsonObject &superProperties,
                                 const QJsonObject &properties);

private:
    QString m_projectKey;
    QUrl m_address;
    QString m_distinctID;
    QJsonObject m_superProperties;
};
