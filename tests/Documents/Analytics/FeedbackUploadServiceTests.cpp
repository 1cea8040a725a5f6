/*
 * Tests an upload made of two requests: a presign POST that describes the PDF, then a second
 * request that sends the file to the address named in the reply. The outcome comes through a
 * callback, so a helper runs the event loop until it arrives, while a scripted server plays both
 * ends and records what it receives. The number of recorded requests tells how far an upload got:
 * one means it stopped after the presign step, two that the second step was reached. Failures come
 * in two forms, an UploadError with a fixed text, or no error value and just a description.
 */
#include "Documents/Analytics/FeedbackUploadService.h"

#include "PeakMemory.h"
#include "ScriptedHttpServer.h"
#include "TestTime.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using DossioTest::ScriptedHttpServer;
using Result = FeedbackUploadService::Result;
using UploadError = FeedbackUploadService::UploadError;

// The local QFile is flushed and closed when it goes out of scope, so the contents are on disk by
// the time the caller uses the path. A failed open is recorded as a test failure, and the path is
// returned all the same.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &contents)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    return path;
}

// Runs one upload to its end on this thread's event loop.
Result upload(const FeedbackUploadService &service, const PDFRenameItem &item)
{
    std::optional<Result> result;
    // Declared after result and therefore destroyed before it; the callback writes to result by
    // reference.
    QObject context;
    service.uploadPDF(item, &context, [&](const Result &r) { result = r; });
    EXPECT_FALSE(result.has_value()) << "the outcome must arrive later, not inside the call";
    const QDeadlineTimer deadline(DossioTest::resultWait());
    // Each round handles events for at most about 20 ms before the deadline is looked at again, so
    // a callback that does not come ends in a failure and not in a hang.
    while (!result && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(result.has_value());
    // After a timeout the failure is already recorded; an empty Result lets the caller finish its
    // own checks.
    return result.value_or(Result{});
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Holds a small PDF on disk, an item that points to it, and a service whose endpoint is the
// fixture's own server. Directory and server last for one test, so requests are counted from zero
// in each.
class FeedbackUploadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 25 bytes of text and 3000 of filler make 3025 bytes, the length expected in the presign
        // body and again in the upload.
        m_pdfBytes = QByteArray("%PDF-1.4 feedback sample ") + QByteArray(3000, 'x');
        m_item = PDFRenameItem::makeNew(writeFile(m_dir, QStringLiteral("scan.pdf"), m_pdfBytes),
                                        PDFRenameItem::FileKind::pdf);
        // The colon is there on purpose: the proposed file name sent to the server is expected
        // without it.
        m_item.editableBaseName = QStringLiteral("2024-03-15 - Migros: May");
        // Replaces the default-made service, which has no endpoint, now that the server can give
        // its address.
        m_service = FeedbackUploadService(m_server.url(QStringLiteral("/presign")));
    }

    // The presign step answers with this reply; the upload step with uploadStatus.
    void answerPresign(int status, const QByteArray &reply, int uploadStatus = 200)
    {
        // Captures by copy because the responder is called after this function has returned, when
        // its parameters are gone. Any path other than /presign gets the upload answer.
        m_server.setResponder([=](const ScriptedHttpServer::Request &request) {
            if (request.path == "/presign")
                return ScriptedHttpServer::Response{status, reply, {}};
            return ScriptedHttpServer::Response{uploadStatus, "stored", {}};
        });
    }

    QTemporaryDir m_dir;
    ScriptedHttpServer m_server;
    QByteArray m_pdfBytes;
    PDFRenameItem m_item;
    FeedbackUploadService m_service;
};

TEST(FeedbackUploadService, ErrorsHaveTheirFixedTexts)
{
    // The texts are spelled out in full, so a change of wording in the service has to be made here
    // as well.
    const QList<std::pair<UploadError, QString>> cases = {
        {UploadError::notConfigured, QStringLiteral("Feedback uploads are not configured.")},
        {UploadError::notPDF, QStringLiteral("Only PDFs can be shared.")},
        {UploadError::fileTooLarge, QStringLiteral("PDFs must be smaller than 1 GB.")},
        {UploadError::missingFileSize, QStringLiteral("Could not read the PDF file size.")},
        {UploadError::invalidResponse, QStringLiteral("The upload endpoint returned an invalid response.")},
    };
    for (const auto &[error, text] : cases)
        EXPECT_EQ(FeedbackUploadService::errorDescription(error), text);
}

