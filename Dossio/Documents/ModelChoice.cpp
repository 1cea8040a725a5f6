/*
 * Picks the model tier and id: a requested tier wins; otherwise the initial provider decides, with
 * an empty id for foundationModels and a tier derived from the active id for a local model.
 */
#include "Documents/RenameSuggestionProviding.h"

#include "Models/LocalModelStore.h"

ModelChoice resolveModelChoice(std::optional<LocalModelIntelligence> requestedTier)
{
    if (requestedTier) {
        return ModelChoice{*requestedTier, modelID(*requestedTier).value_or(QString())};
    }
    if (LocalModelStore::initialProvider() == LocalModelProviderKind::foundationModels) {
        return ModelChoice{LocalModelIntelligence::small, QString()};
    }
    const QString id = LocalModelStore::initialActiveModelID();
    return ModelChoice{intelligenceForModel(LocalModelProviderKind::mlxLocal, id), id};
}
