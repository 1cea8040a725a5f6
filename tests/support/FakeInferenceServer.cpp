/*
 * Passes a test's options to the fake server through this process's environment, which child
 * processes inherit, and reads back what the servers recorded. The constructor chooses a record
 * path, then saves and replaces the variables; the destructor puts the saved values back. Queries
 * reread the record file on each call and filter its JSON lines by "event", so a later call can
 * return more.
 */
#include "FakeInferenceServer.h"

#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace DossioTest {

namespace {
void setOrUnset(const char *name, const std::optional<QByteArray> &value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}
} // namespace

FakeInferenceServer::FakeInferenceServer(const Options &options)
{
    // The random UUID gives each instance its own file, so records of two instances do not mix.
    m_recordPath = QDir(testRootPath())
                       .filePath(QStringLiteral("fake-inference-%1.jsonl")
                                     .arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    std::optional<QByteArray> answers;
    // With no marker answers the variable is unset rather than set to an empty JSON list.
    if (!options.answersByMarker.isEmpty()) {
        QJsonArray list;
        for (const auto &[marker, answer] : options.answersByMarker)
            list.append(QJsonObject{{QStringLiteral("marker"), marker}, {QStringLiteral("answer"), answer}});
        answers = QJsonDocument(list).toJson(QJsonDocument::Compact);
    }
    const std::pair<const char *, std::optional<QByteArray>> values[] = {
        {"DOSSIO_MLX_SERVER_COMMAND", executablePath().toLocal8Bit()},
        {"FAKE_INFERENCE_RECORD", m_recordPath.toLocal8Bit()},
        {"FAKE_INFERENCE_BEHAVIOUR", options.behaviour.toUtf8()},
        {"FAKE_INFERENCE_ANSWER",
         options.answer ? std::optional<QByteArray>(options.answer->toUtf8()) : std::nullopt},
        {"FAKE_INFERENCE_ANSWERS", answers},
        {"FAKE_INFERENCE_READY_DELAY_MS", QByteArray::number(options.readyDelayMs)},
        {"FAKE_INFERENCE_HOLD_MARKER", options.holdMarker.toUtf8()},
        {"FAKE_INFERENCE_BYTES_PER_SECOND", QByteArray::number(options.bytesPerSecond)},
        {"FAKE_INFERENCE_BODY_BYTES", options.bodyBytes > 0
                                          ? std::optional<QByteArray>(QByteArray::number(options.bodyBytes))
                                          : std::nullopt},
    };
    for (const auto &[name, value] : values) {
        // Saved before it is overwritten; a variable that is set but empty is kept apart from an
        // absent one, so both come back as they were.
        m_saved.append({name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                              : std::nullopt});
        setOrUnset(name, value);
    }
}

FakeInferenceServer::~FakeInferenceServer()
{
    // Each instance restores what it found at its start, so overlapping instances must be
    // destroyed in reverse order of creation.
    for (const auto &[name, value] : m_saved)
        setOrUnset(name.constData(), value);
}

QString FakeInferenceServer::executablePath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("fake_inference_server"));
}

QList<QJsonObject> FakeInferenceServer::records() const
{
    QList<QJsonObject> result;
    QFile file(m_recordPath);
    // A file that cannot be opened, for example because nothing has made it yet, counts as no
    // records.
    if (!file.open(QIODevice::ReadOnly))
        return result;
    // The piece after a final newline is empty and skipped. A line that does not parse becomes an
    // empty object, which the event filters drop.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            result.append(QJsonDocument::fromJson(line).object());
    return result;
}

QList<QJsonObject> FakeInferenceServer::starts() const
{
    QList<QJsonObject> result;
    for (const QJsonObject &record : records())
        if (record.value(QStringLiteral("event")).toString() == QLatin1String("start"))
            result.append(record);
    return result;
}

bool FakeInferenceServer::hasEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The state letter follows the process name in parentheses, which may itself hold spaces or
    // ')', hence the last ')': in "42 (a b) Z 1" skipping two characters lands on Z, a zombie.
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

QList<QJsonObject> FakeInferenceServer::requests(const QString &path) const
{
    QList<QJsonObject> result;
    for (const QJsonObject &record : records())
        if (record.value(QStringLiteral("event")).toString() == QLatin1String("request") &&
            record.value(QStringLiteral("path")).toString() == path)
            result.append(record);
    return result;
}

QList<QJsonObject> FakeInferenceServer::abandonedRequests() const
{
    QList<QJsonObject> result;
    for (const QJsonObject &record : records())
        if (record.value(QStringLiteral("event")).toString() == QLatin1String("abandoned"))
            result.append(record);
    return result;
}

} // namespace DossioTest