TEST(FeedbackUploadService, AcceptsOnlyPrivateEndpointAddresses)
{
    // Mirrors the rule for analytics addresses: https to any host, plain http for loopback only.
    // The last two cases are a text without a scheme and one without a host.
    const QList<std::pair<QString, bool>> cases = {
        {QStringLiteral("https://feedback.example.com/presign"), true},
        {QStringLiteral("http://127.0.0.1:8080/presign"), true},
        {QStringLiteral("http://[::1]:8080/presign"), true},
        {QStringLiteral("http://localhost/presign"), true},
        {QStringLiteral("http://feedback.example.com/presign"), false},
        {QStringLiteral("file:///tmp/presign"), false},
        {QStringLiteral("ftp://feedback.example.com/"), false},
        {QStringLiteral("presign"), false},
        {QStringLiteral("https://"), false},
    };
    for (const auto &[text, accepted] : cases)
        EXPECT_EQ(FeedbackUploadService::endpointFromText(text).has_value(), accepted) << text.toStdString();
    // A setting that is absent altogether gives no endpoint either.
    EXPECT_FALSE(FeedbackUploadService::endpointFromText(std::nullopt).has_value());
}

TEST(FeedbackUploadService, FromConfigurationReadsTheEndpointSetting)
{
    const QByteArray key = "DOSSIO_FEEDBACK_UPLOAD_ENDPOINT";
    // Kept so that the variable can be given back its value at the end, as the environment is
    // shared by the whole test process.
    const QByteArray previous = qgetenv(key.constData());
    // The surrounding spaces must be trimmed before the text is taken as an address.
    qputenv(key.constData(), " https://feedback.example.com/presign ");
    EXPECT_EQ(FeedbackUploadService::fromConfiguration().endpoint(),
              QUrl(QStringLiteral("https://feedback.example.com/presign")));
    // A placeholder that was not filled in must count as no endpoint.
    qputenv(key.constData(), "$(FEEDBACK_ENDPOINT)");
    EXPECT_FALSE(FeedbackUploadService::fromConfiguration().endpoint().has_value());
    qputenv(key.constData(), previous);
}

TEST(FeedbackUploadService, CanUploadOnlyPDFsBelowTheLimitWithAnEndpoint)
{
    QTemporaryDir dir;
    // The extension is in capitals to show that its case does not matter.
    const QString upper = writeFile(dir, QStringLiteral("Scan.PDF"), "%PDF");
    const QString text = writeFile(dir, QStringLiteral("notes.txt"), "hello");
    const QString justBelow = writeFile(dir, QStringLiteral("below.pdf"), "");
    const QString atLimit = writeFile(dir, QStringLiteral("limit.pdf"), "");
    // Resizing gives the files their length without writing any data. The limit itself is already
    // too large: one byte less is accepted, the exact size is not.
    ASSERT_TRUE(QFile::resize(justBelow, FeedbackUploadService::sizeLimit - 1));
    ASSERT_TRUE(QFile::resize(atLimit, FeedbackUploadService::sizeLimit));

    const FeedbackUploadService service(QUrl(QStringLiteral("https://feedback.example.com/presign")));
    EXPECT_TRUE(service.canUploadPDF(upper));
    EXPECT_TRUE(service.canUploadPDF(justBelow));
    EXPECT_FALSE(service.canUploadPDF(atLimit));
    EXPECT_FALSE(service.canUploadPDF(text));
    EXPECT_FALSE(service.canUploadPDF(dir.filePath(QStringLiteral("missing.pdf"))));
    // The same file that passed above is turned down once the service has no endpoint.
    EXPECT_FALSE(FeedbackUploadService().canUploadPDF(upper));

    PDFRenameItem large = PDFRenameItem::makeNew(atLimit, PDFRenameItem::FileKind::pdf);
    // uploadPDF applies the size limit itself, so a caller that did not ask canUploadPDF first
    // still gets the fixed error.
    EXPECT_EQ(upload(service, large).error, UploadError::fileTooLarge);
}

