#pragma once

#include "Documents/Analytics/Analytics.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <utility>

namespace DossioTest {

// Keeps every call the analytics wrapper makes, and applies super-properties to captured events the
// way a real client would, so tests can read both what was sent and what would arrive.
class RecordingAnalyticsClient final : public AnalyticsClient
{
public:
    struct Event
    {
        QString name;
        QJsonObject properties;
        // properties over the super-properties registered so far.
        QJsonObject delivered;
    };

    void setUp(const QString &projectKey, const QString &ingestionAddress) override
    {
        ++setUpCount;
        this->projectKey = projectKey;
        this->ingestionAddress = ingestionAddress;
    }

    void registerSuperProperties(const QJsonObject &properties) override
    {
        registrations.append(properties);
        for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
            superProperties.insert(it.key(), it.value());
    }

    void capture(const QString &event, const QJsonObject &properties) override
    {
        QJsonObject delivered = superProperties;
        for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
            delivered.insert(it.key(), it.value());
        events.append(Event{event, properties, delivered});
    }

    // Events with the given name, in order.
    QList<Event> eventsNamed(const QString &name) const
    {
        QList<Event> found;
        for (const Event &event : events)
            if (event.name == name)
                found.append(event);
        return found;
    }

    int setUpCount = 0;
    QString projectKey;
    QString ingestionAddress;
    QList<QJsonObject> registrations;
    QJsonObject superProperties;
    QList<Event> events;
};

// The current analytics session over the client, configured as the application's services are
// at start; it ends with the returned object.
inline std::unique_ptr<AnalyticsSession> startAnalyticsSession(std::shared_ptr<AnalyticsClient> client)
{
    auto session = std::make_unique<AnalyticsSession>(std::move(client));
    configureAnalytics();
    return session;
}

} // namespace DossioTest
