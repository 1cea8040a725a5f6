#pragma once

#include "Common/Settings.h"
#include "Documents/Analytics/Analytics.h"

#include <memory>
#include <optional>

class DocumentReaderPool;
class InferenceServerPool;
class PreviewImageSource;

// The services of one application run, made with it and ended with it: the user settings, the
// analytics session (the current one while the services live), the document reader processes
// (two for reading documents, one more of the previews' own, so at most three exist), the
// pictures of the image previews and the local inference servers. The application owns one and
// hands each service to what needs it; tools and tests make their own. Main thread, but for the
// reader processes and the inference servers, which are thread-safe.
class DossioServices final
{
public:
    // Analytics over the JSON client of AnalyticsHttpClient.h.
    DossioServices();
    explicit DossioServices(std::shared_ptr<AnalyticsClient> analyticsClient);
    // Calls shutdown().
    ~DossioServices();
    DossioServices(const DossioServices &) = delete;
    DossioServices &operator=(const DossioServices &) = delete;

    // Shared with the suggestion pipeline, which may still hold it on its worker threads while the
    // application ends. At most two workers, as many as documents are read at once.
    const std::shared_ptr<DocumentReaderPool> &documentReader() const { return m_documentReader; }
    // The one worker the previews read pictures with, so that a preview never waits behind the
    // documents being read and never adds more readers than one.
    const std::shared_ptr<DocumentReaderPool> &previewReader() const { return m_previewReader; }
    // The main window's preview and the Quick Look window share it (on the main thread).
    const std::shared_ptr<PreviewImageSource> &previewImages() const { return m_previewImages; }

    // Shared with the model stores and the suggestion pipeline, whose worker threads and model
    // containers may still hold it while the application ends; after shutdown() it refuses work.
    const std::shared_ptr<InferenceServerPool> &inferenceServers() const { return m_inferenceServers; }

    Settings &settings() { return m_settings; }
    // What made the settings start from the defaults when the services were made (a file that
    // could not be read, moved aside before anything was written, or a folder that cannot hold
    // one; Settings::prepareAtStart); nothing when the settings were readable or missing.
    const std::optional<SettingsStartFault> &settingsStartFault() const { return m_settingsStartFault; }

    // Stops the local inference servers and waits for them: extractions and warm-ups waiting for a
    // model answer fail at once. The application calls it when its event loop has ended, before
    // the stores that wait for those tasks are destroyed. Idempotent.
    void shutdown();

private:
    Settings m_settings;
    // Right after the settings, before any other service may write them.
    std::optional<SettingsStartFault> m_settingsStartFault;
    AnalyticsSession m_analytics;
    std::shared_ptr<DocumentReaderPool> m_documentReader;
    std::shared_ptr<DocumentReaderPool> m_previewReader;
    std::shared_ptr<PreviewImageSource> m_previewImages;
    std::shared_ptr<InferenceServerPool> m_inferenceServers;
};
