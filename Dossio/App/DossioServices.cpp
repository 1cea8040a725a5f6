#include "DossioServices.h"

#include "Extraction/DocumentReaderPool.h"

DossioServices::DossioServices()
    : m_documentReader(std::make_shared<DocumentReaderPool>())
{}

DossioServices::~DossioServices() = default;
