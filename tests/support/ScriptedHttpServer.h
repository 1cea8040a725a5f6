#pragma once

#include "HttpRequest.h"
#include "StreamedReply.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace DossioTest {

// A tiny HTTP/1.1 server on 127.0.0.1 for network tests. It runs on the thread that made it (the
// test's main thread), so tests spin the event loop while their client works. Every request is
// recorded; the responder decides each answer.
class ScriptedHttpServer final : public QObject
{
public:
    using Request = HttpRequest;
    struct Response
    {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        // Instead of the above: a 200 whose body is streamed (StreamedReply).
        std::optional<StreamedBody> streamed;
    };
    using Responder = std::function<Response(const Request &)>;

    ScriptedHttpServer();
    // Closes the connections still open first: their signals must not reach members already gone.
    ~ScriptedHttpServer() override;

    // The address of a path on this server, e.g. url("/presign").
    QUrl url(const QString &path) const;
    void setResponder(Responder responder) { m_responder = std::move(responder); }
    const QList<Request> &requests() const { return m_requests; }
    // The body bytes of every streamed response so far.
    qint64 bytesStreamed() const { return *m_streamed; }

private:
    void serve(QTcpSocket *socket);

    std::shared_ptr<qint64> m_streamed = std::make_shared<qint64>(0);
    QTcpServer m_server;
    Responder m_responder;
    QList<Request> m_requests;
    QMap<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace DossioTest
