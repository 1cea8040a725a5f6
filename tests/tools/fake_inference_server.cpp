// A stand-in for the local inference server, started by the tests through the server command
// setting. It takes the real server's arguments (--host, --port, --model), serves GET /health and
// POST /v1/chat/completions, and appends everything it receives to the file named by
// FAKE_INFERENCE_RECORD, one JSON object per line.
//
// Behaviour, chosen by the environment the tests give it:
//   FAKE_INFERENCE_ANSWER          the assistant message content (default: one JSON object)
//   FAKE_INFERENCE_ANSWERS         a JSON array of {"marker": M, "answer": A}: a request whose
//                                  message texts contain M gets A (the first marker found wins);
//                                  other requests get FAKE_INFERENCE_ANSWER or the default
//   FAKE_INFERENCE_BEHAVIOUR       "exit-at-start"  exit with status 3 before listening
//                                  "never-ready"    /health answers 503 forever
//                                  "http500"        chat completions answer HTTP 500
//                                  "hang"           chat completions never answer
//                                  "length"         the answer ends with finish_reason "length"
//                                  "endless"        chat completions answer 200 with a chunked
//                                                   body that never ends
//                                  "huge"           chat completions answer 200 with a body of
//                                                   FAKE_INFERENCE_BODY_BYTES (default 200 MB),
//                                                   its length announced
//                                  "stall"          chat completions send the head and the first
//                                                   bytes of a body, then nothing, and keep the
//                                                   connection open
//   FAKE_INFERENCE_BYTES_PER_SECOND  how fast "endless" and "huge" send (default: as fast as the
//                                  client takes it)
//   FAKE_INFERENCE_HOLD_MARKER     a chat request whose message texts contain this text is held: it
//                                  never gets an answer
//   FAKE_INFERENCE_READY_DELAY_MS  /health answers 503 until this many milliseconds have passed
//
// A held or streaming request whose client closes the connection is recorded as
// {"event": "abandoned", "path": P, "bytesSent": N}, N being the bytes of body written for it.

#include "HttpRequest.h"
#include "StreamedReply.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <optional>

