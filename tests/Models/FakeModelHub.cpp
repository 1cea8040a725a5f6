/*
 * Plays a model hub and its separate file storage over HTTP on the loopback address.
 * FakeHttpServer collects a request, records it, asks its handler for a reply and writes that to
 * the socket. FakeModelHub owns two such servers: the hub lists files and serves small ones
 * itself, and redirects large ones to the storage. Both ways end in answerFile, which uses up one
 * scripted fault per GET. Everything runs on signals, so the owning thread's event loop must turn
 * for a request to be answered.
 */
#include "FakeModelHub.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrlQuery>

#include <algorithm>
#include <utility>

namespace DossioTest {

namespace {
void addHeader(FakeHttpResponse &response, std::pair<QByteArray, QByteArray> header)
{
    response.headers.append(std::move(header));
}
} // namespace

// Port 0 takes a free port, which url() reads back later. One newConnection signal can stand for
// several sockets, so the loop takes them until none is left.
FakeHttpServer::FakeHttpServer(Handler handler)
    : m_handler(std::move(handler))
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            serve(socket);
    });
}

QUrl FakeHttpServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

// Answers one request per connection. The buffer is shared with the readyRead handler and lives as
// long as that connection, because a request may arrive in several pieces.
void FakeHttpServer::serve(QTcpSocket *socket)
{
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        if (socket->property("answered").toBool())
            return;
        const std::optional<HttpRequest> taken = takeHttpRequest(*buffer);
        // The request is not complete yet; the bytes stay in the buffer until the next readyRead.
        if (!taken)
            return;
        // Set before the handler runs, so further bytes on this socket are read but never bring a
        // second reply.
        socket->setProperty("answered", true);
        const HttpRequest &request = *taken;
        m_requests.append(request);
        const FakeHttpResponse response = m_handler(request);
        if (response.streamed) {
            // A streamed reply is written by this object, so the head, body and closing below are
            // skipped.
            new StreamedReply(socket, *response.streamed, m_streamed);
            return;
        }

        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
        bool hasLength = false;
        for (const auto &[name, value] : response.headers) {
            head += name + ": " + value + "\r\n";
            // A handler may set its own length. The HEAD answer in answerFile needs this: its body
            // is empty, but it must announce the size of the file.
            hasLength = hasLength || name.toLower() == "content-length";
        }
        if (!hasLength)
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        if (request.method != "HEAD") {
            // The head has already promised the full length, so a cut leaves the client short: a
            // 100-byte body cut after 40 announces 100 and sends 40. A cut beyond the end sends
            // the whole body.
            const qint64 count = response.cutAfter
                                     ? std::min<qint64>(*response.cutAfter, response.body.size())
                                     : response.body.size();
            socket->write(response.body.constData(), count);
        }
        // Closing lets bytes already written go out first. A stalled socket stays open, so the
        // client keeps waiting until closeStalledConnections() or its own timeout.
        if (!response.stall)
            socket->disconnectFromHost();
        else
            m_stalled.append(socket);
    });
}

// The list is emptied before the first socket closes, so a second call finds nothing to do.
// Sockets whose client has already gone are null here.
void FakeHttpServer::closeStalledConnections()
{
    for (const QPointer<QTcpSocket> &socket : std::exchange(m_stalled, {}))
        if (socket)
            socket->disconnectFromHost();
}

// Entries stay in the list after their socket is deleted, so the live ones are counted instead of
// taking the list's size.
qsizetype FakeHttpServer::stalledConnectionCount() const
{
    return std::count_if(
        m_stalled.cbegin(), m_stalled.cend(),
        [](const QPointer<QTcpSocket> &socket) { return !socket.isNull(); });
}

// The handlers only run when a request comes in, after both servers are built, so the hub's
// handler may refer to the storage.
FakeModelHub::FakeModelHub()
    : m_hub([this](const HttpRequest &request) { return answerHub(request); })
    , m_storage([this](const HttpRequest &request) { return answerStorage(request); })
{}

void FakeModelHub::useAsHubEndpoint() const
{
    // This holds for the whole process and stays set after the hub is gone.
    qputenv("DOSSIO_HUB_ENDPOINT", url().toString().toUtf8());
}

