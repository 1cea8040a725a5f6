#pragma once

#include <QHashFunctions>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// Which kind of model serves the extraction; the raw value is what the model choice stores.
enum class LocalModelProviderKind { foundationModels, mlxLocal };

// The four tiers offered to the user. Small is the system model (never available on Linux).
enum class LocalModelIntelligence { small, medium, large, xLarge };

enum class LocalModelCapability { text, vision };

inline size_t qHash(LocalModelProviderKind kind, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(kind), seed);
}
inline size_t qHash(LocalModelIntelligence tier, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(tier), seed);
}
inline size_t qHash(LocalModelCapability capability, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(capability), seed);
}

// "foundationModels", "mlxLocal".
const QList<LocalModelProviderKind> &allLocalModelProviderKinds();
QString rawValue(LocalModelProviderKind kind);
std::optional<LocalModelProviderKind> localModelProviderKindFromRawValue(const QString &rawValue);

// "small", "medium", "large", "xLarge"; fromRawValue is case-sensitive.
const QList<LocalModelIntelligence> &allLocalModelIntelligences();
QString rawValue(LocalModelIntelligence tier);
std::optional<LocalModelIntelligence> localModelIntelligenceFromRawValue(const QString &rawValue);
// "Small", "Medium", "Large", "X Large".
QString title(LocalModelIntelligence tier);
// The catalog id a tier names: none for small, "qwen3-vl-4b-doc", "gemma4-e4b-fast", "gemma4-26b-accurate".
std::optional<QString> modelID(LocalModelIntelligence tier);
// small for foundationModels whatever the id; otherwise the tier naming the id, else medium.
LocalModelIntelligence intelligenceForModel(LocalModelProviderKind provider, const QString &modelID);

// "text", "vision".
QString rawValue(LocalModelCapability capability);
std::optional<LocalModelCapability> localModelCapabilityFromRawValue(const QString &rawValue);

// One downloadable local model. Immutable catalog data; not stored.
struct LocalModelCatalogEntry
{
    enum class RuntimeKind { llm, vlm };

    QString id;
    QString title;
    // Owner and repository name joined by "/".
    QString repositoryID;
    RuntimeKind runtimeKind = RuntimeKind::vlm;
    QSet<LocalModelCapability> capabilities;
    double estimatedDownloadSizeGB = 0;
    qint64 recommendedUnifiedMemoryGB = 0;
    QString summary;
    bool isRecommended = false;
    // Extra end-of-sequence token texts for the model configuration.
    QSet<QString> extraEOSTokens;

    bool operator==(const LocalModelCatalogEntry &) const = default;

    // The three entries in stored order: "gemma4-e4b-fast", "qwen3-vl-4b-doc", "gemma4-26b-accurate".
    // Built once (thread-safe), never changes.
    static const QList<LocalModelCatalogEntry> &catalog();
    // The first recommended entry ("qwen3-vl-4b-doc"), else the first entry.
    static const LocalModelCatalogEntry &defaultCatalogEntry();
    // The same rule on a given non-empty list.
    static LocalModelCatalogEntry defaultCatalogEntry(const QList<LocalModelCatalogEntry> &entries);
    // Exact, case-sensitive id match.
    static std::optional<LocalModelCatalogEntry> catalogEntryWithID(const QString &id);

    // The title of the first tier naming this entry ("Medium" ...), else the entry's own title.
    QString catalogDisplayTitle() const;
};

// "llm", "vlm".
QString rawValue(LocalModelCatalogEntry::RuntimeKind kind);

// Whether the operating system's built-in language model can be used: always false on Linux.
// Evaluated anew at every call; safe on any thread. What asks it takes the rule where it is made,
// this one unless given another (tests give their own).
bool isSystemModelAvailable();

// The given availability rule, or isSystemModelAvailable when it is empty.
std::function<bool()> systemModelAvailabilityOrPlatformRule(std::function<bool()> availability);