namespace {

using DossioTest::HttpRequest;
using DossioTest::StreamedBody;
using DossioTest::StreamedReply;
using DossioTest::takeHttpRequest;

struct Options
{
    QString host;
    quint16 port = 0;
    QString model;
};

QByteArray environmentValue(const char *name)
{
    return qgetenv(name);
}

void record(const QJsonObject &object)
{
    const QString path = QString::fromLocal8Bit(environmentValue("FAKE_INFERENCE_RECORD"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

void respond(QTcpSocket *socket, int status, const QByteArray &reason, const QByteArray &body)
{
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    reply += "Content-Type: application/json\r\n";
    reply += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    reply += "Connection: keep-alive\r\n\r\n";
    reply += body;
    socket->write(reply);
}

// Every text of the request's messages: string contents and the text parts of part lists.
QString messageTexts(const QJsonDocument &body)
{
    QStringList texts;
    for (const QJsonValue &message : body.object().value(QStringLiteral("messages")).toArray()) {
        const QJsonValue content = message.toObject().value(QStringLiteral("content"));
        if (content.isString())
            texts.append(content.toString());
        for (const QJsonValue &part : content.toArray())
            texts.append(part.toObject().value(QStringLiteral("text")).toString());
    }
    return texts.join(u'\n');
}

QByteArray completionBody(const QString &content, const QString &finishReason, const QString &model)
{
    QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                        {QStringLiteral("content"), content}};
    QJsonObject choice{{QStringLiteral("index"), 0},
                       {QStringLiteral("message"), message},
                       {QStringLiteral("finish_reason"), finishReason}};
    QJsonObject body{{QStringLiteral("id"), QStringLiteral("chatcmpl-fake")},
                     {QStringLiteral("object"), QStringLiteral("chat.completion")},
                     {QStringLiteral("model"), model},
                     {QStringLiteral("choices"), QJsonArray{choice}}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

class FakeServer final : public QObject
{
public:
    explicit FakeServer(Options options)
        : m_options(std::move(options))
    {
        m_sinceStart.start();
        m_behaviour = QString::fromLocal8Bit(environmentValue("FAKE_INFERENCE_BEHAVIOUR"));
        m_readyDelayMs = environmentValue("FAKE_INFERENCE_READY_DELAY_MS").toLongLong();
        m_holdMarker = QString::fromUtf8(environmentValue("FAKE_INFERENCE_HOLD_MARKER"));
        m_bytesPerSecond = environmentValue("FAKE_INFERENCE_BYTES_PER_SECOND").toLongLong();
        const QByteArray bodyBytes = environmentValue("FAKE_INFERENCE_BODY_BYTES");
        m_bodyBytes = bodyBytes.isEmpty() ? qint64(200) * 1000 * 1000 : bodyBytes.toLongLong();
        const QByteArray answer = environmentValue("FAKE_INFERENCE_ANSWER");
        m_answer = answer.isNull()
                       ? QStringLiteral("{\"date\":\"2025-04-03\",\"merchant\":\"Fake Vendor\","
                                        "\"currency\":\"CHF\",\"amount\":\"12.50\",\"confidence\":\"0.8\"}")
                       : QString::fromUtf8(answer);
        for (const QJsonValue &entry :
             QJsonDocument::fromJson(environmentValue("FAKE_INFERENCE_ANSWERS")).array()) {
            const QJsonObject object = entry.toObject();
            m_answersByMarker.append({object.value(QStringLiteral("marker")).toString(),
                                      object.value(QStringLiteral("answer")).toString()});
        }
        connect(&m_server, &QTcpServer::newConnection, this, &FakeServer::acceptConnections);
    }

    bool listen() { return m_server.listen(QHostAddress(m_options.host), m_options.port); }

private:
    void acceptConnections()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                if (const auto held = m_held.find(socket); held != m_held.end()) {
                    const StreamedReply *stream = socket->findChild<StreamedReply *>();
                    record(QJsonObject{{QStringLiteral("event"), QStringLiteral("abandoned")},
                                       {QStringLiteral("path"), held.value()},
                                       {QStringLiteral("bytesSent"), stream ? stream->bytesSent() : 0}});
                    m_held.erase(held);
                }
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    }

    void readFrom(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        while (const std::optional<HttpRequest> request = takeHttpRequest(buffer))
            handle(socket, *request);
    }

    void handle(QTcpSocket *socket, const HttpRequest &request)
    {
        std::printf("%s %s\n", request.method.constData(), request.path.constData());
        std::fflush(stdout);
        QJsonObject headers;
        for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
            headers.insert(QString::fromLatin1(it.key()), QString::fromLatin1(it.value()));
        QJsonObject entry{{QStringLiteral("event"), QStringLiteral("request")},
                          {QStringLiteral("method"), QString::fromLatin1(request.method)},
                          {QStringLiteral("path"), QString::fromLatin1(request.path)},
                          {QStringLiteral("headers"), headers}};
        const QJsonDocument body = QJsonDocument::fromJson(request.body);
        entry.insert(QStringLiteral("body"), body.isObject() ? QJsonValue(body.object())
                                                             : QJsonValue(QString::fromUtf8(request.body)));
        record(entry);

        if (request.method == "GET" && request.path == "/health") {
            const bool ready =
                m_behaviour != QLatin1String("never-ready") && m_sinceStart.elapsed() >= m_readyDelayMs;
            respond(socket, ready ? 200 : 503, ready ? "OK" : "Service Unavailable",
                    ready ? R"({"status":"ok"})" : R"({"status":"loading"})");
            return;
        }
        if (request.method == "POST" && request.path == "/v1/chat/completions") {
            if (m_behaviour == QLatin1String("hang") ||
                (!m_holdMarker.isEmpty() && messageTexts(body).contains(m_holdMarker))) {
                m_held.insert(socket, QString::fromLatin1(request.path));
                return;
            }
            if (m_behaviour == QLatin1String("endless") || m_behaviour == QLatin1String("huge")) {
                m_held.insert(socket, QString::fromLatin1(request.path));
                new StreamedReply(
                    socket, {m_behaviour == QLatin1String("huge") ? m_bodyBytes : StreamedBody::unending,
                             m_bytesPerSecond});
                return;
            }
            if (m_behaviour == QLatin1String("stall")) {
                m_held.insert(socket, QString::fromLatin1(request.path));
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                              "Content-Length: 1000\r\nConnection: keep-alive\r\n\r\n{\"choices\":");
                return;
            }
            if (m_behaviour == QLatin1String("http500")) {
                respond(socket, 500, "Internal Server Error", R"({"error":"model failed"})");
                return;
            }
            const QString finish =
                m_behaviour == QLatin1String("length") ? QStringLiteral("length") : QStringLiteral("stop");
            respond(socket, 200, "OK", completionBody(answerFor(body), finish, m_options.model));
            return;
        }
        respond(socket, 404, "Not Found", R"({"error":"not found"})");
    }

    QString answerFor(const QJsonDocument &body) const
    {
        const QString texts = messageTexts(body);
        for (const auto &[marker, answer] : m_answersByMarker)
            if (!marker.isEmpty() && texts.contains(marker))
                return answer;
        return m_answer;
    }

    Options m_options;
    QTcpServer m_server;
    QList<std::pair<QString, QString>> m_answersByMarker;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    // Connections whose request is held, with the request's path.
    QHash<QTcpSocket *, QString> m_held;
    QString m_holdMarker;
    QElapsedTimer m_sinceStart;
    QString m_behaviour;
    QString m_answer;
    qint64 m_readyDelayMs = 0;
    qint64 m_bytesPerSecond = 0;
    qint64 m_bodyBytes = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);

    Options options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &name = arguments[i];
        const QString value = arguments.value(i + 1);
        if (name == QLatin1String("--help")) {
            std::printf("usage: fake_inference_server --host H --port P --model M\n");
            return 0;
        }
        if (name == QLatin1String("--host")) {
            options.host = value;
        } else if (name == QLatin1String("--port")) {
            options.port = value.toUShort();
        } else if (name == QLatin1String("--model")) {
            options.model = value;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(name));
            return 2;
        }
        ++i;
    }
    record(QJsonObject{{QStringLiteral("event"), QStringLiteral("start")},
                       {QStringLiteral("arguments"), QJsonArray::fromStringList(arguments)},
                       {QStringLiteral("pid"), QCoreApplication::applicationPid()}});
    if (options.host.isEmpty() || options.port == 0 || options.model.isEmpty()) {
        std::fprintf(stderr, "usage: fake_inference_server --host H --port P --model M\n");
        return 2;
    }
    if (qgetenv("FAKE_INFERENCE_BEHAVIOUR") == "exit-at-start") {
        std::fprintf(stderr, "fake inference server refuses to start\n");
        return 3;
    }

    FakeServer server(options);
    if (!server.listen()) {
        std::fprintf(stderr, "cannot listen on %s:%u\n", qPrintable(options.host), options.port);
        return 4;
    }
    std::fprintf(stderr, "fake inference server listening on %s:%u model=%s\n", qPrintable(options.host),
                 options.port, qPrintable(options.model));
    std::fflush(stderr);
    return app.exec();
}
