#pragma once

#include "Extraction/DocumentReading.h"

#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/types.h>

// Per-document limits of a reader process.
struct DocumentReaderLimits
{
    std::chrono::milliseconds wallTime{std::chrono::seconds(90)};
    quint32 cpuSeconds = 60;
    // The largest real document measured, a 100-megapixel HEIC photo, peaks at 1.15 GB of address
    // space and 1.04 GB resident; the application's three readers (two for documents, one for
    // previews) then hold about 3.1 GB at most (see bench/README.md).
    quint64 memoryBytes = quint64(1536) * 1024 * 1024;
    // CPU time each phase of reading may take, from the largest real documents measured with room
    // to spare (see bench/README.md), so that a hostile file fails within seconds instead of
    // holding a reading slot until the CPU limit:
    //   - opening a PDF (its cross-reference and page tree): real documents open in a few
    //     hundredths of a second, even at 5,000 pages; broken page trees and sparse files with a
    //     PDF header would otherwise spin;
    //   - its text layer, drawing its first page, decoding an image, recognising the page.
    DocumentPhaseBudgets phaseTime{.opening = std::chrono::seconds(3),
                                   .textLayer = std::chrono::seconds(5),
                                   .rendering = std::chrono::seconds(6),
                                   .decoding = std::chrono::seconds(30),
                                   .recognition = std::chrono::seconds(40)};
};

struct DocumentReaderPoolSettings
{
    // Empty: DocumentReaderPool::defaultExecutable().
    QString executable;
    DocumentReaderLimits limits;
    // Idle workers kept for later documents: as many as documents may be read at once.
    int keepWarm = 2;
    // Workers that may exist at once (0: no bound). A read beyond it waits for one to be free, and
    // a canceled wait ends as canceled; the memory of the readers is then bounded by this count.
    int maximumWorkers = 0;
    // Each worker loads the recognition engine (the default languages) as soon as it starts,
    // before its first document, so that a worker started ahead (startWorkers) is ready to
    // recognise. Off for workers that only decode previews, which never recognise.
    bool prepareRecognition = true;
};

// Reads documents in worker processes of our own ("dossio-document-reader"), so that a file that
// makes a parser loop, exhaust memory or crash costs only its own reading: the worker is killed
// and replaced, the document fails with a clear message, and every other document goes on.
//
// Each read takes an idle worker or starts one, sends the request over the worker's socket (its
// only inherited descriptor; its environment is cut down to what the libraries need) and waits
// for the answer within the limits. Workers that answered are kept warm for later documents (each
// keeps its recognition engine), up to keepWarm of them. An idle worker that ends (killed, crashed
// or exited) is reaped at once by a thread of the pool that waits for the idle workers' sockets to
// hang up, without an event loop; a later read starts another. Limits per document:
//   - wall time, watched here: the worker is killed when it runs out ("took too long");
//   - CPU time, set by the worker on itself with setrlimit (RLIMIT_CPU) before each document;
//   - each phase of reading (opening a PDF, its text layer, drawing its page, decoding an image,
//     recognition) within a shorter CPU-time budget of its own that the worker watches itself: a
//     document that runs out of one "took too long", whichever phase it was;
//   - memory: the address space through setrlimit (RLIMIT_AS), which AddressSanitizer's shadow
//     memory rules out in sanitized builds, and the resident size watched here in every build
//     ("needs too much memory").
// Anything else (a crash, an answer that does not decode, a missing executable) makes the document
// "could not be read". A set cancellation flag kills the worker within a few milliseconds.
//
// Thread-safe: read() may be called from several threads at once; each call has a worker of its
// own for its whole duration (beyond maximumWorkers, it waits for one). Destruction stops the
// watching thread and kills the idle workers; reads still running end theirs.
class DocumentReaderPool final : public DocumentReader
{
public:
    using Limits = DocumentReaderLimits;
    using Settings = DocumentReaderPoolSettings;

    DocumentReaderPool();
    explicit DocumentReaderPool(Settings settings);
    ~DocumentReaderPool() override;
    DocumentReaderPool(const DocumentReaderPool &) = delete;
    DocumentReaderPool &operator=(const DocumentReaderPool &) = delete;

    DocumentReadResult read(const QString &filePath, const DocumentReadOptions &options,
                            const std::atomic_bool *cancelled) const override;

    // Starts idle workers up to keepWarm (within maximumWorkers) and returns without waiting for
    // them, so that their start-up (loading their libraries and the recognition engine, a few
    // hundred milliseconds) runs while the caller is still busy with its own, instead of before the
    // first documents. Workers that fail to start are left to read() to start again.
    void startWorkers() const;

    // Told of every worker that could not be started (the executable is missing or may not be
    // run), with the executable and the system's reason, on the thread that tried to start it;
    // the read that needed it fails as "could not be read". Replacing the handler waits for a call
    // in progress, so once an owner has cleared it, it is never called again.
    using StartFailureHandler = std::function<void(const QString &executable, const QString &reason)>;
    void setStartFailureHandler(StartFailureHandler handler);

    // $DOSSIO_DOCUMENT_READER when set, else "dossio-document-reader" beside the running executable.
    static QString defaultExecutable();

    const Settings &settings() const { return m_settings; }
    // Every worker process this pool started, running or not (for tests).
    QList<pid_t> startedProcessIDs() const;
    int idleWorkerCount() const;

    // The exit status by which a worker says that an allocation failed,
    static constexpr int outOfMemoryExitCode = 86;
    // ... and that a phase of reading the document ran out of its budget.
    static constexpr int phaseTooLongExitCode = 88;

private:
    class Worker;

    // A place for one worker within maximumWorkers; false when `cancelled` was set while waiting.
    bool takeSlot(const std::atomic_bool *cancelled) const;
    void releaseSlot() const;
    std::unique_ptr<Worker> takeWorker() const;
    std::unique_ptr<Worker> startWorker() const;
    void returnWorker(std::unique_ptr<Worker> worker) const;
    // The body of m_idleWatch: waits on the idle workers' sockets and m_wake, and reaps every idle
    // worker whose socket hung up (or that wrote unasked), until m_stopping.
    void watchIdleWorkers();
    // Makes the watching thread look at m_idle again.
    void wakeIdleWatch() const;

    Settings m_settings;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_slotReleased;
    mutable int m_busy = 0;
    mutable std::vector<std::unique_ptr<Worker>> m_idle;
    mutable QList<pid_t> m_started;
    mutable std::mutex m_handlerMutex;
    StartFailureHandler m_startFailureHandler;
    // An eventfd (-1 when none could be made: idle workers are then reaped when a read takes them).
    int m_wake = -1;
    // Guarded by m_mutex.
    bool m_stopping = false;
    std::thread m_idleWatch;
};