TEST_F(FeedbackUploadTest, WithoutAnEndpointFailsBeforeTouchingTheFile)
{
    // Both the endpoint and the file are missing. Getting notConfigured, and not an error about
    // the file, shows which check comes first.
    PDFRenameItem missing = m_item;
    missing.fileURL = m_dir.filePath(QStringLiteral("gone.pdf"));
    const Result result = upload(FeedbackUploadService(), missing);
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.error, UploadError::notConfigured);
    EXPECT_EQ(result.errorDescription, QStringLiteral("Feedback uploads are not configured."));
}

TEST_F(FeedbackUploadTest, PresignsThenPutsTheFileWithTheReplysHeaders)
{
    // A complete reply: address, one extra header and an object key. It names no method, so the
    // default PUT is expected.
    answerPresign(200,
                  json({{QStringLiteral("uploadURL"), m_server.url(QStringLiteral("/upload")).toString()},
                        {QStringLiteral("headers"),
                         QJsonObject{{QStringLiteral("x-amz-meta-source"), QStringLiteral("dossio")}}},
                        {QStringLiteral("objectKey"), QStringLiteral("feedback/abc.pdf")}}));
    const Result result = upload(m_service, m_item);
    ASSERT_TRUE(result.succeeded) << result.errorDescription.toStdString();
    EXPECT_EQ(result.objectKey, QStringLiteral("feedback/abc.pdf"));

    ASSERT_EQ(m_server.requests().size(), 2);
    const auto &presign = m_server.requests()[0];
    EXPECT_EQ(presign.method, "POST");
    EXPECT_EQ(presign.headers.value("content-type"), "application/json");
    const QJsonObject body = QJsonDocument::fromJson(presign.body).object();
    EXPECT_EQ(body.value(QStringLiteral("originalFilename")).toString(), QStringLiteral("scan.pdf"));
    // The name is built from the item's edited base name: "2024-03-15 - Migros: May" loses its
    // colon and gains ".pdf". originalFilename keeps the name on disk.
    EXPECT_EQ(body.value(QStringLiteral("proposedFilename")).toString(),
              QStringLiteral("2024-03-15 - Migros May.pdf"));
    EXPECT_EQ(body.value(QStringLiteral("contentType")).toString(), QStringLiteral("application/pdf"));
    EXPECT_EQ(body.value(QStringLiteral("contentLength")).toInteger(), m_pdfBytes.size());

    const auto &put = m_server.requests()[1];
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.path, "/upload");
    // The reply gave no content type, so the default stays in place next to the header it did
    // give.
    EXPECT_EQ(put.headers.value("content-type"), "application/pdf");
    // The upload announces the same length as the presign body did, 3025 bytes, instead of being
    // sent with no known size.
    EXPECT_EQ(put.headers.value("content-length"), QByteArray::number(m_pdfBytes.size()));
    EXPECT_EQ(put.headers.value("x-amz-meta-source"), "dossio");
    EXPECT_EQ(put.body, m_pdfBytes);
}

TEST_F(FeedbackUploadTest, AReplyWithOnlyAnAddressPutsWithTheFixedHeadersAndGivesNoKey)
{
    // Uses 201 to show that success is not tied to 200, and leaves out everything but the address,
    // the one field an upload cannot do without.
    answerPresign(201,
                  json({{QStringLiteral("uploadURL"), m_server.url(QStringLiteral("/upload")).toString()}}));
    const Result result = upload(m_service, m_item);
    ASSERT_TRUE(result.succeeded) << result.errorDescription.toStdString();
    // A missing key stays absent instead of turning into an empty string, and the upload still
    // counts as successful.
    EXPECT_EQ(result.objectKey, std::nullopt);
    ASSERT_EQ(m_server.requests().size(), 2);
    EXPECT_EQ(m_server.requests()[1].method, "PUT");
    EXPECT_EQ(m_server.requests()[1].headers.value("content-type"), "application/pdf");
    // Headers starting with "x-" would come from the presign reply, so none may appear when it
    // lists none.
    for (const QByteArray &name : m_server.requests()[1].headers.keys())
        EXPECT_FALSE(name.startsWith("x-")) << name.constData();
}

