// dossio-reader-memory [--preview] FILE...: reads each file in a fresh document reader process
// (with --preview, as the previews' reader does: the window's picture only), without the memory
// limit, and prints one JSON line per file: the outcome, the process's peak address space
// (VmPeak, what the memory limit bounds) and peak resident size (VmHWM), and its address space when
// idle afterwards (VmSize). A first line gives the same for a reader that has read nothing.
// The reader's limits are otherwise the application's.

#include "Extraction/DocumentReaderPool.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstring>

namespace {

// The kB figures of /proc/PID/status, in MB.
QJsonObject memoryOf(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    QJsonObject result;
    if (!status.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray &line : status.readAll().split('\n')) {
        for (const char *key : {"VmPeak", "VmHWM", "VmSize"}) {
            if (line.startsWith(QByteArray(key) + ':')) {
                const QByteArray kilobytes =
                    line.mid(qsizetype(qstrlen(key)) + 1).trimmed().split(' ').value(0);
                result.insert(QLatin1String(key), qRound(kilobytes.toDouble() / 1024));
            }
        }
    }
    return result;
}

void print(const QJsonObject &object)
{
    std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (qEnvironmentVariableIsEmpty("DOSSIO_DOCUMENT_READER"))
        qputenv("DOSSIO_DOCUMENT_READER", DOSSIO_DOCUMENT_READER_PATH);
    const bool preview = argc > 1 && std::strcmp(argv[1], "--preview") == 0;
    DocumentReaderPool::Settings settings;
    settings.limits.memoryBytes = 0;
    settings.prepareRecognition = !preview;
    DocumentReadOptions options;
    if (preview)
        options.preview = PreviewRequest::picture();
    {
        // An empty path starts a reader and fails at once, before anything is read.
        DocumentReaderPool pool(settings);
        pool.read(QStringLiteral("/nonexistent"), {}, nullptr);
        QJsonObject line = memoryOf(pool.startedProcessIDs().value(0));
        line.insert(QStringLiteral("file"), QStringLiteral("(nothing read)"));
        print(line);
    }
    for (int i = preview ? 2 : 1; i < argc; ++i) {
        DocumentReaderPool pool(settings);
        const QString file = QString::fromLocal8Bit(argv[i]);
        const DocumentReadResult result = pool.read(file, options, nullptr);
        QJsonObject line = memoryOf(pool.startedProcessIDs().value(0));
        line.insert(QStringLiteral("file"), file);
        line.insert(QStringLiteral("outcome"),
                    result.ok() ? QStringLiteral("read") : documentReadFailureMessage(result.failure));
        print(line);
    }
    return 0;
}
