/*
 * Checks the built-in list of local models and the enum helpers around it against literal values,
 * so a change to an id, size, tier or raw string has to be repeated here. Three ids tie the parts
 * together: modelID leads from a tier to an id, catalogEntryWithID from the id to an entry, and
 * intelligenceForModel from the id back to the tier. The list is reached through a const
 * reference, so tests that need a changed entry edit a copy.
 */
#include "Models/LocalModelCatalogEntry.h"

#include "QtGTestPrinters.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Tier = LocalModelIntelligence;

// The positions matter beyond this test: lookup, display title and equality tests reach entries by
// index, so a new order breaks them too.
TEST(LocalModelCatalogTest, HoldsTheThreeEntriesInStoredOrder)
{
    const QList<LocalModelCatalogEntry> &catalog = LocalModelCatalogEntry::catalog();
    // Ends the test on a wrong size, since QList::at needs a valid index and at(2) lies outside a
    // shorter list.
    ASSERT_EQ(catalog.size(), 3);
    const QSet<LocalModelCapability> textAndVision{LocalModelCapability::text, LocalModelCapability::vision};
    // Sets compare without regard to order, so only membership is fixed. Both Gemma entries carry
    // this pair; the Qwen entry must have no extra tokens.
    const QSet<QString> gemmaTokens{QStringLiteral("<end_of_turn>"), QStringLiteral("<turn|>")};

    const LocalModelCatalogEntry &fast = catalog.at(0);
    EXPECT_EQ(fast.id, QStringLiteral("gemma4-e4b-fast"));
    EXPECT_EQ(fast.title, QStringLiteral("Gemma 4 E4B"));
    EXPECT_EQ(fast.repositoryID, QStringLiteral("mlx-community/gemma-4-e4b-it-4bit"));
    EXPECT_EQ(fast.runtimeKind, LocalModelCatalogEntry::RuntimeKind::vlm);
    EXPECT_EQ(fast.capabilities, textAndVision);
    EXPECT_DOUBLE_EQ(fast.estimatedDownloadSizeGB, 9.6);
    EXPECT_EQ(fast.recommendedUnifiedMemoryGB, 16);
    EXPECT_EQ(fast.summary, QStringLiteral("Fast default for local extraction on Apple silicon."));
    EXPECT_FALSE(fast.isRecommended);
    EXPECT_EQ(fast.extraEOSTokens, gemmaTokens);

    const LocalModelCatalogEntry &doc = catalog.at(1);
    EXPECT_EQ(doc.id, QStringLiteral("qwen3-vl-4b-doc"));
    EXPECT_EQ(doc.title, QStringLiteral("Qwen3-VL 4B"));
    EXPECT_EQ(doc.repositoryID, QStringLiteral("lmstudio-community/Qwen3-VL-4B-Instruct-MLX-4bit"));
    EXPECT_DOUBLE_EQ(doc.estimatedDownloadSizeGB, 4.0);
    EXPECT_EQ(doc.recommendedUnifiedMemoryGB, 12);
    EXPECT_EQ(doc.summary, QStringLiteral("Small vision model candidate for OCR-heavy invoices."));
    EXPECT_TRUE(doc.isRecommended);
    EXPECT_TRUE(doc.extraEOSTokens.isEmpty());
    EXPECT_EQ(doc.capabilities, textAndVision);

    const LocalModelCatalogEntry &accurate = catalog.at(2);
    EXPECT_EQ(accurate.id, QStringLiteral("gemma4-26b-accurate"));
    EXPECT_EQ(accurate.title, QStringLiteral("Gemma 4 26B A4B"));
    EXPECT_EQ(accurate.repositoryID, QStringLiteral("mlx-community/gemma-4-26b-a4b-it-4bit"));
    EXPECT_DOUBLE_EQ(accurate.estimatedDownloadSizeGB, 18.0);
    EXPECT_EQ(accurate.recommendedUnifiedMemoryGB, 32);
    EXPECT_EQ(accurate.summary, QStringLiteral("Larger accurate option for difficult document extraction."));
    EXPECT_FALSE(accurate.isRecommended);
    EXPECT_EQ(accurate.extraEOSTokens, gemmaTokens);
}

// Compares addresses, not contents: a separate but equal list per thread would count as a
// difference.
TEST(LocalModelCatalogTest, EveryReaderSeesTheSameList)
{
    std::vector<std::thread> threads;
    std::atomic<int> differing{0};
    // Taken before the threads start, so all four compare with one settled address.
    const QList<LocalModelCatalogEntry> *first = &LocalModelCatalogEntry::catalog();
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            // Threads only count mismatches in an atomic; the expectation itself runs on the main
            // thread after the joins.
            if (&LocalModelCatalogEntry::catalog() != first)
                ++differing;
        });
    // Destroying a joinable std::thread terminates the program, and the lambdas refer to locals of
    // this test, so each thread must be joined before the end.
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(differing.load(), 0);
}

