// dossio-download-bench [--size-mib N] [--runs N] [--with-hash]
//
// Serves one file from a loopback HTTP server of its own (sendfile, so the server costs next to
// nothing), downloads it with the model downloader (listing, metadata, streamed transfer, storing
// into the hub cache) and with curl, best of N runs each, and prints the times, this process's peak
// memory and the ratio of our time over curl's. With --with-hash the file is served under its
// SHA-256 ETag, as the hub does for large files, so the download also checks the content hash.

#include "Common/PrivateTemporaryFolder.h"
#include "Models/AppManagedHubDownloader.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Sent as X-Repo-Commit on each file answer, HEAD and GET alike, so that repeated requests name
// one and the same revision.
constexpr const char *commit = "0123456789abcdef0123456789abcdef01234567";

// A minimal one-request-per-connection server for the listing, HEAD and (ranged) GET of one file.
class SendfileServer
{
public:
    SendfileServer(QString path, qint64 size, QByteArray etag)
        : m_path(std::move(path))
        , m_size(size)
        , m_etag(std::move(etag))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The zeroed address leaves the port at 0, so the kernel picks a free one. getsockname
        // below writes the chosen port back into the same struct, and port() hands it out in host
        // byte order.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last, because run() uses the listening socket as soon as the thread exists.
        m_thread = std::thread([this] { run(); });
    }

    ~SendfileServer()
    {
        // The order matters: the flag is set before shutdown wakes a blocked accept, so that run()
        // finds it set after the failed accept and leaves its loop. The join comes last and waits
        // for a transfer still being served, since the thread uses the members until then.
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }

    quint16 port() const { return m_port; }

private:
    void run()
    {
        while (!m_stop) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                continue;
            // Connections are served one after another on this thread; a further one waits in the
            // listen backlog. Closing the socket afterwards matches the "Connection: close" in
            // each response.
            serve(client);
            ::close(client);
        }
    }

    void serve(int client)
    {
        std::string request;
        char buffer[4096];
        // A request may arrive in several pieces, so they are collected until the blank line that
        // ends the headers. HEAD and GET carry no body, so nothing after it is needed. A client
        // that closes early gets no answer.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t read = ::recv(client, buffer, sizeof buffer, 0);
            if (read <= 0)
                return;
            request.append(buffer, size_t(read));
        }
        const bool head = request.rfind("HEAD ", 0) == 0;
        std::string response;
        // The leading space ties the match to the start of the request target. Any other path is
        // answered with the one file, which is why curl's resolve URL needs no case of its own.
        if (request.find(" /api/models/") != std::string::npos) {
            const std::string body =
                R"([{"type":"file","path":"model.safetensors","size":)" + std::to_string(m_size) + "}]";
            response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            send(client, response);
            return;
        }
        qint64 start = 0;
        const size_t range = request.find("\r\nRange: bytes=");
        // 15 is the length of the searched text, line break included, so parsing starts at the
        // first digit and stops at the dash: "bytes=1048576-" gives 1048576.
        if (range != std::string::npos)
            start = std::stoll(request.substr(range + 15));
        // A start of 0 is answered as a whole file with 200. With a size of 1073741824 and a start
        // of 1048576, the answer is 206 with Content-Length 1072693248 and Content-Range "bytes
        // 1048576-1073741823/1073741824".
        response = std::string(start > 0 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n") +
                   "ETag: \"" + m_etag.toStdString() + "\"\r\nX-Repo-Commit: " + commit +
                   "\r\nContent-Length: " + std::to_string(m_size - start) + "\r\n";
        if (start > 0)
            response += "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(m_size - 1) +
                        "/" + std::to_string(m_size) + "\r\n";
        response += "Connection: close\r\n\r\n";
        send(client, response);
        // HEAD gets the same headers as GET, including the length, but no body.
        if (head)
            return;
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        off_t offset = start;
        while (offset < m_size) {
            // sendfile advances offset by what it sent, so a partial send continues where it
            // stopped. The data does not pass through a buffer of this process, which matters
            // because the server shares the process whose peak memory is reported.
            const ssize_t sent = ::sendfile(client, file.handle(), &offset, size_t(m_size - offset));
            if (sent <= 0)
                return;
        }
    }

    static void send(int client, const std::string &data)
    {
        size_t done = 0;
        while (done < data.size()) {
            // MSG_NOSIGNAL turns a connection closed by the client into an error return instead of
            // a SIGPIPE, which would end the process by default.
            const ssize_t sent = ::send(client, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            done += size_t(sent);
        }
    }

    QString m_path;
    qint64 m_size;
    QByteArray m_etag;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic_bool m_stop{false};
    std::thread m_thread;
};

