#pragma once

#include "HttpRequest.h"
#include "QtGTestPrinters.h"
#include "StreamedReply.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <optional>

namespace DossioTest {

struct FakeHttpResponse
{
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Content-Length announces the whole body, but the connection closes after this many bytes.
    std::optional<qint64> cutAfter;
    // With cutAfter: keep the connection open and silent instead of closing it.
    bool stall = false;
    // Instead of all the above: a 200 whose body is streamed (StreamedReply).
    std::optional<StreamedBody> streamed;
};

// A one-request-per-connection HTTP/1.1 server on 127.0.0.1 with a request log. Lives on the
// thread that creates it.
class FakeHttpServer final : public QObject
{
public:
    using Handler = std::function<FakeHttpResponse(const HttpRequest &)>;

    explicit FakeHttpServer(Handler handler);

    QUrl url() const;
    const QList<HttpRequest> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    // Closes the connections kept open by `stall`, as a server that gives up would; the client
    // sees a body shorter than announced.
    void closeStalledConnections();
    qsizetype stalledConnectionCount() const;
    // The body bytes of every streamed response so far.
    qint64 bytesStreamed() const { return *m_streamed; }

private:
    void serve(QTcpSocket *socket);

    std::shared_ptr<qint64> m_streamed = std::make_shared<qint64>(0);
    QTcpServer m_server;
    Handler m_handler;
    QList<HttpRequest> m_requests;
    QList<QPointer<QTcpSocket>> m_stalled;
};

// A model hub for one repository (by default "owner/model"), with a second server standing in for the storage
// host that large files redirect to. Files listed with `large` are answered with the hub's linked
// headers and a redirect, and their ETag is the SHA-256 of their content, as the hub does.
class FakeModelHub final
{
public:
    struct File
    {
        QByteArray content;
        bool large = false;
        // The ETag the hub sends; by default a 40-digit object id, or the SHA-256 for large files.
        std::optional<QByteArray> etag;
        // Listed size; by default the content's size; "none" lists no size.
        std::optional<std::optional<qint64>> listedSize;
    };

    // One scripted answer to the next GET of a file; scripts are used up in order.
    // ignoreRangeAndStallAfter: the whole file from its start (200), as ignoreRange, held open after
    // `value` bytes, as stallAfter.
    struct GetScript
    {
        enum class Kind {
            cutAfter,
            stallAfter,
            status,
            ignoreRange,
            ignoreRangeAndStallAfter,
            wrongRangeStart,
            corrupt,
            shortBody
        };
        Kind kind;
        qint64 value = 0;
    };

    FakeModelHub();

    QUrl url() const { return m_hub.url(); }
    // Points DOSSIO_HUB_ENDPOINT at this hub.
    void useAsHubEndpoint() const;

    // Owner and name joined by "/".
    QByteArray repository = "owner/model";
    QMap<QString, File> files;
    QStringList directories;
    QByteArray commit = "0123456789abcdef0123456789abcdef01234567";
    // Sent as X-Repo-Commit unless absent.
    std::optional<QByteArray> commitHeader() const
    {
        return m_commitHeaderOverride ? *m_commitHeaderOverride : commit;
    }
    void setCommitHeader(std::optional<QByteArray> value) { m_commitHeaderOverride = std::move(value); }
    qsizetype pageSize = 2;
    // When set, answers every request for the file list instead of its pages.
    std::function<FakeHttpResponse(const HttpRequest &)> treeAnswer;
    QHash<QString, QList<GetScript>> getScripts;

    // Every request to either server, in arrival order per server.
    const QList<HttpRequest> &hubRequests() const { return m_hub.requests(); }
    const QList<HttpRequest> &storageRequests() const { return m_storage.requests(); }
    void clearRequests();
    // Ends the transfers held by stallAfter scripts: their connections close.
    void closeStalledTransfers();
    // How many transfers stallAfter scripts hold open now.
    qsizetype stalledTransferCount() const
    {
        return m_hub.stalledConnectionCount() + m_storage.stalledConnectionCount();
    }
    qint64 bytesStreamed() const { return m_hub.bytesStreamed() + m_storage.bytesStreamed(); }
    // "METHOD path" of every hub request.
    QStringList hubRequestLines() const;

    QByteArray etagOf(const QString &path) const;

private:
    FakeHttpResponse answerHub(const HttpRequest &request);
    FakeHttpResponse answerStorage(const HttpRequest &request);
    FakeHttpResponse answerFile(const QString &path, const HttpRequest &request);

    FakeHttpServer m_hub;
    FakeHttpServer m_storage;
    std::optional<std::optional<QByteArray>> m_commitHeaderOverride;
};

} // namespace DossioTest
