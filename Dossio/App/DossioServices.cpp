#include "DossioServices.h"

#include "Extraction/DocumentReaderPool.h"
#include "Models/InferenceServerPool.h"

DossioServices::DossioServices()
    : m_documentReader(std::make_shared<DocumentReaderPool>())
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