// Reads the kernel's high-water mark of resident memory, which covers the whole process since its
// start, server thread included. curl runs as a child process and is not counted. Returns -1 if
// the value cannot be read.
qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Returns the ETag to serve: the SHA-256 in hex when hash is set, otherwise a fixed 40-character
// value not derived from the content. Empty if the file cannot be opened.
QByteArray writeTestFile(const QString &path, qint64 size, bool hash)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QCryptographicHash sha(QCryptographicHash::Sha256);
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (qint64 written = 0; written < size; written += chunk.size()) {
        // Each byte depends only on its position in the file: bits 24 to 31 of the position times
        // the constant. Position 1 gives 0x9E, position 2 gives 0x3C.
        for (qsizetype i = 0; i < chunk.size(); ++i)
            chunk[i] = char((written + i) * 2654435761u >> 24);
        file.write(chunk.constData(), std::min<qint64>(chunk.size(), size - written));
        if (hash)
            sha.addData(QByteArrayView(chunk.constData(), std::min<qint64>(chunk.size(), size - written)));
    }
    return hash ? sha.result().toHex() : QByteArray("b5c7d2e3f4a5968778695a4b3c2d1e0f12345678");
}

double runOurs(const QUrl &hub, const QString &cacheRoot)
{
    // Starting with an empty cache makes each run transfer the whole file instead of finding it
    // from the run before.
    QDir(cacheRoot).removeRecursively();
    QNetworkAccessManager network;
    AppManagedHubDownloader downloader(HubClient(hub, &network), HubCache(cacheRoot), false);
    std::optional<HubResult<QString>> result;
    // The callback writes to these locals by reference; exec() below keeps them alive until it has
    // stored the outcome and quit the loop. Only then may result be dereferenced.
    QObject context;
    QElapsedTimer timer;
    timer.start();
    downloader.downloadRepository({QStringLiteral("bench"), QStringLiteral("model")}, QStringLiteral("main"),
                                  {}, {}, &context, [&](HubResult<QString> outcome) {
                                      result = std::move(outcome);
                                      QCoreApplication::quit();
                                  });
    QCoreApplication::exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (const auto *failure = std::get_if<ModelRuntimeFailure>(&*result)) {
        std::fprintf(stderr, "download failed: %s\n", qUtf8Printable(failure->localizedDescription()));
        return -1;
    }
    return seconds;
}

