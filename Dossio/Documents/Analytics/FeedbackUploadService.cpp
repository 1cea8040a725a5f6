/*
 * Shares a PDF by an upload in two requests. The first posts the names and size as JSON to the
 * configured endpoint, which answers with an address, method and headers; the second sends the
 * file there. uploadPDF checks the file and hands it to a self-deleting UploadJob, which measures
 * it against the announced size again before sending. Failures and success both end in
 * UploadJob::finish, which calls the caller's function if its context still exists. The job needs
 * a running event loop on its thread.
 */
#include "Documents/Analytics/FeedbackUploadService.h"

#include "Common/BoundedReplyRead.h"
#include "Common/ConfigurationValue.h"
#include "Common/RegularFileRead.h"
#include "Common/ServiceAddress.h"
#include "Documents/Naming/FilenameComposition.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <variant>

namespace {

constexpr int requestTimeoutMs = 60'000;
// Both replies are small: the presign reply a JSON object of an address, a few headers and a key;
// the upload's reply, whose body is not used, at most a short status document.
constexpr qint64 largestUploadReplyBytes = qint64(1024) * 1024;

// For failures with a code the caller can test; the text is derived from the code. The overload
// below carries text alone.
FeedbackUploadService::Result failure(FeedbackUploadService::UploadError error)
{
    return {false, std::nullopt, error, FeedbackUploadService::errorDescription(error)};
}

FeedbackUploadService::Result failure(const QString &description)
{
    return {false, std::nullopt, std::nullopt, description};
}

// Either size is set, or failure tells why it is not. Zero is a valid size, so test whether size
// is present.
struct FileSize
{
    std::optional<qint64> size;
    FeedbackUploadService::Result failure;
};

FileSize fileSize(const QString &path)
{
    struct stat info = {};
    // stat follows symbolic links, so a link to a regular file is measured as its target.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        // Saved at once, because the calls that build the message may change errno.
        const int error = errno;
        return {std::nullopt,
                failure(QStringLiteral("The file \u201c%1\u201d couldn\u2019t be read: %2")
                            .arg(QFileInfo(path).fileName(), QString::fromLocal8Bit(std::strerror(error))))};
    }
    // A directory, pipe or device exists but has no usable length to announce.
    if (!S_ISREG(info.st_mode))
        return {std::nullopt, failure(FeedbackUploadService::UploadError::missingFileSize)};
    return {static_cast<qint64>(info.st_size), {}};
}

// Why the file that was measured cannot be sent as it is now.
FeedbackUploadService::Result openFailure(const QString &path, const RegularFileRead::CheckedFile &file)
{
    const QString name = QFileInfo(path).fileName();
    if (file.status() == RegularFileRead::Status::notRegularFile)
        return failure(
            QStringLiteral(
                "The file \u201c%1\u201d couldn\u2019t be shared because it is not a regular file.")
                .arg(name));
    return failure(QStringLiteral("The file \u201c%1\u201d couldn\u2019t be read: %2")
                       .arg(name, QString::fromLocal8Bit(std::strerror(file.systemError()))));
}

bool hasPDFExtension(const QString &path)
{
    // Only the last suffix counts, in either case: "scan.PDF" passes and "scan.pdf.txt" does not.
    return QFileInfo(path).suffix().toLower() == QLatin1String("pdf");
}

// RFC 9110 token characters, so a reply cannot smuggle line breaks into the request.
bool isHeaderName(const QByteArray &name)
{
    static const QByteArray extra("!#$%&'*+-.^_`|~");
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alphanumeric && !extra.contains(c))
            return false;
    }
    return true;
}

// A line break would end the header early and start another one. An empty value is accepted,
// unlike an empty name.
bool isHeaderValue(const QByteArray &value)
{
    for (const char c : value)
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}

// The defaults stand for what the reply may leave out; only the address is required.
struct PresignReply
{
    QUrl uploadURL;
    QByteArray method = "PUT";
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::optional<QString> objectKey;
};

