// dossio-document-reader: reads documents for the application in a process of its own (see
// DocumentReaderPool). Standard input is a socket to the application: a request frame in, an answer
// frame out, until the application closes it. Before each document the process limits its own CPU
// time and address space, and it bounds each phase of the reading with a CPU-time budget of its
// own; it ends with its parent.

#include "Common/MessageFraming.h"
#include "Extraction/DocumentReaderPool.h"
#include "Extraction/DocumentReaderProtocol.h"
#include "Extraction/DocumentReading.h"
#include "Extraction/TesseractTextRecognizer.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define DOSSIO_READER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DOSSIO_READER_SANITIZED 1
#endif
#endif

namespace {

constexpr int channel = 0;

// The address-space limit of the current document, read by the fatal-signal handler.
volatile sig_atomic_t addressSpaceLimitMegabytes = 0;

// The reader's own footprint, the same on every machine: the address-space limit counts every
// reservation, and glibc reserves 64 MB of address space per malloc arena (up to eight per core,
// one per thread that allocates), and 8 MB per thread stack. One arena, two pooled threads (Qt
// scales and converts large images with its global pool) and small stacks keep an idle reader
// that has read documents near its start size, whatever the core count.
constexpr int pooledThreads = 2;
constexpr size_t threadStackBytes = 2 * 1024 * 1024;

void capOwnFootprint()
{
    ::mallopt(M_ARENA_MAX, 1);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
        pthread_attr_setstacksize(&attributes, threadStackBytes);
        pthread_setattr_default_np(&attributes);
        pthread_attr_destroy(&attributes);
    }
}

[[noreturn]] void outOfMemory()
{
    _exit(DocumentReaderPool::outOfMemoryExitCode);
}

void budgetRanOut(int)
{
    _exit(DocumentReaderPool::phaseTooLongExitCode);
}

// Each phase of reading within a CPU-time budget of its own: PDFium, the image decoders and
// Tesseract cannot be interrupted, and a hostile file keeps one of them busy for minutes, so a
// timer on the process's CPU clock ends the process when the phase outlasts its budget. The pool
// then reports the document as taking too long, whichever phase it was (a PDF whose opening outlasts
// its budget may be a valid one, only too large), and starts a new reader. CPU time, not wall time,
// so that a busy machine does not fail good documents.
class PhaseBudget final : public DocumentPhaseWatch
{
public:
    PhaseBudget()
    {
        struct sigaction action = {};
        action.sa_handler = budgetRanOut;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGALRM, &action, nullptr);
        sigevent event = {};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGALRM;
        m_armed = ::timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &m_timer) == 0;
    }

    void setBudgets(const DocumentPhaseBudgets &budgets) { m_budgets = budgets; }

    void phaseStarted(DocumentReadPhase phase) const override
    {
        const auto milliseconds = m_budgets.of(phase).count();
        if (!m_armed || milliseconds <= 0)
            return;
        itimerspec value = {};
        value.it_value.tv_sec = time_t(milliseconds / 1000);
        value.it_value.tv_nsec = long(milliseconds % 1000) * 1'000'000;
        ::timer_settime(m_timer, 0, &value, nullptr);
    }

    void phaseEnded(DocumentReadPhase) const override
    {
        if (m_armed) {
            const itimerspec off = {};
            ::timer_settime(m_timer, 0, &off, nullptr);
        }
    }

private:
    timer_t m_timer = {};
    bool m_armed = false;
    DocumentPhaseBudgets m_budgets;
};

