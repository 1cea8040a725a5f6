/*
 * Counts running pieces in a block the threads share, so a piece can still report its end after
 * the UnjoinedThreads object is gone.
 */
#include "Common/UnjoinedThreads.h"

#include <condition_variable>
#include <mutex>

class UnjoinedThreads::Running
{
public:
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
};

UnjoinedThreads::UnjoinedThreads()
    : m_running(std::make_shared<Running>())
{}

void UnjoinedThreads::started(Running &running)
{
    const std::lock_guard lock(running.mutex);
    ++running.count;
}

void UnjoinedThreads::ended(Running &running)
{
    const std::lock_guard lock(running.mutex);
    --running.count;
    running.changed.notify_all();
}

bool UnjoinedThreads::waitForDone(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_running->mutex);
    // The count is tested before sleeping and after each wake-up, so this returns at once when
    // nothing runs.
    return m_running->changed.wait_for(lock, timeout, [this] { return m_running->count == 0; });
}

int UnjoinedThreads::runningCount() const
{
    const std::lock_guard lock(m_running->mutex);
    return m_running->count;
}