void FakeModelHub::clearRequests()
{
    m_hub.clearRequests();
    m_storage.clearRequests();
}

void FakeModelHub::closeStalledTransfers()
{
    m_hub.closeStalledConnections();
    m_storage.closeStalledConnections();
}

// Covers the hub alone, not the storage. Queries are left out, so two pages of one listing give
// the same line twice.
QStringList FakeModelHub::hubRequestLines() const
{
    QStringList lines;
    for (const HttpRequest &request : m_hub.requests())
        lines.append(QString::fromLatin1(request.method + ' ' + request.pathWithoutQuery()));
    return lines;
}

QByteArray FakeModelHub::etagOf(const QString &path) const
{
    const File &file = files[path];
    if (file.etag)
        return *file.etag;
    // Without an etag set by the test, large files are named by SHA-256 and small ones by SHA-1 of
    // their content.
    const auto algorithm = file.large ? QCryptographicHash::Sha256 : QCryptographicHash::Sha1;
    return QCryptographicHash::hash(file.content, algorithm).toHex();
}

FakeHttpResponse FakeModelHub::answerHub(const HttpRequest &request)
{
    const QByteArray path = request.pathWithoutQuery();
    const QByteArray treePrefix = "/api/models/" + repository + "/tree/";
    // A test's own tree handler takes the place of the listing below, paging included.
    if (path.startsWith(treePrefix) && treeAnswer)
        return treeAnswer(request);
    if (path.startsWith(treePrefix)) {
        QJsonArray all;
        // Directories come first and count towards the page size like files.
        for (const QString &directory : std::as_const(directories))
            all.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("directory")},
                                   {QStringLiteral("path"), directory}});
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            QJsonObject entry{{QStringLiteral("type"), QStringLiteral("file")},
                              {QStringLiteral("path"), it.key()}};
            // Three cases: no listedSize gives the real size, an empty one leaves the key out, and
            // a number is listed even if it is wrong.
            const std::optional<qint64> size =
                it->listedSize ? *it->listedSize : std::optional<qint64>(it->content.size());
            if (size)
                entry.insert(QStringLiteral("size"), double(*size));
            all.append(entry);
        }
        const QUrlQuery query(QUrl::fromEncoded("http://x" + request.path));
        // A first request has no cursor, which reads as 0. With five entries and a page size of 2
        // the pages start at 0, 2 and 4; the last has no Link header, since 4 + 2 is not below 5.
        const qsizetype cursor = query.queryItemValue(QStringLiteral("cursor")).toLongLong();
        QJsonArray page;
        for (qsizetype i = cursor; i < std::min<qsizetype>(cursor + pageSize, all.size()); ++i)
            page.append(all.at(i));
        FakeHttpResponse response;
        response.body = QJsonDocument(page).toJson(QJsonDocument::Compact);
        addHeader(response, {"Content-Type", "application/json"});
        if (cursor + pageSize < all.size()) {
            const QByteArray next =
                url().toEncoded() + path + "?recursive=true&cursor=" + QByteArray::number(cursor + pageSize);
            addHeader(response, {"Link", "<" + next + ">; rel=\"next\""});
        }
        return response;
    }
    const QByteArray resolvePrefix = "/" + repository + "/resolve/";
    if (!path.startsWith(resolvePrefix))
        return {404, {}, "not found"};
    const QByteArray rest = path.mid(resolvePrefix.size());
    // The rest is a revision, a slash and the file path: "main/sub/a.json" gives "sub/a.json". The
    // revision is not compared, so each one serves the same files.
    const QString filePath = QUrl::fromPercentEncoding(rest.mid(rest.indexOf('/') + 1));
    if (!files.contains(filePath))
        return {404, {{"X-Error-Code", "EntryNotFound"}}, "missing"};
    const File &file = files[filePath];
    // The ETag of the redirect is a fixed text that differs from the content's etag. The real one
    // is in X-Linked-ETag and comes again as the ETag of the storage reply.
    if (file.large) {
        FakeHttpResponse response{302, {}, {}};
        addHeader(response,
                  {"Location", m_storage.url().toEncoded() + "/blobs/" + QUrl::toPercentEncoding(filePath)});
        addHeader(response, {"X-Linked-ETag", "\"" + etagOf(filePath) + "\""});
        addHeader(response, {"X-Linked-Size", QByteArray::number(file.content.size())});
        addHeader(response, {"ETag", "\"pointer-object-id\""});
        if (commitHeader())
            addHeader(response, {"X-Repo-Commit", *commitHeader()});
        return response;
    }
    return answerFile(filePath, request);
}

