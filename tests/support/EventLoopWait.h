#pragma once

#include "TestTime.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace DossioTest {

// Spins the event loop until the condition holds or the deadline passes (results come back
// through queued calls and later turns of the loop). A negative timeout waits resultWait().
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = -1)
{
    const QDeadlineTimer deadline(timeoutMs < 0 ? qint64(resultWait().count()) : qint64(timeoutMs));
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    return waitUntil(condition, int(timeout.count()));
}

// Waits until the work queued so far on the main thread (zero-delay single-shot timers and the
// queued calls they become) has run: it queues a marker the same way and waits for it, as they run
// in the order they were queued. For checking that something queued did not happen.
inline bool waitForQueuedWork(int timeoutMs = -1)
{
    const auto ran = std::make_shared<bool>(false);
    QTimer::singleShot(
        0, QCoreApplication::instance(), [ran] { *ran = true; });
    return waitUntil([&] { return *ran; }, timeoutMs);
}

} // namespace DossioTest
