#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

namespace DossioTest {

// Spins the event loop until the condition holds or the deadline passes (results come back
// through queued calls and later turns of the loop).
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace DossioTest
