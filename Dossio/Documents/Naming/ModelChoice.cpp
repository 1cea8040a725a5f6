/*
 * Settles on one tier and model id pair: an explicitly requested tier wins over the settings,
 * which otherwise decide the provider first and then the model.
 */
#include "Documents/RenameSuggestionProviding.h"

#include "Common/Settings.h"
#include "Models/LocalModelStore.h"

ModelChoice resolveModelChoice(const Settings &settings, std::optional<LocalModelIntelligence> requestedTier)
{
    // A tier without a model id gives an empty id.
    if (requestedTier)
        return ModelChoice{*requestedTier, modelID(*requestedTier).value_or(QString())};
    if (LocalModelStore::initialProvider(settings, isSystemModelAvailable()) ==
        LocalModelProviderKind::foundationModels)
        return ModelChoice{LocalModelIntelligence::small, QString()};
    const QString id = LocalModelStore::initialActiveModelID(settings);
    return ModelChoice{intelligenceForModel(LocalModelProviderKind::mlxLocal, id), id};
}
