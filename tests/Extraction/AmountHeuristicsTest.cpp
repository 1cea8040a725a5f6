/*
 * Checks how amounts of money, currencies and VAT figures are read out of plain document text.
 * Short sample texts go straight into static functions of the service, and the answers are
 * compared with expected values held in tables. A table row carries a name, a text and the
 * expected answer; the parameterised test makes one call per row, and the lambda at the table's
 * end turns the row's name into the test's name. Candidate scoring comes first and the choice of
 * the best amount builds on it, so a changed score can fail both tables. The rows share no state
 * and may run in any order.
 */
#include "Extraction/RenameSuggestionService.h"

#include <gtest/gtest.h>

namespace {

using Candidates = QList<RenameSuggestionService::AmountCandidate>;

// Scores with the service's own pattern, so the rows below cover what counts as an amount and how
// it is scored in one go. The test of a broken pattern calls the service directly, because it has
// to pass a pattern of its own.
Candidates candidates(const QString &text)
{
    return RenameSuggestionService::amountCandidates(text, RenameSuggestionService::amountPattern());
}

struct CandidateCase
{
    // Becomes part of the GoogleTest name, so it may hold only letters, digits and underscores and
    // must be unique within its table.
    const char *name;
    QString text;
    // The candidates in the order they stand in the text, each as amount text and score. The whole
    // list is compared, so an extra, missing or reordered candidate fails the row, and an empty
    // list means that nothing in the text counts as an amount.
    Candidates expected;
};

// Needs no members, since the service's functions are static. The class only ties the test body to
// its table through the shared suite name.
class AmountCandidatesTest : public ::testing::TestWithParam<CandidateCase>
{
};

TEST_P(AmountCandidatesTest, ScoresEveryAmountByItsContext)
{
    EXPECT_EQ(candidates(GetParam().text), GetParam().expected);
}

// Words on either side move the score: 45.00 gets 100 from a plain "Total" in other rows' terms,
// but -40 once "VAT 3.20" follows it. A nearby line counts too, as "Subtotal" above pulls the
// 45.00 of the total line down to -40. In the amount's text a decimal comma becomes a dot while
// the grouping stays, so "1.234,56" gives "1.234.56", which is not a number that can be parsed as
// it stands. A percent sign rules an amount out across ordinary or no-break spaces, but not across
// a line break.
INSTANTIATE_TEST_SUITE_P(
    Cases, AmountCandidatesTest,
    ::testing::Values(
        CandidateCase{"PlainTotalWithGrouping",
                      QStringLiteral("Total CHF 1'234.50"),
                      {{QStringLiteral("1'234.50"), 100}}},
        CandidateCase{"StrongTotal", QStringLiteral("Grand Total: 45.00"), {{QStringLiteral("45.00"), 120}}},
        CandidateCase{"PaymentOnly", QStringLiteral("Paid with Visa 45.00"), {{QStringLiteral("45.00"), 85}}},
        CandidateCase{"SubtotalWindowReachesTotal",
                      QStringLiteral("Subtotal 40.00\nTotal 45.00"),
                      {{QStringLiteral("40.00"), -140}, {QStringLiteral("45.00"), -40}}},
        CandidateCase{"VatAfterTotalOnOneLine",
                      QStringLiteral("Total 45.00 VAT 3.20"),
                      {{QStringLiteral("45.00"), -40}, {QStringLiteral("3.20"), -40}}},
        CandidateCase{"CommaDecimals", QStringLiteral("12,50"), {{QStringLiteral("12.50"), 0}}},
        CandidateCase{
            "DotGroupsCommaDecimals", QStringLiteral("1.234,56"), {{QStringLiteral("1.234.56"), 0}}},
        CandidateCase{
            "TypographicApostrophe", QStringLiteral(u"Total 2’500.00"), {{QStringLiteral("2’500.00"), 100}}},
        CandidateCase{"NoDecimalsIsNoAmount", QStringLiteral("45"), {}},
        CandidateCase{"SwissIdentifierWithLabel", QStringLiteral("UID CHE 123.456.78 MWST"), {}},
        CandidateCase{"SwissIdentifierPattern", QStringLiteral("CHE 123.456.789.00"), {}},
        CandidateCase{"GluedToLetters", QStringLiteral("INV12.50"), {}},
        CandidateCase{"GluedToLowerCaseLetters", QStringLiteral("inv12.50"), {}},
        CandidateCase{
            "SymbolAndCodeBelongToTheMatch", QStringLiteral(u"€ 9.90 EUR"), {{QStringLiteral("9.90"), 0}}},
        CandidateCase{"ThreeDecimalsIsNoAmount", QStringLiteral("1.505"), {}},
        CandidateCase{
            "PercentageIsNoAmount", QStringLiteral("Rate 8.25 % then 2.10"), {{QStringLiteral("2.10"), 0}}},
        CandidateCase{"PercentageGluedToItsSign", QStringLiteral("12.50%"), {}},
        CandidateCase{"PercentageAfterNoBreakSpace", QStringLiteral(u"12,50\u00A0%"), {}},
        CandidateCase{"PercentSignOnTheNextLineDoesNotCount",
                      QStringLiteral("12.50\n%"),
                      {{QStringLiteral("12.50"), 0}}},
        CandidateCase{"NoBreakSpaceGroupsThousands",
                      QStringLiteral(u"Total 2\u00A0289,00\u00A0€"),
                      {{QStringLiteral(u"2\u00A0289.00"), 100}}},
        CandidateCase{"NarrowNoBreakSpaceGroupsThousandsAfterCode",
                      QStringLiteral(u"Total CHF\u202F1\u202F234.50"),
                      {{QStringLiteral(u"1\u202F234.50"), 100}}},
        CandidateCase{
            "NoBreakSpaceAfterSymbol", QStringLiteral(u"€\u00A09.90"), {{QStringLiteral("9.90"), 0}}},
        CandidateCase{
            "NoBreakSpaceBeforeCode", QStringLiteral(u"9.90\u202FEUR"), {{QStringLiteral("9.90"), 0}}}),
    [](const ::testing::TestParamInfo<CandidateCase> &info) { return std::string(info.param.name); });

TEST(AmountCandidates, PatternThatDoesNotCompileGivesNone)
{
    // The text holds a valid amount, so the empty result can come only from the pattern, whose
    // group and bracket are both left open. A bad pattern has to end in an empty list, not in a
    // crash or a fallback to the usual pattern.
    EXPECT_TRUE(RenameSuggestionService::amountCandidates(QStringLiteral("12.50"), QStringLiteral("([0-9"))
                    .isEmpty());
}

struct BestAmountCase
{
    const char *name;
    QString text;
    // The winner's text in the form the candidates have, with a dot before the decimals. No value
    // means that the text holds no amount, which is different from an empty string.
    std::optional<QString> expected;
};

class BestAmountTest : public ::testing::TestWithParam<BestAmountCase>
{
};

TEST_P(BestAmountTest, TakesTheBestCandidate)
{
    EXPECT_EQ(RenameSuggestionService::bestAmount(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BestAmountTest,
    ::testing::Values(
        BestAmountCase{"NoPositiveScoreTakesLargestValue", QStringLiteral("Subtotal 40.00\nTotal 45.00"),
                       QStringLiteral("45.00")},
        BestAmountCase{"VatOnTheTotalLine", QStringLiteral("Total 45.00 VAT 3.20"), QStringLiteral("45.00")},
        BestAmountCase{"NoKeywordsLargestValue", QStringLiteral("12.00 then 120.00 then 9.50"),
                       QStringLiteral("120.00")},
        BestAmountCase{"HighestScoreWins",
                       QStringLiteral("Total 45.00\n"
                                      "..........................................................."
                                      "...............................\nAmount due 50.00"),
                       QStringLiteral("50.00")},
        BestAmountCase{"FirstOfEqualScores",
                       QStringLiteral("Total 45.00\n"
                                      "..........................................................."
                                      "...............................\nTotal 50.00"),
                       QStringLiteral("45.00")},
        BestAmountCase{"RawTextOfLargest", QStringLiteral("1.234,56 and 99.00"), QStringLiteral("1.234.56")},
        BestAmountCase{"Nothing", QStringLiteral("no money here"), std::nullopt},
        BestAmountCase{"PercentageIsNotTheLargest", QStringLiteral("Discount 50.00 %\n12.00"),
                       QStringLiteral("12.00")},
        BestAmountCase{"NoBreakSpaceGroupedIsReadWhole", QStringLiteral(u"787,66 €\n2\u00A0289,00 €"),
                       QStringLiteral(u"2\u00A0289.00")}),
    [](const ::testing::TestParamInfo<BestAmountCase> &info) { return std::string(info.param.name); });

// Shared by the currency, VAT rate and VAT amount tables below, which all map a text to one
// optional string.
struct TextCase
{
    const char *name;
    QString text;
    // No value when the text gives no answer; the service must not return an empty string instead.
    std::optional<QString> expected;
};

class CurrencyTest : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(CurrencyTest, FirstPatternInOrderDecides)
{
    EXPECT_EQ(RenameSuggestionService::detectCurrency(GetParam().text), GetParam().expected);
}

// The order of the currencies decides, not their place in the text: CHF goes before USD, USD
// before EUR and EUR before GBP. So "€ 3 and $ 4" gives USD although the euro sign comes first.
// Codes match in either case but only as whole words, which is why "EUROPE" gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurrencyTest,
    ::testing::Values(TextCase{"ChfBeforeDollar", QStringLiteral("$ 12 and CHF"), QStringLiteral("CHF")},
                      TextCase{"DollarBeforeEuro", QStringLiteral(u"€ 3 and $ 4"), QStringLiteral("USD")},
                      TextCase{"DollarOnly", QStringLiteral("$9.99"), QStringLiteral("USD")},
                      TextCase{"EuroBeforePound", QStringLiteral(u"£ 3 and € 4"), QStringLiteral("EUR")},
                      TextCase{"CodeAnyCase", QStringLiteral("gbp 4.00"), QStringLiteral("GBP")},
                      TextCase{"CodeInsideWord", QStringLiteral("EUROPE"), std::nullopt},
                      TextCase{"None", QStringLiteral("RM 9.00"), std::nullopt}),
    [](const ::testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });

class VatPercentTest : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(VatPercentTest, ReadsTheRate)
{
    EXPECT_EQ(RenameSuggestionService::extractVATPercent(GetParam().text), GetParam().expected);
}

// A rate after the keyword is looked for in the whole text before a rate in front of it counts.
// That is why "5% tax" on the first line loses to "VAT 19%" on the second. Keyword and rate must
// share a line, and a decimal comma comes back as a dot, so "8,1 %" gives "8.1".
INSTANTIATE_TEST_SUITE_P(
    Cases, VatPercentTest,
    ::testing::Values(TextCase{"KeywordBefore", QStringLiteral("MwSt. 7.7% 3.20"), QStringLiteral("7.7")},
                      TextCase{"KeywordAfter", QStringLiteral("8,1 % MWST"), QStringLiteral("8.1")},
                      TextCase{"Whole", QStringLiteral("VAT 20%"), QStringLiteral("20")},
                      TextCase{"KeywordBeforeWinsOverEarlierAfter", QStringLiteral("5% tax\nVAT 19%"),
                               QStringLiteral("19")},
                      TextCase{"OtherLine", QStringLiteral("VAT\n19%"), std::nullopt},
                      TextCase{"None", QStringLiteral("Total 19.00"), std::nullopt}),
    [](const ::testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });

class VatAmountTest : public ::testing::TestWithParam<TextCase>
{
};

// Unlike the best amount, this result keeps its decimal comma: "2 289,00" with a no-break space
// stays as it is, where the candidates would give "2 289.00". Code that compares the two has to
// bring them to one form first.
TEST_P(VatAmountTest, ReadsTheAmountAsWritten)
{
    EXPECT_EQ(RenameSuggestionService::extractVATAmount(GetParam().text), GetParam().expected);
}

// Numbers followed by a percent sign are passed over even when they look like amounts, so "Sales
// tax 8.25 % 2.10" gives 2.10 and "VAT 19.00 %" gives nothing. Of several amounts after the
// keyword the first is taken, 100.00 in "VAT 19% on 100.00: 19.00". A piece of a longer number
// does not count: neither half of "1.2345.67" is returned.
INSTANTIATE_TEST_SUITE_P(
    Cases, VatAmountTest,
    ::testing::Values(
        TextCase{"RateInParentheses", QStringLiteral("VAT (7.7%) CHF 3.20"), QStringLiteral("3.20")},
        TextCase{"AfterTheRate", QStringLiteral("MWST 8.1% 12.40"), QStringLiteral("12.40")},
        TextCase{"Grouped", QStringLiteral("VAT 1'234.50"), QStringLiteral("1'234.50")},
        TextCase{"KeywordAfter", QStringLiteral("incl. 12.40 MWST"), QStringLiteral("12.40")},
        TextCase{"GluedKeyword", QStringLiteral("VAT12.40"), std::nullopt},
        TextCase{"FirstOfTwoAmounts", QStringLiteral("VAT 19% on 100.00: 19.00"), QStringLiteral("100.00")},
        TextCase{"NeverInsideALongerNumber", QStringLiteral("Tax 1.2345.67"), std::nullopt},
        TextCase{"OtherLine", QStringLiteral("VAT\n3.20"), std::nullopt},
        TextCase{"RateWithTwoDecimalsIsSkipped", QStringLiteral("Sales tax 8.25 % 2.10"),
                 QStringLiteral("2.10")},
        TextCase{"RateGluedToItsSignIsSkipped", QStringLiteral("Sales Tax 8.25% 2.10"),
                 QStringLiteral("2.10")},
        TextCase{"RateOnlyIsNoAmount", QStringLiteral("VAT 19.00 %"), std::nullopt},
        TextCase{"KeywordAfterRateIsNoAmount", QStringLiteral("19.00 % MwSt"), std::nullopt},
        TextCase{"NoBreakSpaceGroupedAfterSymbol", QStringLiteral(u"MwSt.\u00A0€\u00A02\u00A0289,00"),
                 QStringLiteral(u"2\u00A0289,00")},
        TextCase{"NarrowNoBreakSpaceAfterCode", QStringLiteral(u"VAT CHF\u202F3.20"),
                 QStringLiteral("3.20")}),
    [](const ::testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });

} // namespace