FakeHttpResponse FakeModelHub::answerStorage(const HttpRequest &request)
{
    const QByteArray path = request.pathWithoutQuery();
    if (!path.startsWith("/blobs/"))
        return {404, {}, "not found"};
    // 7 is the length of "/blobs/". The redirect encoded the slashes in the path as well, and
    // decoding brings them back.
    return answerFile(QUrl::fromPercentEncoding(path.mid(7)), request);
}

FakeHttpResponse FakeModelHub::answerFile(const QString &path, const HttpRequest &request)
{
    const File &file = files[path];
    QByteArray content = file.content;
    FakeHttpResponse response;
    addHeader(response, {"ETag", "\"" + etagOf(path) + "\""});
    // The storage does not send the commit for a large file; the redirect has already carried it.
    if (!file.large && commitHeader())
        addHeader(response, {"X-Repo-Commit", *commitHeader()});
    // HEAD returns before a script is taken, so scripts wait for the next GET.
    if (request.method == "HEAD") {
        addHeader(response, {"Content-Length", QByteArray::number(content.size())});
        return response;
    }
    std::optional<GetScript> script;
    QList<GetScript> &scripts = getScripts[path];
    // Each script serves one GET; once the list is empty, the file is served normally.
    if (!scripts.isEmpty())
        script = scripts.takeFirst();
    if (script && script->kind == GetScript::Kind::status) {
        response.status = int(script->value);
        response.body = "scripted failure";
        return response;
    }
    // The length and the etag stay those of the real file, so only hashing the received bytes
    // shows the damage.
    if (script && script->kind == GetScript::Kind::corrupt)
        content.fill('!');
    // Matches only an open-ended range such as "bytes=100-". Other forms get the whole file with
    // the default status.
    static const QRegularExpression rangePattern(QStringLiteral("^bytes=([0-9]+)-$"));
    const QRegularExpressionMatch range =
        rangePattern.match(QString::fromLatin1(request.headers.value("range")));
    const bool ignoreRange = script && (script->kind == GetScript::Kind::ignoreRange ||
                                        script->kind == GetScript::Kind::ignoreRangeAndStallAfter);
    const bool honourRange = range.hasMatch() && !ignoreRange;
    if (honourRange) {
        qint64 start = range.captured(1).toLongLong();
        if (start >= content.size()) {
            response.status = 416;
            addHeader(response, {"Content-Range", "bytes */" + QByteArray::number(content.size())});
            return response;
        }
        // The header and the body both start at 0, so the reply agrees with itself but not with
        // what was asked.
        if (script && script->kind == GetScript::Kind::wrongRangeStart)
            start = 0;
        // For a 10-byte file, "bytes=4-" gives "bytes 4-9/10" and six bytes.
        response.status = 206;
        addHeader(response, {"Content-Range", "bytes " + QByteArray::number(start) + '-' +
                                                  QByteArray::number(content.size() - 1) + '/' +
                                                  QByteArray::number(content.size())});
        response.body = content.mid(start);
    } else {
        response.body = content;
    }
    const bool stall = script && (script->kind == GetScript::Kind::stallAfter ||
                                  script->kind == GetScript::Kind::ignoreRangeAndStallAfter);
    // The count applies to the body as sent, after the range was cut out, not to the position in
    // the file. A stall then keeps the connection open, while a plain cut closes it.
    if (stall || (script && script->kind == GetScript::Kind::cutAfter))
        response.cutAfter = script->value;
    response.stall = stall;
    // Shortened before the head is written, so Content-Length matches the short body. Unlike
    // cutAfter, the transfer ends normally and only the expected file size shows the gap.
    if (script && script->kind == GetScript::Kind::shortBody)
        response.body.chop(script->value);
    return response;
}

} // namespace DossioTest
