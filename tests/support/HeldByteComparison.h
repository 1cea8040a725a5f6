#pragma once

// First: the test support headers below take QString from it.
#include "Documents/RenameByteComparison.h"

#include "EventLoopWait.h"
#include "TestTime.h"

#include <QFile>

#include <sys/stat.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace DossioTest {

// Gives the file another mode, as often as it takes its change time to move (file times tick
// coarsely): the same bytes in another state than the one that was read, which only comparing the
// bytes can tell apart from a write.
inline bool touchKeepingTheBytes(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat before = {};
    if (::stat(name.constData(), &before) != 0)
        return false;
    return waitUntil([&] {
        struct stat now = {};
        if (::stat(name.constData(), &now) != 0 ||
            ::chmod(name.constData(), (now.st_mode & 07777) ^ 0040) != 0)
            return false;
        if (::stat(name.constData(), &now) != 0)
            return false;
        return now.st_ctim.tv_sec != before.st_ctim.tv_sec || now.st_ctim.tv_nsec != before.st_ctim.tv_nsec;
    });
}

// A rename's comparison of bytes that the test holds open: each comparison waits until the test
// lets it go, then compares for real (DocumentRenamer::compareBytesNow). Its state is shared with
// the comparisons, which may outlive the test's object and the store.
class HeldByteComparison final
{
public:
    // For DocumentStore::Collaborators::compareBytes.
    RenameByteComparison::Compare compare() const
    {
        return [state = m_state](const QList<DocumentRenamer::BytesToCompare> &files, std::stop_token stop) {
            {
                std::unique_lock lock(state->mutex);
                ++state->started;
                state->changed.notify_all();
                // Bounded, so that a test that forgets to let go cannot hang the run.
                state->changed.wait_for(
                    lock, resultWait(), [&] { return state->released; });
            }
            DocumentRenamer::ComparedStates found = DocumentRenamer::compareBytesNow(files, stop);
            const std::lock_guard lock(state->mutex);
            state->stopAskedFor = stop.stop_requested();
            ++state->returned;
            state->changed.notify_all();
            return found;
        };
    }

    // Lets every comparison, now and from now on, go on.
    void release() const
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->released = true;
        m_state->changed.notify_all();
    }

    int started() const
    {
        const std::lock_guard lock(m_state->mutex);
        return m_state->started;
    }
    int returned() const
    {
        const std::lock_guard lock(m_state->mutex);
        return m_state->returned;
    }
    // Whether the last comparison to return had been asked to stop.
    bool stopAskedFor() const
    {
        const std::lock_guard lock(m_state->mutex);
        return m_state->stopAskedFor;
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        int started = 0;
        int returned = 0;
        bool stopAskedFor = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace DossioTest
