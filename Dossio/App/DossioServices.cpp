#include "DossioServices.h"

#include "Documents/AnalyticsHttpClient.h"
#include "Extraction/DocumentReaderPool.h"
#include "Models/InferenceServerPool.h"

#include <utility>

DossioServices::DossioServices()
    : DossioServices(std::make_shared<AnalyticsHttpClient>())
{}

DossioServices::DossioServices(std::shared_ptr<AnalyticsClient> analyticsClient)
    : m_analytics(std::move(analyticsClient))
    , m_documentReader(std::make_shared<DocumentReaderPool>())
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
