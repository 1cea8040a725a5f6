/*
 * Tests two layers: the free analytics functions, which act on whichever client the living
 * AnalyticsSession was given, and the HTTP client that can be that client. The wrapper tests
 * mostly use a recording client and read back the calls it took, while the HTTP tests look at a
 * body built by a static function or at requests that reached a local scripted server. Order
 * matters throughout: a session comes first, then configureAnalytics, and events captured earlier
 * are dropped and not queued. Requests in flight are counted statically, across clients, so tests
 * that send one wait for the count to return to zero before their server goes away.
 */
#include "Documents/Analytics/Analytics.h"
#include "Documents/Analytics/AnalyticsHttpClient.h"

#include "EventLoopWait.h"
#include "PeakMemory.h"
#include "QtGTestPrinters.h"
#include "RecordingAnalyticsClient.h"
#include "ScriptedHttpServer.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QList>
#include <QNetworkProxy>

#include <gtest/gtest.h>

namespace {

using DossioTest::RecordingAnalyticsClient;
using DossioTest::ScriptedHttpServer;

// Gives every test a fresh recording client and a session around it, so configuration, current
// view and records start anew and end with the test.
class AnalyticsTest : public ::testing::Test
{
protected:
    // Must stay above session: members are initialised in declaration order, and session is built
    // from this pointer. The test shares ownership, so it can read the records directly.
    std::shared_ptr<RecordingAnalyticsClient> client = std::make_shared<RecordingAnalyticsClient>();
    AnalyticsSession session{client};
};

TEST_F(AnalyticsTest, ConfiguringTwiceSetsUpOnce)
{
    configureAnalytics();
    // The second call must leave no trace at all: neither another setUp nor another registration.
    configureAnalytics();
    EXPECT_EQ(client->setUpCount, 1);
    ASSERT_EQ(client->registrations.size(), 1);
    const QJsonObject &registered = client->registrations.constFirst();
    EXPECT_EQ(registered.value(QStringLiteral("client")).toString(), QStringLiteral("linux_app"));
    EXPECT_EQ(registered.value(QStringLiteral("app_mode")).toString(), QStringLiteral("release"));
    EXPECT_EQ(registered.value(QStringLiteral("current_view")).toString(), QStringLiteral("table"));
    // The exact values are not fixed here, just that none is empty. The loop streams the key so
    // that a failure says which one was blank.
    for (const char *key : {"bundle_id", "app_version", "build_number"})
        EXPECT_FALSE(registered.value(QLatin1String(key)).toString().isEmpty()) << key;
    // Three properties with known values and the three from the loop make six. A super property
    // added later fails here until this test names it.
    EXPECT_EQ(registered.size(), 6);
}

TEST_F(AnalyticsTest, SetsUpWithTheConfiguredSettings)
{
    // The spaces around the address are deliberate: the client must receive it trimmed.
    qputenv("DOSSIO_ANALYTICS_HOST", " https://ingest.invalid/e ");
    qputenv("DOSSIO_ANALYTICS_PROJECT_KEY", "key-123");
    configureAnalytics();
    // The settings are read during configureAnalytics, so the variables can go before the checks.
    // Left set, they would leak into later tests of the same process, some of which expect no
    // settings.
    qunsetenv("DOSSIO_ANALYTICS_HOST");
    qunsetenv("DOSSIO_ANALYTICS_PROJECT_KEY");
    EXPECT_EQ(client->ingestionAddress, QStringLiteral("https://ingest.invalid/e"));
    EXPECT_EQ(client->projectKey, QStringLiteral("key-123"));
}

TEST_F(AnalyticsTest, EventsBeforeConfigurationAreDroppedForGood)
{
    captureAnalyticsEvent(QStringLiteral("files_added"), {{QStringLiteral("count"), 2}});
    configureAnalytics();
    // Configuring does not bring the earlier event back, so the list is still empty here.
    EXPECT_TRUE(client->events.isEmpty());
    captureAnalyticsEvent(QStringLiteral("csv_exported"));
    // Stops the test when the list is empty, because constFirst needs an element to refer to.
    ASSERT_EQ(client->events.size(), 1);
    EXPECT_EQ(client->events.constFirst().name, QStringLiteral("csv_exported"));
}

TEST_F(AnalyticsTest, CurrentViewIsAddedUnlessGiven)
{
    configureAnalytics();
    captureAnalyticsEvent(QStringLiteral("app_opened"));
    // Gives its own current_view, and also null and false, two values that could be lost if
    // empty-looking properties were filtered out.
    captureAnalyticsEvent(QStringLiteral("feedback_rated"),
                          {{QStringLiteral("current_view"), QStringLiteral("inspector")},
                           {QStringLiteral("comment"), QJsonValue::Null},
                           {QStringLiteral("uploaded_pdf"), false}});
    ASSERT_EQ(client->events.size(), 2);
    // Compares the whole object: the wrapper adds current_view and nothing else. The other super
    // properties were registered with the client and are not repeated in the event.
    EXPECT_EQ(client->events.at(0).properties,
              (QJsonObject{{QStringLiteral("current_view"), QStringLiteral("table")}}));
    const QJsonObject &rated = client->events.at(1).properties;
    EXPECT_EQ(rated.value(QStringLiteral("current_view")).toString(), QStringLiteral("inspector"));
    // QJsonObject::value gives Undefined for a missing key, and isNull is false for that, so this
    // passes only if the key was kept with a null value.
    EXPECT_TRUE(rated.value(QStringLiteral("comment")).isNull());
    EXPECT_EQ(rated.value(QStringLiteral("uploaded_pdf")), QJsonValue(false));
}

TEST_F(AnalyticsTest, ViewChosenBeforeConfigurationStartsTheSuperProperty)
{
    // Before configuration the view is just remembered by the session; nothing may reach the
    // client yet. The later registration must then start with "list" instead of the default
    // "table".
    setAnalyticsCurrentView(QStringLiteral("list"));
    EXPECT_TRUE(client->registrations.isEmpty());
    configureAnalytics();
    EXPECT_EQ(client->superProperties.value(QStringLiteral("current_view")).toString(),
              QStringLiteral("list"));
    // The view also has to show up in the event itself, not just in the registered properties.
    captureAnalyticsEvent(QStringLiteral("x"));
    EXPECT_EQ(client->events.constFirst().properties.value(QStringLiteral("current_view")).toString(),
              QStringLiteral("list"));
}

TEST_F(AnalyticsTest, ViewChangeAfterConfigurationRegistersAtOnce)
{
    configureAnalytics();
    setAnalyticsCurrentView(QStringLiteral("list"));
    ASSERT_EQ(client->registrations.size(), 2);
    // The second registration holds the changed property alone; the other five are not sent again.
    EXPECT_EQ(client->registrations.at(1),
              (QJsonObject{{QStringLiteral("current_view"), QStringLiteral("list")}}));
    EXPECT_EQ(currentAnalyticsView(), QStringLiteral("list"));
}

TEST(AnalyticsSessionTest, WithoutASessionNothingIsKeptAndTheNextSessionStartsAfresh)
{
    // Held outside the block so that its records can still be read after its session has ended.
    auto earlier = std::make_shared<RecordingAnalyticsClient>();
    {
        const AnalyticsSession session(earlier);
        configureAnalytics();
        setAnalyticsCurrentView(QStringLiteral("list"));
    }
    // With no session these three calls have no effect. The view reads "table" although "list" was
    // just set, and the earlier client keeps its two registrations, one from configuring and one
    // from the view change.
    configureAnalytics();
    setAnalyticsCurrentView(QStringLiteral("list"));
    captureAnalyticsEvent(QStringLiteral("app_opened"));
    EXPECT_EQ(currentAnalyticsView(), QStringLiteral("table"));
    EXPECT_EQ(earlier->setUpCount, 1);
    EXPECT_EQ(earlier->registrations.size(), 2);
    EXPECT_TRUE(earlier->events.isEmpty());

    auto later = std::make_shared<RecordingAnalyticsClient>();
    const AnalyticsSession session(later);
    // Nothing carries over: the view is back at its default, and the configuration of the earlier
    // session does not count for this one.
    EXPECT_EQ(currentAnalyticsView(), QStringLiteral("table"));
    // Dropped, as this session is not configured yet. The empty event list at the end shows that
    // it was not sent later either.
    captureAnalyticsEvent(QStringLiteral("app_opened"));
    EXPECT_EQ(later->setUpCount, 0);
    configureAnalytics();
    EXPECT_EQ(later->setUpCount, 1);
    EXPECT_EQ(later->superProperties.value(QStringLiteral("current_view")).toString(),
              QStringLiteral("table"));
    EXPECT_TRUE(later->events.isEmpty());
}

TEST(AnalyticsSuperPropertiesTest, BlankApplicationInformationReadsUnknown)
{
    // An empty string and a lone space both count as blank, so all three fields must read
    // "unknown".
    const QJsonObject properties =
        analyticsSuperProperties(QString(), QStringLiteral(" "), QString(), QStringLiteral("table"));
    EXPECT_EQ(properties.value(QStringLiteral("bundle_id")).toString(), QStringLiteral("unknown"));
    EXPECT_EQ(properties.value(QStringLiteral("app_version")).toString(), QStringLiteral("unknown"));
    EXPECT_EQ(properties.value(QStringLiteral("build_number")).toString(), QStringLiteral("unknown"));
    const QJsonObject known =
        analyticsSuperProperties(QStringLiteral("com.example.App"), QStringLiteral("1.2.0"),
                                 QStringLiteral("42"), QStringLiteral("list"));
    EXPECT_EQ(known.value(QStringLiteral("bundle_id")).toString(), QStringLiteral("com.example.App"));
    EXPECT_EQ(known.value(QStringLiteral("app_version")).toString(), QStringLiteral("1.2.0"));
    EXPECT_EQ(known.value(QStringLiteral("build_number")).toString(), QStringLiteral("42"));
    EXPECT_EQ(known.value(QStringLiteral("current_view")).toString(), QStringLiteral("list"));
}

TEST(AnalyticsHttpClientTest, AcceptsOnlyEncryptedOrLoopbackAddresses)
{
    // Plain http passes for loopback hosts alone, here written as IPv4, IPv6 and localhost. A file
    // address and an empty one leave the client off.
    const QList<std::pair<QString, bool>> cases = {
        {QStringLiteral("https://ingest.example/e"), true},
        {QStringLiteral("http://127.0.0.1:8080/e"), true},
        {QStringLiteral("http://[::1]/e"), true},
        {QStringLiteral("http://localhost/e"), true},
        {QStringLiteral("http://ingest.example/e"), false},
        {QStringLiteral("file:///tmp/events"), false},
        {QString(), false},
    };
    for (const auto &[address, accepted] : cases) {
        // A new client for each case, so that an address accepted earlier cannot make a later one
        // look enabled.
        AnalyticsHttpClient client;
        client.setUp(QStringLiteral("key"), address);
        EXPECT_EQ(client.isEnabled(), accepted) << address.toStdString();
    }
}

TEST(AnalyticsHttpClientTest, EmptySettingsTurnItOff)
{
    AnalyticsHttpClient client;
    // One client is set up four times. Key and address are both needed, and the last call shows
    // that earlier incomplete settings do not keep it off.
    client.setUp(QString(), QString());
    EXPECT_FALSE(client.isEnabled());
    client.setUp(QStringLiteral("key"), QString());
    EXPECT_FALSE(client.isEnabled());
    client.setUp(QString(), QStringLiteral("https://ingest.example/e"));
    EXPECT_FALSE(client.isEnabled());
    client.setUp(QStringLiteral("key"), QStringLiteral("https://ingest.example/e"));
    EXPECT_TRUE(client.isEnabled());
}

TEST(AnalyticsHttpClientTest, EventPropertiesWinOverSuperProperties)
{
    // eventBody is static and takes the time as an argument, so the body can be checked exactly
    // without a network. current_view is given twice, as "table" and as "list", and the event's
    // "list" must win; client and count stand on one side each and must both survive the merge.
    const QJsonObject body = AnalyticsHttpClient::eventBody(
        QStringLiteral("key"), QStringLiteral("files_added"), QStringLiteral("anon"),
        QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC),
        {{QStringLiteral("current_view"), QStringLiteral("table")},
         {QStringLiteral("client"), QStringLiteral("linux_app")}},
        {{QStringLiteral("current_view"), QStringLiteral("list")}, {QStringLiteral("count"), 3}});
    EXPECT_EQ(body.value(QStringLiteral("api_key")).toString(), QStringLiteral("key"));
    EXPECT_EQ(body.value(QStringLiteral("event")).toString(), QStringLiteral("files_added"));
    EXPECT_EQ(body.value(QStringLiteral("distinct_id")).toString(), QStringLiteral("anon"));
    // The time is written in UTC with milliseconds, even when they are zero, and a closing Z.
    EXPECT_EQ(body.value(QStringLiteral("timestamp")).toString(), QStringLiteral("2026-01-02T03:04:05.000Z"));
    const QJsonObject properties = body.value(QStringLiteral("properties")).toObject();
    EXPECT_EQ(properties.value(QStringLiteral("current_view")).toString(), QStringLiteral("list"));
    EXPECT_EQ(properties.value(QStringLiteral("client")).toString(), QStringLiteral("linux_app"));
    EXPECT_EQ(properties.value(QStringLiteral("count")).toInt(), 3);
}