TEST_F(FeedbackUploadTest, TheReplyMayChooseContentTypeAndPost)
{
    // PUT and application/pdf are defaults that the reply may replace. The header must take the
    // place of the default content type.
    answerPresign(
        200, json({{QStringLiteral("uploadURL"), m_server.url(QStringLiteral("/upload")).toString()},
                   {QStringLiteral("method"), QStringLiteral("POST")},
                   {QStringLiteral("headers"), QJsonObject{{QStringLiteral("Content-Type"),
                                                            QStringLiteral("application/octet-stream")}}}}));
    ASSERT_TRUE(upload(m_service, m_item).succeeded);
    ASSERT_EQ(m_server.requests().size(), 2);
    EXPECT_EQ(m_server.requests()[1].method, "POST");
    EXPECT_EQ(m_server.requests()[1].headers.value("content-type"), "application/octet-stream");
}

TEST_F(FeedbackUploadTest, StatusesOutsideTwoHundredsAreInvalidResponses)
{
    struct Case
    {
        int presignStatus;
        int uploadStatus;
        int expectedRequests;
    };
    // With 403 or 302 the upload ends after one request, so a redirect is not treated as success.
    // With 200 and then 500 the second request was made, which gives two.
    for (const Case c : {Case{403, 200, 1}, Case{302, 200, 1}, Case{200, 500, 2}}) {
        // A server for each case keeps the request count separate; the fixture's server is not
        // used here.
        ScriptedHttpServer server;
        // Sent along with the failing statuses too, so the status is what makes the upload fail
        // and not an unreadable body.
        const QByteArray goodReply =
            json({{QStringLiteral("uploadURL"), server.url(QStringLiteral("/upload")).toString()}});
        server.setResponder([&](const ScriptedHttpServer::Request &request) {
            if (request.path == "/presign")
                return ScriptedHttpServer::Response{c.presignStatus, goodReply, {}};
            return ScriptedHttpServer::Response{c.uploadStatus, {}, {}};
        });
        const Result result = upload(FeedbackUploadService(server.url(QStringLiteral("/presign"))), m_item);
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.error, UploadError::invalidResponse) << c.presignStatus << " " << c.uploadStatus;
        EXPECT_EQ(result.errorDescription,
                  QStringLiteral("The upload endpoint returned an invalid response."));
        EXPECT_EQ(server.requests().size(), c.expectedRequests);
    }
}

// Both replies are read within 1 MiB: one that does not end, or announces far more, fails as an
// invalid response at the limit, its connection closed, without being held meanwhile.
TEST_F(FeedbackUploadTest, RepliesPastTheirLimitAreInvalidResponsesAndAreNotHeld)
{
    constexpr qint64 pace = qint64(32) * 1000 * 1000; // bytes per second
    // Well above the 1 MiB limit, to leave room for buffers and other memory use, yet well below
    // the 200 MB body. At this pace the limit is reached after about 0.03 seconds.
    constexpr qint64 bound = qint64(64) * 1024 * 1024;
    using DossioTest::StreamedBody;
    const struct
    {
        const char *name;
        // The step that has a StreamedBody is the one under test; nullopt lets the other one
        // answer in the ordinary way.
        std::optional<StreamedBody> presign;
        std::optional<StreamedBody> upload;
        qsizetype expectedRequests;
    } cases[] = {
        {"a presign reply without end", StreamedBody{StreamedBody::unending, pace}, std::nullopt, 1},
        {"a presign reply of 200 MB", StreamedBody{200 * 1000 * 1000, pace}, std::nullopt, 1},
        {"an upload reply without end", std::nullopt, StreamedBody{StreamedBody::unending, pace}, 2},
    };
    for (const auto &c : cases) {
        ScriptedHttpServer server;
        const QByteArray goodReply =
            json({{QStringLiteral("uploadURL"), server.url(QStringLiteral("/upload")).toString()}});
        server.setResponder([&](const ScriptedHttpServer::Request &request) {
            if (request.path == "/presign")
                return ScriptedHttpServer::Response{200, goodReply, {}, c.presign};
            return ScriptedHttpServer::Response{200, {}, {}, c.upload};
        });
        // Starts before the upload so that its growth covers both replies.
        const DossioTest::PeakMemoryGrowth memory;
        const Result result = upload(FeedbackUploadService(server.url(QStringLiteral("/presign"))), m_item);
        EXPECT_LT(memory.bytes(), bound) << c.name << ": the reply was held";
        EXPECT_FALSE(result.succeeded) << c.name;
        EXPECT_EQ(result.error, UploadError::invalidResponse) << c.name;
        EXPECT_EQ(result.errorDescription,
                  QStringLiteral("The upload endpoint returned an invalid response."))
            << c.name;
        EXPECT_EQ(server.requests().size(), c.expectedRequests) << c.name;
        // Checks the sending side as well: memory could stay low while a reply was read and thrown
        // away, but then the server would go on streaming past the bound.
        EXPECT_LT(server.bytesStreamed(), bound) << c.name;
    }
}

