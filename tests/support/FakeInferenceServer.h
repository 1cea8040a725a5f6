#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace DossioTest {

// The fake local inference server (tests/tools/fake_inference_server.cpp), built next to the
// test executables. While an instance lives, the model server command setting points at it, and
// the server's behaviour and answer are the ones given; the previous environment comes back at the
// end. Servers started while it lives record what they receive into a file of its own.
class FakeInferenceServer final
{
public:
    struct Options
    {
        // "", "exit-at-start", "never-ready", "http500", "hang", "length", "endless" (a chunked
        // body without end), "huge" (a body of bodyBytes, its length announced) or "stall" (the
        // head and a few bytes, then silence on an open connection).
        QString behaviour;
        // The assistant's message content; absent gives the fake's own JSON answer.
        std::optional<QString> answer;
        // Answers by marker: a request whose message texts contain a marker gets its answer (the
        // first marker found wins); any other request gets `answer`.
        QList<std::pair<QString, QString>> answersByMarker;
        // A request whose message texts contain this text never gets an answer.
        QString holdMarker;
        int readyDelayMs = 0;
        // How fast "endless" and "huge" send; 0: as fast as the client reads.
        qint64 bytesPerSecond = 0;
        // The body size of "huge"; 0: 200 MB.
        qint64 bodyBytes = 0;
    };

    explicit FakeInferenceServer(const Options &options);
    FakeInferenceServer()
        : FakeInferenceServer(Options{})
    {}
    ~FakeInferenceServer();
    FakeInferenceServer(const FakeInferenceServer &) = delete;
    FakeInferenceServer &operator=(const FakeInferenceServer &) = delete;

    static QString executablePath();

    QString recordPath() const { return m_recordPath; }
    // Every recorded line, in order.
    QList<QJsonObject> records() const;
    // The "start" records: one per process started.
    QList<QJsonObject> starts() const;
    // The recorded requests to one path, e.g. "/v1/chat/completions".
    QList<QJsonObject> requests(const QString &path) const;
    // The held or streaming requests (see behaviour and holdMarker) whose client closed the
    // connection, each with the "bytesSent" of its body.
    QList<QJsonObject> abandonedRequests() const;

    // Whether the process with this id (the "pid" of a start record) has ended; one that ended but
    // was not yet reaped by its parent counts as ended.
    static bool hasEnded(qint64 pid);

private:
    QString m_recordPath;
    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

} // namespace DossioTest
