/*
 * Maps the provider, tier and capability enums to and from their stored strings, and serves a
 * fixed model list built on first use. Each enumerator's integer value is an index into parallel
 * string tables, so the order of the enums in the header and of the tables here must stay in step.
 * Tiers and catalog entries are linked only by the model id text: display titles and tier lookups
 * walk the tiers and compare ids. Nothing here changes after it is built.
 */
#include "LocalModelCatalogEntry.h"

#include <utility>

namespace {

// N is deduced from the table, so the search covers exactly the strings present. The position of
// the match is cast back to the enum: "large" is found at index 2 of the tier table and becomes
// LocalModelIntelligence::large. Unknown, empty or differently cased text gives nullopt.
template<typename Enum, std::size_t N>
std::optional<Enum> fromRawValueIn(const char *const (&rawValues)[N], const QString &rawValue)
{
    for (std::size_t i = 0; i < N; ++i)
        if (rawValue == QLatin1String(rawValues[i]))
            return static_cast<Enum>(i);
    return std::nullopt;
}

// Indexed without a bounds check by the functions below, so a new enumerator needs its string at
// the same position in every table for that enum. Changing a raw value makes text stored under the
// old one unreadable.
constexpr const char *providerRawValues[] = {"foundationModels", "mlxLocal"};
constexpr const char *tierRawValues[] = {"small", "medium", "large", "xLarge"};
constexpr const char *tierTitles[] = {"Small", "Medium", "Large", "X Large"};
// The null marks a tier without a catalog model; the other ids must match catalog entries exactly,
// since a misspelt one would simply find no entry.
constexpr const char *tierModelIDs[] = {nullptr, "qwen3-vl-4b-doc", "gemma4-e4b-fast", "gemma4-26b-accurate"};
constexpr const char *capabilityRawValues[] = {"text", "vision"};

} // namespace

const QList<LocalModelProviderKind> &allLocalModelProviderKinds()
{
    static const QList<LocalModelProviderKind> kinds{LocalModelProviderKind::foundationModels,
                                                     LocalModelProviderKind::mlxLocal};
    return kinds;
}

QString rawValue(LocalModelProviderKind kind)
{
    return QString::fromLatin1(providerRawValues[static_cast<int>(kind)]);
}

std::optional<LocalModelProviderKind> localModelProviderKindFromRawValue(const QString &rawValue)
{
    return fromRawValueIn<LocalModelProviderKind>(providerRawValues, rawValue);
}

const QList<LocalModelIntelligence> &allLocalModelIntelligences()
{
    static const QList<LocalModelIntelligence> tiers{
        LocalModelIntelligence::small, LocalModelIntelligence::medium, LocalModelIntelligence::large,
        LocalModelIntelligence::xLarge};
    return tiers;
}

QString rawValue(LocalModelIntelligence tier)
{
    return QString::fromLatin1(tierRawValues[static_cast<int>(tier)]);
}

std::optional<LocalModelIntelligence> localModelIntelligenceFromRawValue(const QString &rawValue)
{
    return fromRawValueIn<LocalModelIntelligence>(tierRawValues, rawValue);
}

QString title(LocalModelIntelligence tier)
{
    return QString::fromLatin1(tierTitles[static_cast<int>(tier)]);
}

std::optional<QString> modelID(LocalModelIntelligence tier)
{
    const char *id = tierModelIDs[static_cast<int>(tier)];
    // Checked before conversion because fromLatin1 would turn a null pointer into a null QString,
    // which callers could not tell from a present id.
    if (id == nullptr)
        return std::nullopt;
    return QString::fromLatin1(id);
}

LocalModelIntelligence intelligenceForModel(LocalModelProviderKind provider, const QString &id)
{
    if (provider == LocalModelProviderKind::foundationModels)
        return LocalModelIntelligence::small;
    // Comparing an empty optional with a string is false, so small can never match here, even for
    // an empty id.
    for (LocalModelIntelligence tier : allLocalModelIntelligences())
        if (modelID(tier) == id)
            return tier;
    return LocalModelIntelligence::medium;
}