TEST_F(FeedbackUploadTest, UndecodableRepliesFailWithoutAnUpload)
{
    // Four replies that cannot be decoded: no JSON at all, no uploadURL, a number as uploadURL,
    // and a number as header value. The last has a usable address, so one bad header is enough to
    // stop the upload.
    for (const QByteArray &reply :
         {QByteArray("not json"), json({{QStringLiteral("objectKey"), QStringLiteral("k")}}),
          json({{QStringLiteral("uploadURL"), 42}}),
          json({{QStringLiteral("uploadURL"), m_server.url(QStringLiteral("/upload")).toString()},
                {QStringLiteral("headers"), QJsonObject{{QStringLiteral("X-Count"), 3}}}})}) {
        answerPresign(200, reply);
        // The server is shared by the whole loop, so the count is compared with its value before
        // this round. One more means the presign request alone.
        const int before = static_cast<int>(m_server.requests().size());
        const Result result = upload(m_service, m_item);
        EXPECT_FALSE(result.succeeded) << reply.constData();
        // These failures carry a description but no UploadError, unlike replies that decode well
        // and are then refused.
        EXPECT_EQ(result.error, std::nullopt);
        EXPECT_FALSE(result.errorDescription.isEmpty());
        EXPECT_EQ(m_server.requests().size(), before + 1);
    }
}

TEST_F(FeedbackUploadTest, RefusesUnsafeAddressesMethodsAndHeaders)
{
    // Qt's network access can also write to file addresses, so a reply naming one could overwrite
    // a local file. The contents are read back at the end to show that this one was left alone.
    const QString victim = m_dir.filePath(QStringLiteral("victim.txt"));
    writeFile(m_dir, QStringLiteral("victim.txt"), "keep me");
    // This name hides the upload function inside the test, which is why the call below is written
    // ::upload.
    const QString upload = m_server.url(QStringLiteral("/upload")).toString();
    // All of these decode well and are refused for what they ask: a local file, plain http to a
    // host that is not loopback, a method other than PUT or POST, and a header value whose line
    // break would start a header of its own.
    const QList<QJsonObject> replies = {
        {{QStringLiteral("uploadURL"), QUrl::fromLocalFile(victim).toString()}},
        {{QStringLiteral("uploadURL"), QStringLiteral("http://feedback.example.com/upload")}},
        {{QStringLiteral("uploadURL"), upload}, {QStringLiteral("method"), QStringLiteral("DELETE")}},
        {{QStringLiteral("uploadURL"), upload}, {QStringLiteral("method"), QStringLiteral("GET")}},
        {{QStringLiteral("uploadURL"), upload},
         {QStringLiteral("headers"),
          QJsonObject{{QStringLiteral("X-Evil"), QStringLiteral("a\r\nHost: other")}}}},
    };
    for (const QJsonObject &reply : replies) {
        answerPresign(200, json(reply));
        const int before = static_cast<int>(m_server.requests().size());
        const Result result = ::upload(m_service, m_item);
        EXPECT_EQ(result.error, UploadError::invalidResponse) << json(reply).constData();
        EXPECT_EQ(m_server.requests().size(), before + 1) << "no upload may follow";
    }
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep me");
}

