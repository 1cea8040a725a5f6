/*
 * Answers local HTTP requests from a test-supplied responder, all driven by socket signals on the
 * event loop. Bytes from each connection gather in that socket's own buffer, and serve turns
 * complete requests into recorded entries and replies. A reply is either written whole at once or
 * handed to a StreamedReply that goes on sending after serve returns.
 */
#include "ScriptedHttpServer.h"

#include <QTcpSocket>

namespace DossioTest {

ScriptedHttpServer::ScriptedHttpServer()
{
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal can stand for several waiting connections, so the queue is
        // drained.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    m_server.close();
    // Accepted sockets are children of the listening server, which is destroyed after the buffers.
    const QList<QTcpSocket *> sockets = m_server.findChildren<QTcpSocket *>();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        delete socket;
    }
}

QUrl ScriptedHttpServer::url(const QString &path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    // No port was given to listen, so the system picked a free one, which is read back here.
    url.setPort(m_server.serverPort());
    url.setPath(path);
    return url;
}

void ScriptedHttpServer::serve(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // A request may arrive over several reads, and one read may hold several requests.
    while (const std::optional<Request> request = takeHttpRequest(buffer)) {
        m_requests.append(*request);
        const Response response = m_responder ? m_responder(*request) : Response{404, {}, {}};
        if (response.streamed) {
            // The socket owns this object as its QObject parent, so it is not deleted here.
            new StreamedReply(socket, *response.streamed, m_streamed);
            continue;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Scripted\r\n";
        for (const auto &[name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n" + response.body;
        socket->write(out);
    }
}

} // namespace DossioTest
