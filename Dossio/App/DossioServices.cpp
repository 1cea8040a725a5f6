#include "App/DossioServices.h"

#include "Documents/Analytics/AnalyticsHttpClient.h"
#include "Extraction/DocumentReaderPool.h"
#include "Extraction/PreviewImageSource.h"
#include "Models/InferenceServerPool.h"

#include <utility>

namespace {

std::shared_ptr<DocumentReaderPool> readerPool(int workers, bool recognition)
{
    DocumentReaderPoolSettings settings;
    settings.keepWarm = workers;
    settings.maximumWorkers = workers;
    settings.prepareRecognition = recognition;
    return std::make_shared<DocumentReaderPool>(settings);
}

} // namespace

DossioServices::DossioServices()
    : DossioServices(std::make_shared<AnalyticsHttpClient>())
{}

DossioServices::DossioServices(std::shared_ptr<AnalyticsClient> analyticsClient)
    : m_settingsStartFault(m_settings.prepareAtStart())
    , m_analytics(std::move(analyticsClient))
    , m_documentReader(readerPool(2, true))
    , m_previewReader(readerPool(1, false))
    , m_previewImages(std::make_shared<PreviewImageSource>(m_previewReader))
    , m_inferenceServers(std::make_shared<InferenceServerPool>())
{}

DossioServices::~DossioServices()
{
    shutdown();
}

void DossioServices::shutdown()
{
    m_inferenceServers->shutdown();
}