// The file is opened to be sent after the presign reply, on the caller's (the window's) thread: a
// named pipe put in its place by then must not wait there for a writer. The upload fails and says
// why, and nothing is sent.
TEST_F(FeedbackUploadTest, ANamedPipeInTheFilesPlaceAtUploadTimeFailsWithoutBlocking)
{
    // Worked out before the upload starts, because the responder and the rescuing thread both use
    // it.
    const QByteArray path = QFile::encodeName(m_item.fileURL);
    const QByteArray reply =
        json({{QStringLiteral("uploadURL"), m_server.url(QStringLiteral("/upload")).toString()}});
    m_server.setResponder([&](const ScriptedHttpServer::Request &request) {
        if (request.path == "/presign") {
            // The size was measured; the file is opened once this reply is in.
            EXPECT_EQ(::unlink(path.constData()), 0);
            // With the regular file unlinked, the same path now names a pipe. Opening a pipe for
            // reading normally waits until someone opens it for writing.
            EXPECT_EQ(::mkfifo(path.constData(), 0600), 0);
            return ScriptedHttpServer::Response{200, reply, {}};
        }
        return ScriptedHttpServer::Response{200, "stored", {}};
    });

    // Should the upload block opening the pipe, a writer lets it go once the deadline has passed,
    // so that the test fails instead of hanging.
    std::mutex mutex;
    std::condition_variable changed;
    // Both flags are shared with the rescuing thread. ended is guarded by the mutex; neededWriter
    // is read after the join.
    bool ended = false;
    bool neededWriter = false;
    std::thread rescuer([&] {
        std::unique_lock lock(mutex);
        // Returns true as soon as the upload has ended, also when that happened before the wait
        // began, since the condition is checked first. False means the deadline passed.
        if (changed.wait_for(lock, DossioTest::resultWait(), [&] { return ended; }))
            return;
        neededWriter = true;
        // Opening the writing end lets a reader blocked in open go on. With O_NONBLOCK this call
        // fails when there is no reader instead of waiting itself, so the thread can end either
        // way.
        const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    });
    const Result result = upload(m_service, m_item);
    {
        // Set under the mutex so that the change cannot fall between the other thread's check and
        // its wait and be missed.
        const std::lock_guard lock(mutex);
        ended = true;
    }
    changed.notify_all();
    // Joined before any ASSERT can leave the test: destroying a thread that is still joinable ends
    // the whole program.
    rescuer.join();

    EXPECT_FALSE(neededWriter) << "the upload waited for a writer of the pipe";
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.errorDescription,
              QStringLiteral("The file \u201cscan.pdf\u201d couldn\u2019t be shared because it is not a "
                             "regular file."));
    // Just the presign request arrived, so not even an empty upload was sent for the pipe.
    ASSERT_EQ(m_server.requests().size(), 1);
    EXPECT_EQ(m_server.requests()[0].path, "/presign");
}

TEST_F(FeedbackUploadTest, ANetworkFailurePassesItsOwnDescription)
{
    quint16 port = 0;
    {
        // Used to obtain a port number. The server is destroyed at the end of the block, so this
        // test has nothing listening there when the upload starts.
        ScriptedHttpServer closed;
        port = static_cast<quint16>(closed.url(QStringLiteral("/")).port());
    }
    // A loopback address over plain http, which the service accepts as an endpoint, so the failure
    // comes from the connection and not from the address check.
    QUrl endpoint(QStringLiteral("http://127.0.0.1/presign"));
    endpoint.setPort(port);
    const Result result = upload(FeedbackUploadService(endpoint), m_item);
    EXPECT_FALSE(result.succeeded);
    // No fixed error fits a failed connection, so the description is all the caller gets and must
    // not be empty.
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_FALSE(result.errorDescription.isEmpty());
}

} // namespace
