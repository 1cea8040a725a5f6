/*
 * Checks how hub replies are read on two levels: through a downloader that talks to fake HTTP
 * servers in the test process, and through direct calls to the URL, pattern and header helpers. In
 * the network tests a handler lambda builds the reply, the downloader is pointed at the fake's
 * address, and its callback stores the outcome in an optional that the test polls while the event
 * loop runs. The outcome is a variant of a value or a ModelRuntimeFailure, so std::get for the
 * wrong side throws. Handlers and callbacks capture locals by reference, so those locals must
 * outlast the wait.
 */
#include "EventLoopWait.h"
#include "FakeModelHub.h"
#include "PeakMemory.h"
#include "TestEnvironment.h"

#include "Models/AppManagedHubDownloader.h"
#include "Models/MLXLocalModelRuntime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

// What the hub's headers and addresses mean to the downloader: file metadata, redirects, tree
// pages, download patterns and the ETag rules.
namespace {

// One row of the table: the reply the fake hub gives and what must be read from it. The name also
// becomes part of the GoogleTest name, so it has to be unique and made of letters, digits and
// underscores.
struct MetadataCase
{
    const char *name;
    QList<std::pair<QByteArray, QByteArray>> headers;
    int status;
    // The size the caller already assumes. In the rows that yield metadata, the third expected
    // value is the larger of this and the reported size, and the fourth is the reported size
    // alone, 0 where the row gives none.
    qint64 fallback;
    std::optional<RemoteFileMetadata> expected; // none: missing metadata
};

class MetadataTest : public ::testing::TestWithParam<MetadataCase>
{
};

// Serves the row's reply to whatever is requested, runs one metadata fetch against it and compares
// the outcome with the row.
TEST_P(MetadataTest, ReadsTheHubsHeaders)
{
    const MetadataCase &c = GetParam();
    DossioTest::FakeHttpServer server([&](const DossioTest::HttpRequest &) {
        return DossioTest::FakeHttpResponse{c.status, c.headers, {}};
    });
    QNetworkAccessManager network;
    AppManagedHubDownloader downloader(HubClient(server.url(), &network),
                                       HubCache(DossioTest::testRootPath()), false);
    // Empty until the callback has run, which keeps "no answer yet" apart from an answer that is a
    // failure.
    std::optional<HubResult<RemoteFileMetadata>> result;
    QObject context;
    // The address has a folder in it on purpose: the failure text expected below names just the
    // last segment, file.bin.
    downloader.fetchFileMetadata(
        server.url().resolved(QUrl(QStringLiteral("/o/n/resolve/main/dir/file.bin"))), c.fallback, &context,
        [&](HubResult<RemoteFileMetadata> outcome) { result = std::move(outcome); });
    // The fetch is asynchronous, so its callback can run only while qWaitFor turns the event loop.
    // Without that the optional would stay empty until the time limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, DossioTest::resultWaitMs()));
    if (c.expected) {
        // The message is built only when the check fails, that is when the variant does hold the
        // failure; otherwise this std::get would throw.
        ASSERT_TRUE(std::holds_alternative<RemoteFileMetadata>(*result))
            << std::get<ModelRuntimeFailure>(*result).localizedDescription().toStdString();
        EXPECT_EQ(std::get<RemoteFileMetadata>(*result), *c.expected);
    } else {
        // Checked with ASSERT so that the test returns here, as reading a failure out of a
        // successful result would throw.
        ASSERT_TRUE(std::holds_alternative<ModelRuntimeFailure>(*result));
        EXPECT_EQ(std::get<ModelRuntimeFailure>(*result).localizedDescription(),
                  QStringLiteral("Missing download metadata for file.bin."));
    }
}

// SmallerThanListing shows how the two sizes part: the caller assumes 50 and the hub reports 5, so
// 50 and 5 are expected. In BadLinkedSizeFallsBack the "12x" is no integer, so the size comes from
// Content-Length, where "+34" reads as 34. NotFoundWithETag expects metadata although the status
// is 404: what decides is a usable ETag, and its absence is the failure in NoETag and QuotesOnly.
INSTANTIATE_TEST_SUITE_P(
    Table, MetadataTest,
    ::testing::Values(
        MetadataCase{"PlainETag",
                     {{"ETag", "\"abc\""}, {"Content-Length", "10"}, {"X-Repo-Commit", "c0ffee"}},
                     200,
                     1,
                     RemoteFileMetadata{"abc", QStringLiteral("c0ffee"), 10, 10}},
        MetadataCase{"WeakETag",
                     {{"ETag", "W/\"abc\""}, {"Content-Length", "10"}},
                     200,
                     1,
                     RemoteFileMetadata{"abc", std::nullopt, 10, 10}},
        MetadataCase{"LinkedHeadersWin",
                     {{"ETag", "\"pointer\""},
                      {"X-Linked-ETag", "\"big\""},
                      {"X-Linked-Size", "900"},
                      {"Content-Length", "12"}},
                     200,
                     1,
                     RemoteFileMetadata{"big", std::nullopt, 900, 900}},
        // Qt's HTTP/1.1 reader drops a header field with an empty value before the reply has it,
        // so on the wire an empty linked ETag reads as none (the rule itself: HubHeaders below).
        MetadataCase{"EmptyLinkedETagOverHTTP1",
                     {{"ETag", "\"abc\""}, {"X-Linked-ETag", ""}},
                     200,
                     1,
                     RemoteFileMetadata{"abc", std::nullopt, 1, 0}},
        MetadataCase{"NoETag", {{"Content-Length", "10"}}, 200, 1, std::nullopt},
        MetadataCase{"QuotesOnly", {{"ETag", "\"\""}}, 200, 1, std::nullopt},
        MetadataCase{"BadLinkedSizeFallsBack",
                     {{"ETag", "e"}, {"X-Linked-Size", "12x"}, {"Content-Length", "+34"}},
                     200,
                     1,
                     RemoteFileMetadata{"e", std::nullopt, 34, 34}},
        MetadataCase{"SmallerThanListing",
                     {{"ETag", "e"}, {"Content-Length", "5"}},
                     200,
                     50,
                     RemoteFileMetadata{"e", std::nullopt, 50, 5}},
        MetadataCase{"NotFoundWithETag",
                     {{"ETag", "e"}, {"Content-Length", "0"}},
                     404,
                     7,
                     RemoteFileMetadata{"e", std::nullopt, 7, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

// The final reply comes from a second server that knows nothing of the linked headers, so the
// values must be taken from the redirect itself and kept while it is followed.
TEST(HubMetadataRedirect, LinkedHeadersOfTheRedirectSurviveIt)
{
    // Declared before the hub because the hub's handler captures it by reference to build the
    // Location header. Its ETag differs from the hub's, so a mix-up of the two replies would show.
    DossioTest::FakeHttpServer storage([](const DossioTest::HttpRequest &) {
        return DossioTest::FakeHttpResponse{
            200, {{"ETag", "\"storage-etag\""}, {"Content-Length", "77"}}, {}};
    });
    DossioTest::FakeHttpServer hub([&](const DossioTest::HttpRequest &) {
        return DossioTest::FakeHttpResponse{302,
                                            {{"Location", storage.url().toEncoded() + "/blob"},
                                             {"X-Linked-ETag", "\"sha\""},
                                             {"X-Linked-Size", "77"},
                                             {"X-Repo-Commit", "abc"}},
                                            {}};
    });
    QNetworkAccessManager network;
    AppManagedHubDownloader downloader(HubClient(hub.url(), &network), HubCache(DossioTest::testRootPath()),
                                       false);
    std::optional<HubResult<RemoteFileMetadata>> result;
    QObject context;
    downloader.fetchFileMetadata(
        hub.url().resolved(QUrl(QStringLiteral("/f"))), 1, &context,
        [&](HubResult<RemoteFileMetadata> outcome) { result = std::move(outcome); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, DossioTest::resultWaitMs()));
    // Both servers report 77, so the size does not tell which reply was read. The ETag "sha" and
    // the commit "abc" do, since the hub alone sends them.
    EXPECT_EQ(std::get<RemoteFileMetadata>(*result),
              (RemoteFileMetadata{"sha", QStringLiteral("abc"), 77, 77}));
    // One request at the storage server proves that the redirect was followed and that the
    // metadata was not read from the 302 reply alone.
    EXPECT_EQ(storage.requests().size(), 1);
}

// The file list is read within its limit, all its pages together, and a hub that keeps pointing to
// one more page is left after the last page allowed: the download fails as a failed listing does,
// before any file is asked for, and the reply is not held meanwhile.
TEST(HubListingLimits, AFileListWithoutEndFailsWithoutFillingMemory)
{
    using DossioTest::FakeHttpResponse;
    using DossioTest::StreamedBody;
    constexpr qint64 pace = qint64(32) * 1000 * 1000; // bytes per second
    // At the pace above, the 1 MiB limit is passed after about 33 ms, while a 200 MB body would
    // take 6.25 seconds. 64 MiB lies between the two, with room for buffers and a slow machine.
    constexpr qint64 bound = qint64(64) * 1024 * 1024;
    const QString tooLarge = QStringLiteral("The model hub's file list of owner/model is larger than 1 MiB.");
    const struct
    {
        const char *name;
        // The first page, streamed; without one, every page points to one more with pageEntries.
        std::optional<StreamedBody> streamed;
        // An entry takes about 95 bytes of indented JSON, so 3000 of them make a page of roughly
        // 285 KB. No page is over 1 MiB alone; the fourth takes the sum past it. With 0 entries a
        // page is just an empty array, and the number of pages has to end the listing.
        int pageEntries;
        QString message;
    } cases[] = {
        {"a page without end", StreamedBody{StreamedBody::unending, pace}, 0, tooLarge},
        {"a page of 200 MB", StreamedBody{200 * 1000 * 1000, pace}, 0, tooLarge},
        {"pages that together pass the limit", std::nullopt, 3000, tooLarge},
        {"empty pages without end", std::nullopt, 0,
         QStringLiteral("The model hub's file list does not end.")},
    };
    for (const auto &c : cases) {
        DossioTest::FakeModelHub hub;
        hub.files[QStringLiteral("config.json")] = {"{}"};
        // Takes the place of the fake's own tree answer. It captures the hub and the case by
        // reference, which is fine as both live until the end of the loop's turn.
        hub.treeAnswer = [&](const DossioTest::HttpRequest &request) {
            if (c.streamed)
                return FakeHttpResponse{.streamed = c.streamed};
            // The request path has no host, so a placeholder is put in front to parse it as a full
            // address. The first request carries no cursor; the empty value converts to 0, and the
            // pages then count 1, 2, 3 and so on.
            const qsizetype cursor = QUrlQuery(QUrl::fromEncoded("http://x" + request.path))
                                         .queryItemValue(QStringLiteral("cursor"))
                                         .toLongLong();
            QJsonArray files;
            for (int i = 0; i < c.pageEntries; ++i)
                files.append(QJsonObject{
                    {QStringLiteral("type"), QStringLiteral("file")},
                    {QStringLiteral("path"), QStringLiteral("shard-%1-%2.json").arg(cursor).arg(i)},
                    {QStringLiteral("size"), 1000}});
            // The link is absolute and points to the same tree path with the next cursor, so there
            // is no last page.
            const QByteArray next = hub.url().toEncoded() + request.pathWithoutQuery() +
                                    "?recursive=true&cursor=" + QByteArray::number(cursor + 1);
            return FakeHttpResponse{
                200, {{"Link", "<" + next + ">; rel=\"next\""}}, QJsonDocument(files).toJson()};
        };
        QNetworkAccessManager network;
        HubClient client(hub.url(), &network);
        // Lowered to 1 MiB, the size named in the expected message. It has to be set before the
        // client is handed to the downloader.
        client.setMaximumListingBytes(qint64(1024) * 1024);
        const AppManagedHubDownloader downloader(client, HubCache(DossioTest::testRootPath()), false);

        // Created right before the download, so that the growth it measures leaves out the setup
        // of the hub and the client.
        const DossioTest::PeakMemoryGrowth memory;
        std::optional<HubResult<QString>> result;
        QObject context;
        downloader.downloadRepository(
            {QStringLiteral("owner"), QStringLiteral("model")}, QStringLiteral("main"), {}, {}, &context,
            [&](HubResult<QString> outcome) { result = std::move(outcome); });
        ASSERT_TRUE(DossioTest::waitUntil([&] { return result.has_value(); })) << c.name;
        // Only where one reply streams does the peak tell whether it was held: many small pages churn
        // memory that is freed again (and that AddressSanitizer keeps for a while).
        const qint64 held = c.streamed ? memory.bytes() : 0;
        EXPECT_LT(held, bound) << c.name << ": the reply was held";
        ASSERT_TRUE(std::holds_alternative<ModelRuntimeFailure>(*result)) << c.name;
        EXPECT_EQ(std::get<ModelRuntimeFailure>(*result).localizedDescription(), c.message) << c.name;
        // The connection was closed, so the hub stopped sending; it got little of the way.
        EXPECT_LT(hub.bytesStreamed(), bound) << c.name;
        // A request for anything but the tree would mean that files were asked for although the
        // listing had failed.
        for (const QString &line : hub.hubRequestLines())
            EXPECT_TRUE(line.startsWith(QStringLiteral("GET /api/models/owner/model/tree/"))) << c.name;
    }
}

// A revision such as refs/pr/1 must stay one path segment, so its slashes become %2F, while the
// slashes of a file path remain and its space becomes %20. The base address keeps its own path,
// /base/.
TEST(HubURLs, RevisionIsOneSegmentAndPathKeepsItsSeparators)
{
    // Building addresses sends nothing, so no network manager is needed here.
    const HubClient client(QUrl(QStringLiteral("https://hub.example/base/")), nullptr);
    const HubRepository repository{QStringLiteral("owner"), QStringLiteral("model")};
    EXPECT_EQ(client.resolveURL(repository, QStringLiteral("refs/pr/1"), QStringLiteral("sub/a b.json"))
                  .toEncoded(),
              "https://hub.example/base/owner/model/resolve/refs%2Fpr%2F1/sub/a%20b.json");
    EXPECT_EQ(client.treeURL(repository, QStringLiteral("main")).toEncoded(),
              "https://hub.example/base/api/models/owner/model/tree/main?recursive=true");
}

// The address is taken from the entry marked next, with or without quotes around the word. A
// relative one is resolved against the page it came with: /api/x?c=5 gets its scheme and host from
// there.
TEST(HubURLs, NextPageComesFromTheLinkHeader)
{
    const QUrl page(QStringLiteral("https://hub.example/api/models/o/n/tree/main?recursive=true"));
    EXPECT_EQ(nextPageURL("<https://hub.example/api/x?cursor=2>; rel=\"next\"", page),
              QUrl(QStringLiteral("https://hub.example/api/x?cursor=2")));
    EXPECT_EQ(nextPageURL("</api/x?c=3>; rel=\"prev\", </api/x?c=5>; rel=next", page),
              QUrl(QStringLiteral("https://hub.example/api/x?c=5")));
    // With no entry marked next, or no header at all, there is no further page, and that is what
    // ends a listing.
    EXPECT_EQ(nextPageURL("<https://hub.example/a>; rel=\"prev\"", page), std::nullopt);
    EXPECT_EQ(nextPageURL("", page), std::nullopt);
}

TEST(HubPatterns, SuffixPatternsAndExactPaths)
{
    // Taken from the runtime rather than written out here, so a change of its patterns is checked
    // against these paths.
    const QStringList explicitPatterns = MLXLocalModelRuntime::explicitDownloadPatterns();
    for (const char *path :
         {"config.json", "tokenizer.json", "tokenizer_config.json", "model.safetensors.index.json",
          "model-00001-of-00002.safetensors", "chat_template.jinja", "sub/config.json"})
        EXPECT_TRUE(AppManagedHubDownloader::matchesPatterns(QString::fromLatin1(path), explicitPatterns))
            << path;
    // The bare name "json" has no dot before it, so an extension pattern must not take it for a
    // JSON file.
    for (const char *path : {"README.md", ".gitattributes", "tokenizer.model", "json"})
        EXPECT_FALSE(AppManagedHubDownloader::matchesPatterns(QString::fromLatin1(path), explicitPatterns))
            << path;
    const QStringList exact{QStringLiteral("config.json")};
    EXPECT_TRUE(AppManagedHubDownloader::matchesPatterns(QStringLiteral("config.json"), exact));
    // A pattern without a star is compared with the whole path, so a file of the same name in a
    // subfolder does not match.
    EXPECT_FALSE(AppManagedHubDownloader::matchesPatterns(QStringLiteral("sub/config.json"), exact));
    // A star alone is no wildcard: it matches a file named "*" and not a.json. The same holds for
    // "*json", which does not act as a suffix.
    EXPECT_TRUE(AppManagedHubDownloader::matchesPatterns(QStringLiteral("*"), {QStringLiteral("*")}));
    EXPECT_FALSE(AppManagedHubDownloader::matchesPatterns(QStringLiteral("a.json"), {QStringLiteral("*")}));
    EXPECT_FALSE(
        AppManagedHubDownloader::matchesPatterns(QStringLiteral("a.json"), {QStringLiteral("*json")}));
    // An empty pattern list means no filter, so any path matches.
    EXPECT_TRUE(AppManagedHubDownloader::matchesPatterns(QStringLiteral("anything"), {}));
}

TEST(HubHeaders, ALinkedETagWinsEvenWhenEmpty)
{
    const struct
    {
        const char *name;
        // No value means that the header was not sent, which is different from a header sent
        // empty: the first lets the reply's own ETag count, the second hides it and leaves no
        // ETag.
        std::optional<QByteArray> linked;
        std::optional<QByteArray> own;
        std::optional<QString> expected;
    } cases[] = {
        {"linked wins", QByteArray("\"big\""), QByteArray("\"pointer\""), QStringLiteral("big")},
        {"empty linked is missing", QByteArray(""), QByteArray("\"abc\""), std::nullopt},
        {"quotes-only linked is missing", QByteArray("\"\""), QByteArray("\"abc\""), std::nullopt},
        {"own when no linked", std::nullopt, QByteArray("W/\"abc\""), QStringLiteral("abc")},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    // Calls the rule directly, because an empty header cannot be delivered through the fake
    // server.
    for (const auto &c : cases)
        EXPECT_EQ(metadataETag(c.linked, c.own), c.expected) << c.name;
}

TEST(HubHeaders, ETagAndIntegerRules)
{
    EXPECT_EQ(normalizedETag(QStringLiteral("W/\"abc\"")), QStringLiteral("abc"));
    EXPECT_EQ(normalizedETag(QStringLiteral("\"abc\"")), QStringLiteral("abc"));
    // Quotes and the weak mark are peeled off in layers: the outer quotes go first, then W/, then
    // the inner quotes, which leaves x.
    EXPECT_EQ(normalizedETag(QStringLiteral("\"W/\"x\"\"")), QStringLiteral("x"));
    EXPECT_EQ(parseHeaderInteger("-12"), -12);
    EXPECT_EQ(parseHeaderInteger("+7"), 7);
    EXPECT_EQ(parseHeaderInteger("1 2"), std::nullopt);
    // Twenty digits exceed the largest signed 64-bit value, 9223372036854775807. Such a number
    // counts as unreadable and is not cut to fit, just as an empty text is not read as 0.
    EXPECT_EQ(parseHeaderInteger("99999999999999999999"), std::nullopt);
    EXPECT_EQ(parseHeaderInteger(""), std::nullopt);
    // A SHA-256 digest is 32 bytes, so 64 hexadecimal digits; 40 digits are too few to be one.
    EXPECT_TRUE(isSHA256ETag(QString(64, QLatin1Char('a'))));
    EXPECT_FALSE(isSHA256ETag(QString(40, QLatin1Char('a'))));
}

} // namespace
