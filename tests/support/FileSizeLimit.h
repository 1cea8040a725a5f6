#pragma once

#include <csignal>

#include <sys/resource.h>

namespace DossioTest {

// While it lives, the process writes no byte into a regular file: each such write fails with
// EFBIG ("File too large") where a full disk fails it with ENOSPC, and no file system needs to be
// mounted and filled, whoever runs the test. Files, folders and sockets are still made, and pipes
// and terminals (the test's own output) are still written. The signal a refused write raises is
// ignored, so the write only fails. Processes started meanwhile keep the limit: keep it short.
class FileSizeLimit final
{
public:
    FileSizeLimit()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &m_previousAction);
        ::getrlimit(RLIMIT_FSIZE, &m_previousLimit);
        struct rlimit none = m_previousLimit;
        none.rlim_cur = 0;
        m_isActive = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previousLimit);
        ::sigaction(SIGXFSZ, &m_previousAction, nullptr);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isActive() const { return m_isActive; }

private:
    struct sigaction m_previousAction = {};
    struct rlimit m_previousLimit = {};
    bool m_isActive = false;
};

} // namespace DossioTest
