/*
 * Routes one field extraction to either the system model or a local MLX model, and passes on the
 * backend's suggestion, or nothing, unchanged. The system model works from the document's text
 * alone. The local path first turns the first-page PNG into an optional image, hands it over with
 * the text and model ID, and removes it when the call ends. Both paths log their start and whether
 * a suggestion came back.
 */
#include "Extraction/ExtractionModelService.h"

#include "Common/Logging.h"
#include "Common/TextFolding.h"

#include <QScopeGuard>

ExtractionModelService::ExtractionModelService(std::shared_ptr<InferenceServerPool> inferenceServers,
                                               std::function<bool()> isSystemModelAvailable)
    : foundationModels({}, std::move(isSystemModelAvailable))
    , mlxLocal(std::move(inferenceServers))
{}

ExtractionModelService::ExtractionModelService(FoundationModelExtractionService foundationModels,
                                               MLXLocalExtractionService mlxLocal,
                                               DocumentImageRenderer imageRenderer)
    : foundationModels(std::move(foundationModels))
    , mlxLocal(std::move(mlxLocal))
    , imageRenderer(imageRenderer)
{}

std::optional<RenameSuggestion>
ExtractionModelService::extractFields(const QString &documentText, const QString &filePath,
                                      const QList<CustomFilenameTemplateToken> &customFields,
                                      const FieldPromptOverrides &overrides, const ModelChoice &model,
                                      const QByteArray &firstPagePNG,
                                      std::shared_ptr<const std::atomic_bool> cancelled) const
{
    const bool local = !model.isSystemModel();
    qCInfo(modelExtractionLogger(), "Starting model extraction provider=%s textChars=%lld customFields=%lld",
           local ? "MLX Local" : "Apple Foundation Models",
           static_cast<long long>(graphemeCount(documentText)), static_cast<long long>(customFields.size()));

    if (!local) {
        // This branch returns before an image is made, so there is nothing to remove; the page PNG
        // and the cancel flag are not used here.
        std::optional<RenameSuggestion> result =
            foundationModels.extractFields(documentText, customFields, overrides);
        qCInfo(modelExtractionLogger(), "Foundation Models extraction result=%s",
               result ? "suggestion" : "nil");
        return result;
    }

    // Made before anything is known of the model: the selection line reports whether the
    // document gave an image, whatever happens next.
    const std::optional<QString> image = imageRenderer.renderModelInputImage(firstPagePNG);
    // Declared after the image so that it runs on every later exit, an exception included, while
    // the image value it captures by reference still exists. The removal thus comes only after the
    // extraction below has returned.
    const auto removeImage = qScopeGuard([&] {
        if (image)
            DocumentImageRenderer::removeModelInputImage(filePath, *image);
    });
    const QString &id = model.modelID;
    const std::optional<LocalModelCatalogEntry> entry = LocalModelCatalogEntry::catalogEntryWithID(id);
    // An ID without a catalog entry is not refused: it stands in for the title here and still goes
    // to the extraction.
    qCInfo(modelExtractionLogger(), "MLX Local selected model id=%s title=%s imageAttached=%s",
           qUtf8Printable(id), qUtf8Printable(entry ? entry->catalogDisplayTitle() : id),
           image ? "true" : "false");

    std::optional<RenameSuggestion> result =
        mlxLocal.extractFields(documentText, image, customFields, overrides, id, std::move(cancelled));
    qCInfo(modelExtractionLogger(), "MLX Local extraction result=%s", result ? "suggestion" : "nil");
    return result;
}