// Decoding failures are reported like a decoder's own; an address or method outside the safe
// rules is the endpoint's invalid response.
std::variant<PresignReply, FeedbackUploadService::Result> decodePresignReply(const QByteArray &body)
{
    const QString unreadable =
        QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.");
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return failure(unreadable);
    const QJsonObject object = document.object();
    const QJsonValue address = object.value(QStringLiteral("uploadURL"));
    if (!address.isString())
        return failure(
            QStringLiteral("The data couldn\u2019t be read because it is missing \u201cuploadURL\u201d."));
    PresignReply reply;
    // Strict mode refuses a malformed address rather than repairing it. A relative one such as
    // "upload/1" is refused next, since there is no base to resolve it against.
    reply.uploadURL = QUrl(address.toString(), QUrl::StrictMode);
    if (!reply.uploadURL.isValid() || reply.uploadURL.isRelative())
        return failure(unreadable);

    const QJsonValue method = object.value(QStringLiteral("method"));
    // A missing entry and an explicit null both keep the default, PUT. Another type, such as a
    // number, makes the whole reply unreadable.
    if (!method.isUndefined() && !method.isNull()) {
        if (!method.isString())
            return failure(unreadable);
        reply.method = method.toString().toUtf8();
    }
    const QJsonValue headers = object.value(QStringLiteral("headers"));
    if (!headers.isUndefined() && !headers.isNull()) {
        if (!headers.isObject())
            return failure(unreadable);
        const QJsonObject fields = headers.toObject();
        for (auto field = fields.begin(); field != fields.end(); ++field) {
            // One value that is not text rejects the reply, rather than sending the file with a
            // header left out.
            if (!field.value().isString())
                return failure(unreadable);
            reply.headers.append({field.key().toUtf8(), field.value().toString().toUtf8()});
        }
    }
    const QJsonValue objectKey = object.value(QStringLiteral("objectKey"));
    if (!objectKey.isUndefined() && !objectKey.isNull()) {
        if (!objectKey.isString())
            return failure(unreadable);
        reply.objectKey = objectKey.toString();
    }

    // Tested after all entries are decoded, so a format problem is reported ahead of a refused
    // address, method or header.
    if (!isHttpsOrLoopbackHttp(reply.uploadURL))
        return failure(FeedbackUploadService::UploadError::invalidResponse);
    // The comparison is case-sensitive: "put" is refused.
    if (reply.method != "PUT" && reply.method != "POST")
        return failure(FeedbackUploadService::UploadError::invalidResponse);
    for (const auto &[name, value] : reply.headers)
        if (!isHeaderName(name) || !isHeaderValue(value))
            return failure(FeedbackUploadService::UploadError::invalidResponse);
    return reply;
}

// The status check both steps share. A reply without a status is a transport failure (its own
// description); any status outside 200...299, and a reply larger than largestUploadReplyBytes, is the
// invalid response.
std::optional<FeedbackUploadService::Result> statusFailure(QNetworkReply *reply,
                                                           BoundedReplyRead::Ending ending)
{
    // The attribute is unset when no HTTP response arrived, for example after a failed connection.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            return failure(reply->errorString());
        return failure(FeedbackUploadService::UploadError::invalidResponse);
    }
    const int code = status.toInt();
    // A read that did not finish fails even with status 200. Redirects are not followed, so a 302
    // also ends here.
    if (code < 200 || code > 299 || ending != BoundedReplyRead::Ending::finished)
        return failure(FeedbackUploadService::UploadError::invalidResponse);
    return std::nullopt;
}

QNetworkRequest makeRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    // Qt aborts when no bytes move for this long, so it limits a stall and not the length of a
    // large upload.
    request.setTransferTimeout(requestTimeoutMs);
    // A redirect would carry the invoice to an address nobody checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

// One upload in flight: owns its network access and the checked file, and deletes itself at the end.
class UploadJob final : public QObject
{
public:
    // The context is only watched, not owned: if it is destroyed before the end, done is not
    // called.
    UploadJob(QObject *context, std::function<void(FeedbackUploadService::Result)> done)
        : m_context(context)
        , m_done(std::move(done))
    {}