ScriptedHttpServer::Response answerOK(const ScriptedHttpServer::Request &)
{
    return {200, {}, {}};
}

// The one request the client sent to the server. Lets its reply finish and go away before the
// server does, so nothing is left in flight.
std::optional<DossioTest::HttpRequest> receivedRequest(const ScriptedHttpServer &server)
{
    // The outcome is kept instead of returning at once, so the clean-up below also runs when no
    // request came.
    const bool received = DossioTest::waitUntil([&] { return !server.requests().isEmpty(); });
    EXPECT_TRUE(DossioTest::waitUntil([] { return AnalyticsHttpClient::requestsInFlight() == 0; }));
    // Objects released with deleteLater may still be queued after the wait. Delivering those
    // events here destroys them before the caller's server goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!received)
        return std::nullopt;
    // A second request marks the test as failed, but the first is still returned so that the
    // caller can check it.
    EXPECT_EQ(server.requests().size(), 1);
    return server.requests().first();
}

TEST(AnalyticsHttpClientTest, PostsOneJsonEventToTheLoopbackAddress)
{
    // A proxy from the environment must not take the loopback request elsewhere.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    ScriptedHttpServer server;
    server.setResponder(answerOK);
    AnalyticsHttpClient client;
    client.setUp(QStringLiteral("project-key"), server.url(QStringLiteral("/capture/")).toString());
    // Registered on the client and not passed to capture, so finding it in the posted body shows
    // that the client does the merging itself.
    client.registerSuperProperties({{QStringLiteral("client"), QStringLiteral("linux_app")}});
    client.capture(QStringLiteral("csv_exported"), {{QStringLiteral("item_count"), 4}});

    const std::optional<DossioTest::HttpRequest> request = receivedRequest(server);
    EXPECT_EQ(AnalyticsHttpClient::requestsInFlight(), 0);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->path, "/capture/");
    // Compares the start only, which leaves room for a parameter such as a charset after the type.
    EXPECT_TRUE(request->headers.value("content-type").startsWith("application/json"));
    const QJsonObject body = QJsonDocument::fromJson(request->body).object();
    EXPECT_EQ(body.value(QStringLiteral("api_key")).toString(), QStringLiteral("project-key"));
    EXPECT_EQ(body.value(QStringLiteral("event")).toString(), QStringLiteral("csv_exported"));
    const QJsonObject properties = body.value(QStringLiteral("properties")).toObject();
    EXPECT_EQ(properties.value(QStringLiteral("item_count")).toInt(), 4);
    EXPECT_EQ(properties.value(QStringLiteral("client")).toString(), QStringLiteral("linux_app"));
}