TEST(LocalModelCatalogTest, DefaultEntryIsTheRecommendedOne)
{
    EXPECT_EQ(LocalModelCatalogEntry::defaultCatalogEntry().id, QStringLiteral("qwen3-vl-4b-doc"));
    // A copy whose flags can be cleared; QList detaches on the non-const loop, leaving the shared
    // catalog as it was. With no entry recommended, the expected default is the one at index 0.
    QList<LocalModelCatalogEntry> noneRecommended = LocalModelCatalogEntry::catalog();
    for (LocalModelCatalogEntry &entry : noneRecommended)
        entry.isRecommended = false;
    EXPECT_EQ(LocalModelCatalogEntry::defaultCatalogEntry(noneRecommended).id,
              QStringLiteral("gemma4-e4b-fast"));
}

// One id and the catalog index it must resolve to; nullopt marks an id that must not be found.
struct LookupCase
{
    const char *id;
    std::optional<int> index;
};

class CatalogLookupTest : public ::testing::TestWithParam<LookupCase>
{
};

TEST_P(CatalogLookupTest, MatchesIdsExactly)
{
    const LookupCase &c = GetParam();
    const std::optional<LocalModelCatalogEntry> found =
        LocalModelCatalogEntry::catalogEntryWithID(QString::fromUtf8(c.id));
    // Comparing the optional itself with the entry makes a missed lookup fail the expectation
    // instead of dereferencing an empty optional.
    if (c.index)
        EXPECT_EQ(found, LocalModelCatalogEntry::catalog().at(*c.index)) << c.id;
    else
        EXPECT_FALSE(found.has_value()) << c.id;
}

// The misses rule out loose matching: the empty id, other letter case, a tier's raw value in place
// of an id, and a leading space that must not be trimmed.
INSTANTIATE_TEST_SUITE_P(Ids, CatalogLookupTest,
                         ::testing::Values(LookupCase{"gemma4-e4b-fast", 0}, LookupCase{"qwen3-vl-4b-doc", 1},
                                           LookupCase{"gemma4-26b-accurate", 2}, LookupCase{"", std::nullopt},
                                           LookupCase{"Gemma4-E4B-Fast", std::nullopt},
                                           LookupCase{"medium", std::nullopt},
                                           LookupCase{" qwen3-vl-4b-doc", std::nullopt}));

// Titles follow the tier, not the position: index 0 is "Large" and index 1 is "Medium".
TEST(CatalogDisplayTitleTest, NamesEntriesByTheirTier)
{
    const QList<LocalModelCatalogEntry> &catalog = LocalModelCatalogEntry::catalog();
    EXPECT_EQ(catalog.at(0).catalogDisplayTitle(), QStringLiteral("Large"));
    EXPECT_EQ(catalog.at(1).catalogDisplayTitle(), QStringLiteral("Medium"));
    EXPECT_EQ(catalog.at(2).catalogDisplayTitle(), QStringLiteral("X Large"));
    // Only the id changes, which shows that the tier is found through it. An id without a tier
    // falls back to the entry's own title.
    LocalModelCatalogEntry unnamed = catalog.at(0);
    unnamed.id = QStringLiteral("some-other-model");
    EXPECT_EQ(unnamed.catalogDisplayTitle(), QStringLiteral("Gemma 4 E4B"));
}

// The lists run in parallel: index 3 stands for xLarge, titled "X Large", stored as "xLarge" and
// tied to gemma4-26b-accurate.
TEST(LocalModelIntelligenceTest, TitlesModelIdsAndRawValues)
{
    const QList<Tier> &tiers = allLocalModelIntelligences();
    ASSERT_EQ(tiers, (QList<Tier>{Tier::small, Tier::medium, Tier::large, Tier::xLarge}));
    const QStringList titles{"Small", "Medium", "Large", "X Large"};
    const QStringList raws{"small", "medium", "large", "xLarge"};
    // Small has no model id, so the loop at the end leaves it out before dereferencing modelID.
    const QList<std::optional<QString>> ids{std::nullopt, QStringLiteral("qwen3-vl-4b-doc"),
                                            QStringLiteral("gemma4-e4b-fast"),
                                            QStringLiteral("gemma4-26b-accurate")};
    for (qsizetype i = 0; i < tiers.size(); ++i) {
        EXPECT_EQ(title(tiers.at(i)), titles.at(i));
        EXPECT_EQ(rawValue(tiers.at(i)), raws.at(i));
        EXPECT_EQ(modelID(tiers.at(i)), ids.at(i));
        // Closes the round trip, as each raw string must lead back to the tier that produced it.
        EXPECT_EQ(localModelIntelligenceFromRawValue(raws.at(i)), tiers.at(i));
    }
    // Every tier but Small names a catalog entry.
    for (Tier tier : {Tier::medium, Tier::large, Tier::xLarge})
        EXPECT_TRUE(LocalModelCatalogEntry::catalogEntryWithID(*modelID(tier)).has_value());
}

