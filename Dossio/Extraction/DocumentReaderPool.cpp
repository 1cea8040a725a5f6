#include "Extraction/DocumentReaderPool.h"

#include "Common/Logging.h"
#include "Common/MessageFraming.h"
#include "Extraction/DocumentReaderProtocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting read looks at the cancellation flag and the worker's resident size.
constexpr std::chrono::milliseconds watchInterval{20};

// What the worker's libraries need of the environment, and a sanitized build's options (leak checks
// follow the application's); everything else (tokens, proxies, the session's addresses) stays behind.
const char *const passedEnvironment[] = {
    "LANG",           "LC_ALL",          "LC_CTYPE",      "TESSDATA_PREFIX",
    "QT_PLUGIN_PATH", "LD_LIBRARY_PATH", "UBSAN_OPTIONS", "LSAN_OPTIONS"};

std::vector<std::string> workerEnvironment()
{
    std::vector<std::string> environment;
    for (const char *name : passedEnvironment)
        if (const char *value = std::getenv(name))
            environment.push_back(std::string(name) + '=' + value);
    // One thread per engine (see TesseractTextRecognizer), whatever the machine. Under AddressSanitizer a
    // failed allocation must come back as a failure, not as a report.
    environment.emplace_back("OMP_THREAD_LIMIT=1");
    environment.emplace_back("OMP_NUM_THREADS=1");
    // Fewer page faults, each of which costs tens of microseconds on a virtual machine (loading the
    // engine touches some 25 MB, every page some 20 MB of image buffers): the heap asks for
    // transparent huge pages where the system gives them on request, and the allocator starts at
    // the thresholds it otherwise reaches only by adapting (blocks under 32 MB from the heap, up to
    // 64 MB of freed heap kept at its top), so a worker's next page reuses the memory of the last
    // one instead of faulting it in again. Larger blocks are still given back when freed.
    environment.emplace_back("GLIBC_TUNABLES=glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=33554432:"
                             "glibc.malloc.trim_threshold=67108864");
    std::string asan = "ASAN_OPTIONS=";
    if (const char *value = std::getenv("ASAN_OPTIONS"))
        asan += std::string(value) + ':';
    asan += "allocator_may_return_null=1";
    environment.push_back(asan);
    return environment;
}

std::optional<quint64> residentBytes(pid_t pid)
{
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/statm";
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[128];
    const ssize_t count = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (count <= 0)
        return std::nullopt;
    buffer[count] = '\0';
    unsigned long long sizePages = 0;
    unsigned long long residentPages = 0;
    if (std::sscanf(buffer, "%llu %llu", &sizePages, &residentPages) != 2)
        return std::nullopt;
    return quint64(residentPages) * quint64(::sysconf(_SC_PAGESIZE));
}

} // namespace

class DocumentReaderPool::Worker
{
public:
    struct Started
    {
        std::unique_ptr<Worker> worker;
        // The system's reason when there is no worker.
        QString failure;
    };