    void start(const QUrl &endpoint, const PDFRenameItem &item, qint64 size)
    {
        // Path and size are kept for the second step, which runs after the endpoint has answered
        // and must find the same length.
        m_filePath = item.fileURL;
        m_size = size;
        const QJsonObject body = {
            {QStringLiteral("originalFilename"), item.originalName},
            {QStringLiteral("proposedFilename"),
             filenameWithExtension(item.editableBaseName, item.fileExtension())},
            {QStringLiteral("contentType"), QStringLiteral("application/pdf")},
            {QStringLiteral("contentLength"), static_cast<qint64>(size)},
        };
        QNetworkRequest request = makeRequest(endpoint);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply *reply = m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        BoundedReplyRead::start(reply, {largestUploadReplyBytes}, this,
                                [this, reply](BoundedReplyRead::Ending ending, const QByteArray &received) {
                                    presignFinished(reply, ending, received);
                                });
    }

    // Reports a failure found before any request, on a later turn of the event loop.
    void failLater(const FeedbackUploadService::Result &result)
    {
        // Queued, so that uploadPDF returns before done is called and the caller can finish its
        // own bookkeeping first.
        QMetaObject::invokeMethod(
            this, [this, result] { finish(result); }, Qt::QueuedConnection);
    }

private:
    void presignFinished(QNetworkReply *reply, BoundedReplyRead::Ending ending, const QByteArray &received)
    {
        // Deletion waits for the event loop, so the reply can still be read by the status check
        // below.
        reply->deleteLater();
        if (const auto problem = statusFailure(reply, ending))
            return finish(*problem);
        auto decoded = decodePresignReply(received);
        if (auto *problem = std::get_if<FeedbackUploadService::Result>(&decoded))
            return finish(*problem);
        const PresignReply presign = std::get<PresignReply>(std::move(decoded));
        // Copied to a member because the decoded reply ends with this function, while the key is
        // reported only after the upload.
        m_objectKey = presign.objectKey;

        // Opened without blocking and checked first: this runs on the caller's (the window's)
        // thread, where a named pipe put in the file's place would wait for a writer forever.
        RegularFileRead::CheckedFile checked = RegularFileRead::CheckedFile::open(m_filePath);
        if (!checked.ok())
            return finish(openFailure(m_filePath, checked));
        // The request announces the size measured before the presign request.
        if (checked.identity().size != m_size)
            return finish(failure(
                QStringLiteral("The file \u201c%1\u201d couldn\u2019t be shared because it changed before "
                               "it could be sent.")
                    .arg(QFileInfo(m_filePath).fileName())));
        // The descriptor must outlive this function, as the file is read while the upload is under
        // way.
        m_checkedFile.emplace(std::move(checked));
        // DontCloseHandle leaves closing to m_checkedFile; otherwise the descriptor would be
        // closed twice.
        if (!m_file.open(m_checkedFile->descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            return finish(failure(m_file.errorString()));
        QNetworkRequest request = makeRequest(presign.uploadURL);
        // Set before the reply's headers are applied, so a Content-Type from the endpoint replaces
        // this one.
        request.setRawHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/pdf"));
        request.setRawHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(m_size));
        for (const auto &[name, value] : presign.headers) {
            // The body is the file measured before the presign request; a different length from
            // the reply would only break the request's framing.
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                continue;
            // QNetworkRequest treats differently cased names as one field, so this replaces.
            request.setRawHeader(name, value);
        }
        // Takes the method as text, so PUT and POST share one path. The body is streamed from
        // m_file, which has to stay open until the reply ends.
        QNetworkReply *upload = m_network.sendCustomRequest(request, presign.method, &m_file);
        BoundedReplyRead::start(upload, {largestUploadReplyBytes}, this,
                                [this, upload](BoundedReplyRead::Ending ending, const QByteArray &) {
                                    uploadFinished(upload, ending);
                                });
    }

    void uploadFinished(QNetworkReply *reply, BoundedReplyRead::Ending ending)
    {
        reply->deleteLater();
        if (const auto problem = statusFailure(reply, ending))
            return finish(*problem);
        // The key is passed on as received and is empty when the endpoint gave none.
        finish({true, m_objectKey, std::nullopt, QString()});
    }

    // The last step of each path, to be called once per job. Deletion is deferred because callers
    // are still inside this object's methods when it runs.
    void finish(const FeedbackUploadService::Result &result)
    {
        if (m_context)
            m_done(result);
        deleteLater();
    }

    // Becomes null by itself when the context is destroyed; a context passed as null likewise
    // means that no result is delivered.
    QPointer<QObject> m_context;
    std::function<void(FeedbackUploadService::Result)> m_done;
    // Owns the descriptor m_file reads; declared first so that it closes last.
    std::optional<RegularFileRead::CheckedFile> m_checkedFile;
    QNetworkAccessManager m_network;
    QFile m_file;
    QString m_filePath;
    qint64 m_size = 0;
    std::optional<QString> m_objectKey;
};

} // namespace