// Returns the seconds taken, including the start of the curl process, or -1 if curl could not be
// started or exited with an error. This thread blocks meanwhile, while the server answers from its
// own.
double runCurl(quint16 port, const QString &output)
{
    QFile::remove(output);
    QElapsedTimer timer;
    timer.start();
    const int code = QProcess::execute(
        QStringLiteral("curl"),
        {QStringLiteral("-sS"), QStringLiteral("-o"), output,
         QStringLiteral("http://127.0.0.1:%1/bench/model/resolve/main/model.safetensors").arg(port)});
    const double seconds = timer.nsecsElapsed() / 1e9;
    QFile::remove(output);
    return code == 0 ? seconds : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    qint64 sizeMiB = 1024;
    int runs = 3;
    const bool withHash = arguments.contains(QStringLiteral("--with-hash"));
    // indexOf gives -1 for an absent option, and index 0 is the program name. An option without a
    // value after it keeps the default.
    if (const qsizetype i = arguments.indexOf(QStringLiteral("--size-mib"));
        i > 0 && i + 1 < arguments.size())
        sizeMiB = arguments.at(i + 1).toLongLong();
    if (const qsizetype i = arguments.indexOf(QStringLiteral("--runs")); i > 0 && i + 1 < arguments.size())
        runs = std::max(1, arguments.at(i + 1).toInt());

    const PrivateTemporaryFolderResult folder = privateTemporarySubfolder(QStringLiteral("download-bench"));
    if (!folder.ok()) {
        std::fprintf(stderr, "no private temporary folder: %s\n", qUtf8Printable(folder.errorDescription()));
        return 1;
    }
    const QString served = *folder.path + QStringLiteral("/served.bin");
    const qint64 size = sizeMiB * 1024 * 1024;
    const QByteArray etag = writeTestFile(served, size, withHash);
    // Created after the file is written, since the ETag comes from its content.
    SendfileServer server(served, size, etag);
    const QUrl hub(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    std::printf("file: %lld MiB served from 127.0.0.1:%u%s\n", static_cast<long long>(sizeMiB), server.port(),
                withHash ? " with its SHA-256 as ETag (content hash checked)" : "");

    const qint64 baselineKiB = peakResidentKiB();
    QList<double> oursTimes;
    QList<double> curlTimes;
    for (int run = 0; run < runs; ++run) {
        // Each transfer starts with no dirty pages left by the one before, and the order alternates,
        // so disk write-back does not favour either client.
        double curl = 0;
        double ours = 0;
        for (int turn = 0; turn < 2; ++turn) {
            ::sync();
            // Run 0 has curl first, run 1 has ours first, and so on: in run 1, turn 0 compares
            // true with false and takes the else branch.
            if ((turn == 0) == (run % 2 == 0))
                curl = runCurl(server.port(), *folder.path + QStringLiteral("/curl.bin"));
            else
                ours = runOurs(hub, *folder.path + QStringLiteral("/cache"));
        }
        if (curl < 0 || ours < 0)
            return 1;
        std::printf("run %d: curl %.3f s, dossio %.3f s\n", run + 1, curl, ours);
        curlTimes.append(curl);
        oursTimes.append(ours);
    }
    QDir(*folder.path + QStringLiteral("/cache")).removeRecursively();
    // The server opens the file anew for each GET, so it has to stay until the last run is over.
    QFile::remove(served);
    const double mib = double(sizeMiB);
    std::sort(curlTimes.begin(), curlTimes.end());
    std::sort(oursTimes.begin(), oursTimes.end());
    // Relies on the sorting above: 3 runs take index 1, the middle one; 4 runs take index 2, the
    // slower of the two middle ones. The first element is the best time.
    const double curlMedian = curlTimes.at(curlTimes.size() / 2);
    const double oursMedian = oursTimes.at(oursTimes.size() / 2);
    std::printf("curl: median %.3f s (%.0f MiB/s), best %.3f s\n", curlMedian, mib / curlMedian,
                curlTimes.first());
    std::printf("dossio: median %.3f s (%.0f MiB/s), best %.3f s\n", oursMedian, mib / oursMedian,
                oursTimes.first());
    std::printf("peak memory: %.1f MiB resident (%.1f MiB before the first transfer)\n",
                peakResidentKiB() / 1024.0, baselineKiB / 1024.0);
    // Below 1 means our download was faster: medians of 2.0 s against curl's 2.5 s give 0.80.
    std::printf("ratio (dossio time / curl time, medians of %d runs): %.2f (best of each: %.2f; goal: at "
                "most 1.0)\n",
                runs, oursMedian / curlMedian, oursTimes.first() / curlTimes.first());
    return 0;
}