// Parsers that cannot get memory often crash instead of failing cleanly. A crash with the address
// space nearly used up (or so full that a modest mapping fails) is reported as lack of memory.
// Only system calls here: this runs in a signal handler.
void fatalSignal(int signal)
{
    const long long limit = static_cast<long long>(addressSpaceLimitMegabytes) * 1024 * 1024;
    if (limit > 0) {
        long long sizePages = 0;
        const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buffer[64];
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            ::close(fd);
            for (ssize_t i = 0; i < count && buffer[i] >= '0' && buffer[i] <= '9'; ++i)
                sizePages = sizePages * 10 + (buffer[i] - '0');
        }
        if (sizePages * ::sysconf(_SC_PAGESIZE) > limit / 2)
            outOfMemory();
        void *probe = ::mmap(nullptr, size_t(limit / 8), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (probe == MAP_FAILED)
            outOfMemory();
        ::munmap(probe, size_t(limit / 8));
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

bool readExactly(char *data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t count = ::read(channel, data + done, size - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += size_t(count);
    }
    return true;
}

bool writeAll(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(channel, bytes.constData() + done, size_t(bytes.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += count;
    }
    return true;
}

// The CPU limit counts from now: the process's earlier documents do not count against this one.
void limitThisDocument(const DocumentReaderProtocol::Request &request)
{
    if (request.cpuSeconds > 0) {
        rusage usage = {};
        ::getrusage(RUSAGE_SELF, &usage);
        const rlim_t used = rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1);
        rlimit limit = {};
        ::getrlimit(RLIMIT_CPU, &limit);
        limit.rlim_cur = std::min<rlim_t>(used + request.cpuSeconds, limit.rlim_max);
        ::setrlimit(RLIMIT_CPU, &limit);
    }
#if !defined(DOSSIO_READER_SANITIZED)
    if (request.addressSpaceBytes > 0) {
        rlimit limit = {};
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = std::min<rlim_t>(rlim_t(request.addressSpaceBytes), limit.rlim_max);
        ::setrlimit(RLIMIT_AS, &limit);
        addressSpaceLimitMegabytes = sig_atomic_t(request.addressSpaceBytes / (1024 * 1024));
    }
#endif
}

} // namespace

int main(int argc, char **argv)
{
    // Before any thread exists: the settings apply to the threads made later.
    capOwnFootprint();
    // Dies with the application. (PR_SET_PDEATHSIG would follow the thread that started the worker,
    // and pool threads come and go.) An idle worker also sees its socket close; a busy one is
    // noticed here within a second.
    if (argc >= 3 && std::strcmp(argv[1], "--parent") == 0) {
        const long long parent = std::strtoll(argv[2], nullptr, 10);
        if (parent != static_cast<long long>(::getppid()))
            return 1;
        std::thread([parent] {
            for (;;) {
                ::sleep(1);
                if (static_cast<long long>(::getppid()) != parent)
                    _exit(0);
            }
        }).detach();
    }
    // Reading and recognising pages is background work that keeps every core busy through a long
    // batch; at a lower priority it yields the processor to the window, which must keep answering
    // the user while the batch runs. (Only ever lowered, so failing to change it is harmless.)
    ::setpriority(PRIO_PROCESS, 0, 10);
    std::set_new_handler(outOfMemory);
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGFPE, SIGTRAP}) {
        struct sigaction action = {};
        action.sa_handler = fatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signal, &action, nullptr);
    }

    QCoreApplication application(argc, argv);
    QThreadPool::globalInstance()->setMaxThreadCount(pooledThreads);
    QThreadPool::globalInstance()->setStackSize(uint(threadStackBytes));
    PhaseBudget phaseBudget;
    const InProcessDocumentReader reader(nullptr, true, &phaseBudget);
    // Loading the engine takes a few hundred milliseconds; done now, it runs while the application
    // is still busy (a worker started ahead of its first document) instead of delaying the first
    // page. Documents are read on this thread, which keeps the engine. Failing here is harmless:
    // recognition tries again, and fails, per document.
    if (argc == 4 && std::strcmp(argv[3], "--prepare-recognition") == 0)
        TesseractTextRecognizer().prepareEngine();
    for (;;) {
        char prefix[MessageFraming::prefixSize];
        if (!readExactly(prefix, sizeof prefix))
            return 0;
        const quint32 size = MessageFraming::announcedLength(prefix);
        if (size > DocumentReaderProtocol::maximumFrameSize)
            return 2;
        QByteArray payload(qsizetype(size), Qt::Uninitialized);
        if (!readExactly(payload.data(), size))
            return 0;
        const std::optional<DocumentReaderProtocol::Request> request =
            DocumentReaderProtocol::decodeRequest(payload);
        if (!request)
            return 2;
        limitThisDocument(*request);
        phaseBudget.setBudgets(request->phaseBudgets);
        const DocumentReadResult result = reader.read(request->filePath, request->options, nullptr);
        if (!writeAll(MessageFraming::framed(DocumentReaderProtocol::encodeResult(result))))
            return 0;
    }
}
