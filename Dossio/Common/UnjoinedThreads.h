#pragma once

#include <QFuture>
#include <QPromise>

#include <chrono>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

// Work that may never return: a read from a disk that hangs, a call into code that does not heed
// its cancellation. Each piece runs on a thread of its own that nobody joins, so neither the one
// who asked nor the end of the process ever waits for it; a piece still running when the process
// ends ends with it. What a piece needs it must hold itself (copies, shared pointers): the object
// that started it may be gone before it returns.
//
// The result comes back through the QFuture run() hands back (take it with thenOnOwner). The
// future is canceled, without a result, when no thread could be started or the work threw.
//
// Threading: run() and waitForDone() on any thread, one at a time; the object may be destroyed
// while its work runs.
class UnjoinedThreads final
{
public:
    UnjoinedThreads();
    UnjoinedThreads(const UnjoinedThreads &) = delete;
    UnjoinedThreads &operator=(const UnjoinedThreads &) = delete;

    template<typename Work> QFuture<std::invoke_result_t<Work &>> run(Work work);

    // Waits at most `timeout` for every piece run here to return; true when none still runs. For an
    // owner that gives its work a short while to end when it goes.
    bool waitForDone(std::chrono::milliseconds timeout) const;
    // The pieces run here that have not returned yet.
    int runningCount() const;

private:
    // Shared with the threads, which outlive this object.
    class Running;

    std::shared_ptr<Running> m_running;

    static void started(Running &running);
    static void ended(Running &running);
};

template<typename Work> QFuture<std::invoke_result_t<Work &>> UnjoinedThreads::run(Work work)
{
    using Result = std::invoke_result_t<Work &>;
    // Both go before the piece counts as ended: what the work holds (a service, a file) is let go
    // of by the time waitForDone says it is done.
    struct Piece
    {
        QPromise<Result> promise;
        Work work;
    };
    std::optional<Piece> piece(Piece{QPromise<Result>(), std::move(work)});
    QFuture<Result> future = piece->promise.future();
    piece->promise.start();
    started(*m_running);
    try {
        std::thread([piece = std::move(piece), running = m_running]() mutable {
            try {
                if constexpr (std::is_void_v<Result>)
                    piece->work();
                else
                    piece->promise.addResult(piece->work());
                piece->promise.finish();
            } catch (...) {
                // Left unfinished, the promise cancels its future as it goes.
            }
            piece.reset();
            ended(*running);
        }).detach();
    } catch (const std::system_error &) {
        // The piece went with the thread that could not start: its future is canceled.
        ended(*m_running);
    }
    return future;
}
