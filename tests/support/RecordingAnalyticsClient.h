#pragma once

#include "Documents/Analytics.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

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
        for (const Event &event : events) {
            if (event.name == name)
                found.append(event);
        }
        return found;
    }

    int setUpCount = 0;
    QString projectKey;
    QString ingestionAddress;
    QList<QJsonObject> registrations;
    QJsonObject superProperties;
    QList<Event> events;
};

// Forgets any earlier configuration and configures the wrapper with a fresh recording client.
inline std::shared_ptr<RecordingAnalyticsClient> installRecordingAnalytics()
{
    resetAnalyticsForTesting();
    auto client = std::make_shared<RecordingAnalyticsClient>();
    setAnalyticsClientForTesting(client);
    configureAnalytics();
    return client;
}

} // namespace DossioTest