QString rawValue(LocalModelCapability capability)
{
    return QString::fromLatin1(capabilityRawValues[static_cast<int>(capability)]);
}

std::optional<LocalModelCapability> localModelCapabilityFromRawValue(const QString &rawValue)
{
    return fromRawValueIn<LocalModelCapability>(capabilityRawValues, rawValue);
}

QString rawValue(LocalModelCatalogEntry::RuntimeKind kind)
{
    return kind == LocalModelCatalogEntry::RuntimeKind::llm ? QStringLiteral("llm") : QStringLiteral("vlm");
}

const QList<LocalModelCatalogEntry> &LocalModelCatalogEntry::catalog()
{
    static const QList<LocalModelCatalogEntry> entries = [] {
        const QSet<LocalModelCapability> textAndVision{LocalModelCapability::text,
                                                       LocalModelCapability::vision};
        const QSet<QString> gemmaEndTokens{QStringLiteral("<end_of_turn>"), QStringLiteral("<turn|>")};
        // List order matters: it decides which entry wins when several are recommended, and which
        // one is the fallback when none is.
        return QList<LocalModelCatalogEntry>{
            {QStringLiteral("gemma4-e4b-fast"), QStringLiteral("Gemma 4 E4B"),
             QStringLiteral("mlx-community/gemma-4-e4b-it-4bit"), RuntimeKind::vlm, textAndVision, 9.6, 16,
             QStringLiteral("Fast default for local extraction on Apple silicon."), false, gemmaEndTokens},
            {QStringLiteral("qwen3-vl-4b-doc"),
             QStringLiteral("Qwen3-VL 4B"),
             QStringLiteral("lmstudio-community/Qwen3-VL-4B-Instruct-MLX-4bit"),
             RuntimeKind::vlm,
             textAndVision,
             4.0,
             12,
             QStringLiteral("Small vision model candidate for OCR-heavy invoices."),
             true,
             {}},
            {QStringLiteral("gemma4-26b-accurate"), QStringLiteral("Gemma 4 26B A4B"),
             QStringLiteral("mlx-community/gemma-4-26b-a4b-it-4bit"), RuntimeKind::vlm, textAndVision, 18.0,
             32, QStringLiteral("Larger accurate option for difficult document extraction."), false,
             gemmaEndTokens},
        };
    }();
    return entries;
}

LocalModelCatalogEntry
LocalModelCatalogEntry::defaultCatalogEntry(const QList<LocalModelCatalogEntry> &entries)
{
    for (const LocalModelCatalogEntry &entry : entries)
        if (entry.isRecommended)
            return entry;
    // Requires a non-empty list, as constFirst has no element to return otherwise.
    return entries.constFirst();
}

const LocalModelCatalogEntry &LocalModelCatalogEntry::defaultCatalogEntry()
{
    // The overload returns by value, so the copy is kept in a static to make the returned
    // reference outlive the call.
    static const LocalModelCatalogEntry entry = defaultCatalogEntry(catalog());
    return entry;
}

std::optional<LocalModelCatalogEntry> LocalModelCatalogEntry::catalogEntryWithID(const QString &id)
{
    for (const LocalModelCatalogEntry &entry : catalog())
        if (entry.id == id)
            return entry;
    return std::nullopt;
}

QString LocalModelCatalogEntry::catalogDisplayTitle() const
{
    for (LocalModelIntelligence tier : allLocalModelIntelligences())
        if (modelID(tier) == id)
            return ::title(tier);
    return title;
}

// The system model is a macOS component; no Linux system offers it.
bool isSystemModelAvailable()
{
    return false;
}

std::function<bool()> systemModelAvailabilityOrPlatformRule(std::function<bool()> availability)
{
    // An empty std::function tests false, and calling it would throw std::bad_function_call, so
    // the platform function is substituted. It is wrapped, not called, which leaves the check to
    // each later call.
    return availability ? std::move(availability) : std::function<bool()>(&::isSystemModelAvailable);
}
