#pragma once

#include "Common/Settings.h"

#include <memory>

class DocumentReaderPool;

// The services of one application run, made with it and ended with it: the user settings and the
// document reader processes. The application owns one and hands each service to what needs it;
// tools and tests make their own. Main thread, but for the reader processes, which are
// thread-safe.
class DossioServices final
{
public:
    DossioServices();
    ~DossioServices();
    DossioServices(const DossioServices &) = delete;
    DossioServices &operator=(const DossioServices &) = delete;

    // Shared with the suggestion pipeline and the image preview, which may still hold it on
    // their worker threads while the application ends.
    const std::shared_ptr<DocumentReaderPool> &documentReader() const { return m_documentReader; }

    Settings &settings() { return m_settings; }

private:
    Settings m_settings;
    std::shared_ptr<DocumentReaderPool> m_documentReader;
};