    static Started start(const QString &executable, bool prepareRecognition)
    {
        int sockets[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
            return {nullptr, QString::fromLocal8Bit(std::strerror(errno))};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The socket becomes standard input; output goes nowhere; nothing else is inherited.
        posix_spawn_file_actions_adddup2(&actions, sockets[1], 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t signalSet;
        sigemptyset(&signalSet);
        posix_spawnattr_setsigmask(&attributes, &signalSet);
        sigfillset(&signalSet);
        posix_spawnattr_setsigdefault(&attributes, &signalSet);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        const QByteArray program = QFile::encodeName(executable);
        const QByteArray parent = QByteArray::number(qint64(::getpid()));
        char *arguments[] = {const_cast<char *>(program.constData()), const_cast<char *>("--parent"),
                             const_cast<char *>(parent.constData()),
                             prepareRecognition ? const_cast<char *>("--prepare-recognition") : nullptr,
                             nullptr};
        std::vector<std::string> environment = workerEnvironment();
        std::vector<char *> environmentPointers;
        for (std::string &entry : environment)
            environmentPointers.push_back(entry.data());
        environmentPointers.push_back(nullptr);

        pid_t pid = -1;
        const int error = ::posix_spawn(&pid, program.constData(), &actions, &attributes, arguments,
                                        environmentPointers.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(sockets[1]);
        if (error != 0) {
            ::close(sockets[0]);
            qCCritical(modelExtractionLogger(), "Could not start the document reader %s: %s",
                       qUtf8Printable(executable), std::strerror(error));
            return {nullptr, QString::fromLocal8Bit(std::strerror(error))};
        }
        return {std::unique_ptr<Worker>(new Worker(pid, sockets[0])), {}};
    }

    ~Worker()
    {
        ::close(m_socket);
        if (!m_reaped) {
            ::kill(m_pid, SIGKILL);
            reap(0);
        }
    }

    pid_t pid() const { return m_pid; }
    int socket() const { return m_socket; }

    // One document: the request out, the answer back, within the limits. A worker that fails in any
    // way is dead afterwards (alive() false).
    DocumentReadResult exchange(const DocumentReaderProtocol::Request &request, const Limits &limits,
                                const std::atomic_bool *cancelled)
    {
        const QByteArray message = MessageFraming::framed(DocumentReaderProtocol::encodeRequest(request));
        const Clock::time_point deadline = Clock::now() + limits.wallTime;
        if (!sendAll(message))
            return fail(DocumentReadFailure::couldNotBeRead);
        QByteArray received;
        std::optional<quint32> expected;
        for (;;) {
            if (cancelled && cancelled->load())
                return fail(DocumentReadFailure::canceled);
            const Clock::time_point now = Clock::now();
            if (now >= deadline)
                return fail(DocumentReadFailure::tookTooLong);
            if (limits.memoryBytes > 0) {
                if (const auto resident = residentBytes(m_pid); resident && *resident > limits.memoryBytes)
                    return fail(DocumentReadFailure::needsTooMuchMemory);
            }
            const auto wait = std::min<Clock::duration>(watchInterval, deadline - now);
            pollfd descriptor{m_socket, POLLIN, 0};
            const int ready =
                ::poll(&descriptor, 1, int(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
            if (ready < 0 && errno != EINTR)
                return fail(DocumentReadFailure::couldNotBeRead);
            if (ready <= 0)
                continue;
            char buffer[64 * 1024];
            const ssize_t count = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
            if (count < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (count <= 0)
                return fail(failureOfEndedWorker());
            received.append(buffer, count);
            if (!expected && received.size() >= MessageFraming::prefixSize) {
                expected = MessageFraming::announcedLength(received.constData());
                if (*expected > DocumentReaderProtocol::maximumFrameSize)
                    return fail(DocumentReadFailure::couldNotBeRead);
                received.remove(0, MessageFraming::prefixSize);
                received.reserve(*expected);
            }
            if (expected && quint64(received.size()) > *expected)
                return fail(DocumentReadFailure::couldNotBeRead);
            if (expected && quint64(received.size()) == *expected) {
                std::optional<DocumentReadResult> result = DocumentReaderProtocol::decodeResult(received);
                if (!result)
                    return fail(DocumentReadFailure::couldNotBeRead);
                return *result;
            }
        }
    }

    bool alive() const { return !m_reaped && !m_failed; }
    // False once the process has ended on its own (it is reaped then).
    bool stillRunning() { return !m_reaped && !reap(WNOHANG); }
    // For a worker between documents: its socket hung up, as when the process ended, or holds bytes
    // no request asked for. Either way it answers no request; destroying it reaps it.
    bool unfitWhileIdle() const
    {
        pollfd descriptor{m_socket, POLLIN, 0};
        return ::poll(&descriptor, 1, 0) > 0;
    }

private:
    Worker(pid_t pid, int socket)
        : m_pid(pid)
        , m_socket(socket)
    {}

    bool sendAll(const QByteArray &bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t count =
                ::send(m_socket, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return false;
            sent += count;
        }
        return true;
    }

    DocumentReadResult fail(DocumentReadFailure failure)
    {
        m_failed = true;
        if (!m_reaped) {
            ::kill(m_pid, SIGKILL);
            reap(0);
        }
        return DocumentReadResult::failed(failure);
    }

    // The worker closed its end: it ended, or is ending. Why decides the message.
    DocumentReadFailure failureOfEndedWorker()
    {
        // It may still be on its way out; a worker that closed its socket and lives on is killed.
        for (int attempt = 0; attempt < 50 && !m_reaped; ++attempt) {
            if (reap(WNOHANG))
                break;
            ::usleep(2000);
        }
        if (!m_reaped) {
            ::kill(m_pid, SIGKILL);
            reap(0);
        }
        if (WIFEXITED(m_status) && WEXITSTATUS(m_status) == outOfMemoryExitCode)
            return DocumentReadFailure::needsTooMuchMemory;
        if (WIFEXITED(m_status) && WEXITSTATUS(m_status) == phaseTooLongExitCode)
            return DocumentReadFailure::tookTooLong;
        if (WIFSIGNALED(m_status) && WTERMSIG(m_status) == SIGXCPU)
            return DocumentReadFailure::tookTooLong;
        return DocumentReadFailure::couldNotBeRead;
    }

    bool reap(int options)
    {
        for (;;) {
            const pid_t result = ::waitpid(m_pid, &m_status, options);
            if (result == m_pid) {
                m_reaped = true;
                return true;
            }
            if (result < 0 && errno == EINTR)
                continue;
            if (result < 0) {
                // Reaped by someone else (a SIGCHLD set to be ignored): it is gone all the same.
                m_reaped = true;
                m_status = 0;
                return true;
            }
            return false;
        }
    }

    pid_t m_pid;
    int m_socket;
    int m_status = 0;
    bool m_reaped = false;
    bool m_failed = false;
};

DocumentReaderPool::DocumentReaderPool()
    : DocumentReaderPool(Settings{})
{}

DocumentReaderPool::DocumentReaderPool(Settings settings)
    : m_settings(std::move(settings))
{
    if (m_settings.executable.isEmpty())
        m_settings.executable = defaultExecutable();
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake >= 0)
        m_idleWatch = std::thread([this] { watchIdleWorkers(); });
    else
        qCWarning(modelExtractionLogger(), "Idle document readers are not watched: %s", std::strerror(errno));
}

DocumentReaderPool::~DocumentReaderPool()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    wakeIdleWatch();
    if (m_idleWatch.joinable())
        m_idleWatch.join();
    if (m_wake >= 0)
        ::close(m_wake);
}

void DocumentReaderPool::wakeIdleWatch() const
{
    if (m_wake >= 0)
        ::eventfd_write(m_wake, 1);
}

void DocumentReaderPool::watchIdleWorkers()
{
    std::vector<pollfd> descriptors;
    for (;;) {
        std::vector<std::unique_ptr<Worker>> ended;
        descriptors.assign(1, pollfd{m_wake, POLLIN, 0});
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            for (auto worker = m_idle.begin(); worker != m_idle.end();) {
                if ((*worker)->unfitWhileIdle()) {
                    ended.push_back(std::move(*worker));
                    worker = m_idle.erase(worker);
                } else {
                    descriptors.push_back(pollfd{(*worker)->socket(), POLLIN, 0});
                    ++worker;
                }
            }
        }
        // Reaped outside the lock: one that closed its socket and lingers is killed first.
        ended.clear();
        // A worker taken by a read meanwhile may wake this with its answer; it is no longer idle
        // when the list is looked at again.
        if (::poll(descriptors.data(), nfds_t(descriptors.size()), -1) < 0 && errno != EINTR) {
            qCWarning(modelExtractionLogger(), "Idle document readers are no longer watched: %s",
                      std::strerror(errno));
            return;
        }
        eventfd_t count = 0;
        ::eventfd_read(m_wake, &count);
    }
}

QString DocumentReaderPool::defaultExecutable()
{
    const QByteArray configured = qgetenv("DOSSIO_DOCUMENT_READER");
    if (!configured.isEmpty())
        return QFile::decodeName(configured);
    const QString folder =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir(folder).filePath(QStringLiteral("dossio-document-reader"));
}

QList<pid_t> DocumentReaderPool::startedProcessIDs() const
{
    const std::lock_guard lock(m_mutex);
    return m_started;
}

int DocumentReaderPool::idleWorkerCount() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_idle.size());
}

bool DocumentReaderPool::takeSlot(const std::atomic_bool *cancelled) const
{
    std::unique_lock lock(m_mutex);
    while (m_settings.maximumWorkers > 0 && m_busy >= m_settings.maximumWorkers) {
        if (cancelled && cancelled->load())
            return false;
        m_slotReleased.wait_for(lock, watchInterval);
    }
    ++m_busy;
    return true;
}

void DocumentReaderPool::releaseSlot() const
{
    {
        const std::lock_guard lock(m_mutex);
        --m_busy;
    }
    m_slotReleased.notify_one();
}

std::unique_ptr<DocumentReaderPool::Worker> DocumentReaderPool::takeWorker() const
{
    {
        const std::lock_guard lock(m_mutex);
        while (!m_idle.empty()) {
            std::unique_ptr<Worker> worker = std::move(m_idle.back());
            m_idle.pop_back();
            if (worker->stillRunning())
                return worker;
        }
    }
    return startWorker();
}

void DocumentReaderPool::setStartFailureHandler(StartFailureHandler handler)
{
    const std::lock_guard lock(m_handlerMutex);
    m_startFailureHandler = std::move(handler);
}

std::unique_ptr<DocumentReaderPool::Worker> DocumentReaderPool::startWorker() const
{
    Worker::Started started = Worker::start(m_settings.executable, m_settings.prepareRecognition);
    if (started.worker) {
        const std::lock_guard lock(m_mutex);
        m_started.append(started.worker->pid());
    } else {
        const std::lock_guard lock(m_handlerMutex);
        if (m_startFailureHandler)
            m_startFailureHandler(m_settings.executable, started.failure);
    }
    return std::move(started.worker);
}

void DocumentReaderPool::startWorkers() const
{
    for (;;) {
        {
            const std::lock_guard lock(m_mutex);
            const int idle = int(m_idle.size());
            if (idle >= m_settings.keepWarm ||
                (m_settings.maximumWorkers > 0 && idle + m_busy >= m_settings.maximumWorkers))
                return;
            // A slot while the worker starts, so that reads meanwhile count it within maximumWorkers.
            ++m_busy;
        }
        std::unique_ptr<Worker> worker = startWorker();
        const bool started = worker != nullptr;
        returnWorker(std::move(worker));
        releaseSlot();
        if (!started)
            return;
    }
}

void DocumentReaderPool::returnWorker(std::unique_ptr<Worker> worker) const
{
    if (!worker || !worker->alive())
        return;
    {
        const std::lock_guard lock(m_mutex);
        // Beyond keepWarm it is killed as it goes out of scope.
        if (int(m_idle.size()) >= m_settings.keepWarm)
            return;
        m_idle.push_back(std::move(worker));
    }
    wakeIdleWatch();
}

DocumentReadResult DocumentReaderPool::read(const QString &filePath, const DocumentReadOptions &options,
                                            const std::atomic_bool *cancelled) const
{
    if (cancelled && cancelled->load())
        return DocumentReadResult::failed(DocumentReadFailure::canceled);
    if (!takeSlot(cancelled))
        return DocumentReadResult::failed(DocumentReadFailure::canceled);
    // After the worker has gone back to the idle ones (or ended), so that a read waiting for the
    // slot takes it instead of starting another.
    const auto slot = qScopeGuard([this] { releaseSlot(); });
    std::unique_ptr<Worker> worker = takeWorker();
    if (!worker)
        return DocumentReadResult::failed(DocumentReadFailure::couldNotBeRead);
    DocumentReaderProtocol::Request request;
    request.filePath = filePath;
    request.options = options;
    request.cpuSeconds = m_settings.limits.cpuSeconds;
    request.addressSpaceBytes = m_settings.limits.memoryBytes;
    request.phaseBudgets = m_settings.limits.phaseTime;
    DocumentReadResult result = worker->exchange(request, m_settings.limits, cancelled);
    returnWorker(std::move(worker));
    return result;
}