// The reply is not used, but Qt would hold all of it: one that does not end is cut off at its
// limit, and the request ends.
TEST(AnalyticsHttpClientTest, AReplyWithoutEndIsCutOffAndTheRequestEnds)
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // 64 MiB is 67,108,864 bytes, which the stream below would pass after about 2.1 seconds at
    // 32,000,000 bytes per second. Staying under it shows that reading stopped early.
    constexpr qint64 bound = qint64(64) * 1024 * 1024;
    ScriptedHttpServer server;
    server.setResponder([](const ScriptedHttpServer::Request &) {
        return ScriptedHttpServer::Response{
            .streamed =
                DossioTest::StreamedBody{DossioTest::StreamedBody::unending, qint64(32) * 1000 * 1000}};
    });
    AnalyticsHttpClient client;
    client.setUp(QStringLiteral("project-key"), server.url(QStringLiteral("/capture/")).toString());
    // Created before the capture, so that memory taken up by the reply counts as growth.
    const DossioTest::PeakMemoryGrowth memory;
    client.capture(QStringLiteral("csv_exported"), {});

    EXPECT_TRUE(receivedRequest(server).has_value());
    EXPECT_EQ(AnalyticsHttpClient::requestsInFlight(), 0);
    EXPECT_LT(memory.bytes(), bound) << "the reply was held";
    EXPECT_LT(server.bytesStreamed(), bound);
}