TEST(LocalModelIntelligenceTest, FromRawValueIsExact)
{
    EXPECT_EQ(localModelIntelligenceFromRawValue(QStringLiteral("XLarge")), std::nullopt);
    EXPECT_EQ(localModelIntelligenceFromRawValue(QStringLiteral("xlarge")), std::nullopt);
    // The display title is not accepted as a raw value; the other cases differ from a valid one
    // only in letter case.
    EXPECT_EQ(localModelIntelligenceFromRawValue(QStringLiteral("X Large")), std::nullopt);
    EXPECT_EQ(localModelIntelligenceFromRawValue(QStringLiteral("Medium")), std::nullopt);
}

TEST(LocalModelIntelligenceTest, IntelligenceForModel)
{
    const QString accurate = QStringLiteral("gemma4-26b-accurate");
    // The provider is decided first: the same id gives small here and xLarge under mlxLocal.
    EXPECT_EQ(intelligenceForModel(LocalModelProviderKind::foundationModels, accurate), Tier::small);
    EXPECT_EQ(intelligenceForModel(LocalModelProviderKind::mlxLocal, accurate), Tier::xLarge);
    EXPECT_EQ(intelligenceForModel(LocalModelProviderKind::mlxLocal, QStringLiteral("gemma4-e4b-fast")),
              Tier::large);
    // An unknown or empty id yields medium rather than an error, so callers get a tier either way.
    EXPECT_EQ(intelligenceForModel(LocalModelProviderKind::mlxLocal, QStringLiteral("unknown")),
              Tier::medium);
    EXPECT_EQ(intelligenceForModel(LocalModelProviderKind::mlxLocal, QString()), Tier::medium);
}

TEST(LocalModelProviderKindTest, RawValues)
{
    EXPECT_EQ(allLocalModelProviderKinds(),
              (QList<LocalModelProviderKind>{LocalModelProviderKind::foundationModels,
                                             LocalModelProviderKind::mlxLocal}));
    EXPECT_EQ(rawValue(LocalModelProviderKind::foundationModels), QStringLiteral("foundationModels"));
    EXPECT_EQ(rawValue(LocalModelProviderKind::mlxLocal), QStringLiteral("mlxLocal"));
    EXPECT_EQ(localModelProviderKindFromRawValue(QStringLiteral("mlxLocal")),
              LocalModelProviderKind::mlxLocal);
    EXPECT_EQ(localModelProviderKindFromRawValue(QStringLiteral("MLXLocal")), std::nullopt);
    EXPECT_EQ(rawValue(LocalModelCapability::vision), QStringLiteral("vision"));
    EXPECT_EQ(localModelCapabilityFromRawValue(QStringLiteral("text")), LocalModelCapability::text);
    EXPECT_EQ(rawValue(LocalModelCatalogEntry::RuntimeKind::llm), QStringLiteral("llm"));
}

TEST(SystemModelAvailabilityTest, UnavailableOnLinuxUnlessAnotherRuleIsGiven)
{
    EXPECT_FALSE(isSystemModelAvailable());
    // An empty std::function selects the platform rule; the trailing call evaluates the returned
    // function.
    EXPECT_FALSE(systemModelAvailabilityOrPlatformRule({})());
    int calls = 0;
    const std::function<bool()> given = systemModelAvailabilityOrPlatformRule([&] {
        ++calls;
        return true;
    });
    EXPECT_TRUE(given());
    EXPECT_TRUE(given());
    // Evaluated at every use, never cached.
    EXPECT_EQ(calls, 2);
}

TEST(LocalModelCatalogEntryTest, EqualityComparesEveryField)
{
    LocalModelCatalogEntry entry = LocalModelCatalogEntry::catalog().at(0);
    EXPECT_EQ(entry, LocalModelCatalogEntry::catalog().at(0));
    entry.extraEOSTokens.remove(QStringLiteral("<turn|>"));
    EXPECT_NE(entry, LocalModelCatalogEntry::catalog().at(0));
    // Starts again from the stored entry, so the next inequality can come only from the size and
    // not from the removed token.
    entry = LocalModelCatalogEntry::catalog().at(0);
    entry.estimatedDownloadSizeGB = 9.61;
    EXPECT_NE(entry, LocalModelCatalogEntry::catalog().at(0));
}

} // namespace