QString FeedbackUploadService::errorDescription(UploadError error)
{
    switch (error) {
    case UploadError::notConfigured:
        return QStringLiteral("Feedback uploads are not configured.");
    case UploadError::notPDF:
        return QStringLiteral("Only PDFs can be shared.");
    // The text names a fixed limit and does not follow sizeLimit, so the two have to be changed
    // together.
    case UploadError::fileTooLarge:
        return QStringLiteral("PDFs must be smaller than 1 GB.");
    case UploadError::missingFileSize:
        return QStringLiteral("Could not read the PDF file size.");
    case UploadError::invalidResponse:
        return QStringLiteral("The upload endpoint returned an invalid response.");
    }
    return {};
}

// Having no endpoint is a valid state: canUploadPDF then answers false and uploadPDF reports
// notConfigured.
FeedbackUploadService::FeedbackUploadService(std::optional<QUrl> endpoint)
    : m_endpoint(std::move(endpoint))
{}

FeedbackUploadService FeedbackUploadService::fromConfiguration()
{
    return FeedbackUploadService(
        endpointFromText(configurationValue(QStringLiteral("DOSSIO_FEEDBACK_UPLOAD_ENDPOINT"))));
}

// Absent, malformed, relative and refused addresses all give no endpoint, so a bad setting looks
// the same as none.
std::optional<QUrl> FeedbackUploadService::endpointFromText(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || !isHttpsOrLoopbackHttp(url))
        return std::nullopt;
    return url;
}

// The answer holds only for this moment, as the file may change afterwards; uploadPDF therefore
// repeats the checks.
bool FeedbackUploadService::canUploadPDF(const QString &filePath) const
{
    if (!m_endpoint || !hasPDFExtension(filePath))
        return false;
    const FileSize measured = fileSize(filePath);
    // A file of exactly sizeLimit bytes is refused, matching the test in uploadPDF.
    return measured.size && *measured.size < sizeLimit;
}

void FeedbackUploadService::uploadPDF(const PDFRenameItem &item, QObject *context,
                                      std::function<void(Result)> done) const
{
    // Made before the checks, so that early failures go through the same delivery and context test
    // as later ones. It has no parent and is freed by its own finish.
    auto *job = new UploadJob(context, std::move(done));
    std::optional<Result> early;
    // The first failing check decides the error: without an endpoint, a text file is reported as
    // notConfigured and not as notPDF.
    if (!m_endpoint) {
        early = failure(UploadError::notConfigured);
    } else if (!hasPDFExtension(item.fileURL)) {
        early = failure(UploadError::notPDF);
    } else {
        // This measurement is the length announced to the endpoint and the one the opened file is
        // compared with later.
        const FileSize measured = fileSize(item.fileURL);
        if (!measured.size)
            early = measured.failure;
        else if (*measured.size >= sizeLimit)
            early = failure(UploadError::fileTooLarge);
        else
            job->start(*m_endpoint, item, *measured.size);
    }
    // A job either starts or fails here, not both; one that did neither would not be deleted.
    if (early)
        job->failLater(*early);
}