TEST(AnalyticsHttpClientTest, SendsNothingWhenOff)
{
    ScriptedHttpServer server;
    server.setResponder(answerOK);
    AnalyticsHttpClient client;
    // The address would be accepted, so the empty key alone is what keeps the client off.
    client.setUp(QString(), server.url(QStringLiteral("/capture/")).toString());
    client.capture(QStringLiteral("csv_exported"), {});
    // A request counts as in flight from the capture call on, before anything reaches the network.
    EXPECT_EQ(AnalyticsHttpClient::requestsInFlight(), 0);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(AnalyticsDefaultClientTest, WithoutSettingsTheWrapperSendsNothing)
{
    // Relies on no analytics settings being left in the environment, which is why the tests that
    // set them also remove them.
    const AnalyticsSession session(std::make_shared<AnalyticsHttpClient>());
    configureAnalytics();
    captureAnalyticsEvent(QStringLiteral("app_opened"));
    EXPECT_EQ(AnalyticsHttpClient::requestsInFlight(), 0);
}

TEST(AnalyticsDefaultClientTest, ConfiguredFromTheEnvironmentTheWrapperPostsTheEvent)
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    ScriptedHttpServer server;
    server.setResponder(answerOK);
    // The address comes from the running server, so it is put into the environment here and must
    // be there before configureAnalytics.
    qputenv("DOSSIO_ANALYTICS_HOST", server.url(QStringLiteral("/e")).toString().toUtf8());
    qputenv("DOSSIO_ANALYTICS_PROJECT_KEY", "project-key");
    std::optional<DossioTest::HttpRequest> request;
    {
        const AnalyticsSession session(std::make_shared<AnalyticsHttpClient>());
        setAnalyticsCurrentView(QStringLiteral("list"));
        configureAnalytics();
        qunsetenv("DOSSIO_ANALYTICS_HOST");
        qunsetenv("DOSSIO_ANALYTICS_PROJECT_KEY");
        captureAnalyticsEvent(QStringLiteral("files_added"), {{QStringLiteral("count"), 1}});
        // Waits inside the block, while the session and its client still exist; the test itself
        // keeps no pointer to the client.
        request = receivedRequest(server);
    }

    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->path, "/e");
    const QJsonObject body = QJsonDocument::fromJson(request->body).object();
    EXPECT_EQ(body.value(QStringLiteral("event")).toString(), QStringLiteral("files_added"));
    const QJsonObject properties = body.value(QStringLiteral("properties")).toObject();
    // The posted object joins three sources: client and app_mode from configuring, current_view
    // from the view set earlier, and count from the event.
    EXPECT_EQ(properties.value(QStringLiteral("client")).toString(), QStringLiteral("linux_app"));
    EXPECT_EQ(properties.value(QStringLiteral("app_mode")).toString(), QStringLiteral("release"));
    EXPECT_EQ(properties.value(QStringLiteral("current_view")).toString(), QStringLiteral("list"));
    EXPECT_EQ(properties.value(QStringLiteral("count")).toInt(), 1);
}

} // namespace
