/*
 * Pins down by example how a vendor name is picked from recognised text, so that a changed
 * threshold, word list or weight shows up as a named failing case. Three tables feed parameterised
 * tests of text-only rules: the vendor lookup, the merchant line with its file-name fallback, and
 * the plausibility of a single line. The remaining tests build text boxes with observation() and
 * follow them through vendorCandidate(), which cleans, filters and scores one box, to
 * extractVendor(), which picks the best. Inputs are literals and the paths are plain strings, so
 * no case depends on another or on a document on disk.
 */
#include "Extraction/RenameSuggestionService.h"
#include "Extraction/VisionVendorExtractor.h"

#include <gtest/gtest.h>

namespace {

struct KnownVendorCase
{
    // Becomes part of the generated test's name, so it must be unique within its table and made of
    // characters googletest accepts in a name, without spaces or hyphens.
    const char *name;
    QString text;
    // std::nullopt means that no vendor is recognised, which is a different answer from an empty
    // name.
    std::optional<QString> expected;
};

class KnownVendorTest : public ::testing::TestWithParam<KnownVendorCase>
{
};

TEST_P(KnownVendorTest, MatchesListThenRules)
{
    EXPECT_EQ(RenameSuggestionService::knownVendor(GetParam().text), GetParam().expected);
}

// Matching ignores case, accents and runs of punctuation, yet the result is spelt as listed:
// "berg---bogen, klg" gives "Berg & Bogen KLG". In ListOrderDecides, Birse Audio comes first in
// the text but Limmat Studio GmbH is returned, so position in the text does not decide. "Apple
// Account" counts as Apple only together with "App Store" or "Receipt"; alone it lets later rules
// try, which is how the mailgun text still gives Mailgun.
INSTANTIATE_TEST_SUITE_P(
    Cases, KnownVendorTest,
    ::testing::Values(
        KnownVendorCase{"NormalisedSubstring", QStringLiteral("Invoice\nKERN & KABEL GmbH\nZurich"),
                        QStringLiteral("Kern & Kabel")},
        KnownVendorCase{"WithoutAccent", QStringLiteral("Rhone Conseil Sarl, Geneve"),
                        QStringLiteral(u"Rhone Conseil Sàrl")},
        KnownVendorCase{"PunctuationRuns", QStringLiteral("berg---bogen, klg"),
                        QStringLiteral("Berg & Bogen KLG")},
        KnownVendorCase{"ListOrderDecides", QStringLiteral("Birse Audio and Limmat Studio GmbH"),
                        QStringLiteral("Limmat Studio GmbH")},
        KnownVendorCase{"AppleWithAppStore", QStringLiteral("Your Apple Account ... App Store"),
                        QStringLiteral("Apple")},
        KnownVendorCase{"AppleWithReceipt", QStringLiteral("Receipt\nApple Account: a@b.c"),
                        QStringLiteral("Apple")},
        KnownVendorCase{"AppleAccountAloneFallsThrough", QStringLiteral("Apple Account via mailgun"),
                        QStringLiteral("Mailgun")},
        KnownVendorCase{"AppleAccountAlone", QStringLiteral("Apple Account"), std::nullopt},
        KnownVendorCase{"VercelInc", QStringLiteral("Vercel Inc."), QStringLiteral("Vercel")},
        KnownVendorCase{"VercelMail", QStringLiteral("Questions? billing@vercel.com"),
                        QStringLiteral("Vercel")},
        KnownVendorCase{"FalReceipt", QStringLiteral("Receipt from fal"), QStringLiteral("fal")},
        KnownVendorCase{"FalLegalName", QStringLiteral("Features & Labels, Inc."), QStringLiteral("fal")},
        KnownVendorCase{"AdobeSystems", QStringLiteral("ADOBE SYSTEMS SOFTWARE IRELAND"),
                        QStringLiteral("Adobe")},
        KnownVendorCase{"AdobeDomain", QStringLiteral("see adobe.com/go/billing"), QStringLiteral("Adobe")},
        KnownVendorCase{"Nothing", QStringLiteral("Cafe Blume"), std::nullopt}),
    [](const ::testing::TestParamInfo<KnownVendorCase> &info) { return std::string(info.param.name); });

struct MerchantCase
{
    const char *name;
    QString text;
    // Supplies the fallback name when no line of the text qualifies.
    QString filePath;
    QString expected;
};

class MerchantFromTextTest : public ::testing::TestWithParam<MerchantCase>
{
};

TEST_P(MerchantFromTextTest, FirstQualifyingLine)
{
    EXPECT_EQ(RenameSuggestionService::merchantFromText(GetParam().text, GetParam().filePath),
              GetParam().expected);
}

// Its base name, "My Scan 006", is the result expected where the text yields no merchant;
// elsewhere it must not appear.
const QString scanPath = QStringLiteral("/docs/My Scan 006.pdf");

// The two cut cases differ by one character: four groups of eleven make 44, so "Abcd" ends exactly
// at 48, while "Abc " ends in a space that is trimmed away, leaving 47. Acme as the thirteenth
// non-empty line comes too late, but thirteen line breaks before "1" use up none of the twelve.
// The fallback drops only the last suffix and cleans the rest, so "a: b.c.pdf" becomes "a b.c".
INSTANTIATE_TEST_SUITE_P(
    Cases, MerchantFromTextTest,
    ::testing::Values(
        MerchantCase{"PrefixesSkipped", QStringLiteral(u"RECEIPT\nOrder #123\nCafé Blume\nTotal 4.50"),
                     scanPath, QStringLiteral(u"Café Blume")},
        MerchantCase{"FoldedPrefix", QStringLiteral(u"TÖTAL 4.50\nBlume"), scanPath, QStringLiteral("Blume")},
        MerchantCase{"HalfDigitsQualifies", QStringLiteral(u"12345 Zürich\nNext"), scanPath,
                     QStringLiteral(u"12345 Zürich")},
        MerchantCase{"ShortDigitsRejected", QStringLiteral("123\nAcme"), scanPath, QStringLiteral("Acme")},
        MerchantCase{"TooShort", QStringLiteral("AB\nAcme"), scanPath, QStringLiteral("Acme")},
        MerchantCase{"Sanitised", QStringLiteral("  Acme / Sons: Ltd  "), scanPath,
                     QStringLiteral("Acme Sons Ltd")},
        MerchantCase{"CutAt48", QStringLiteral("Abcdefghij Abcdefghij Abcdefghij Abcdefghij Abcdefghij"),
                     scanPath, QStringLiteral("Abcdefghij Abcdefghij Abcdefghij Abcdefghij Abcd")},
        MerchantCase{"CutThenTrimmed",
                     QStringLiteral("Abcdefghij Abcdefghij Abcdefghij Abcdefghij Abc defgh"), scanPath,
                     QStringLiteral("Abcdefghij Abcdefghij Abcdefghij Abcdefghij Abc")},
        MerchantCase{"OnlyFirst12Lines", QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\nAcme"),
                     scanPath, QStringLiteral("My Scan 006")},
        MerchantCase{"EmptyLinesDoNotCount", QStringLiteral("\n\n\n\n\n\n\n\n\n\n\n\n\n1\nAcme"), scanPath,
                     QStringLiteral("Acme")},
        MerchantCase{"FileNameFallback", QStringLiteral("Invoice\nTotal 3.00"),
                     QStringLiteral("/x/a: b.c.pdf"), QStringLiteral("a b.c")}),
    [](const ::testing::TestParamInfo<MerchantCase> &info) { return std::string(info.param.name); });

struct PlausibleCase
{
    const char *name;
    QString text;
    bool expected;
};

class PlausibleVendorLineTest : public ::testing::TestWithParam<PlausibleCase>
{
};

TEST_P(PlausibleVendorLineTest, Decides)
{
    EXPECT_EQ(VisionVendorExtractor::isPlausibleVendorLine(GetParam().text), GetParam().expected);
}

// Stop words match inside longer words, so "Hotel Krone" fails on its "tel", whereas "save" counts
// only with a space after it and "Saveur" passes. Letters are counted apart from length: "A-B 1"
// has five characters but only two letters. Digits are weighed against letters: three against
// three fails in "ABC 123", two against ten passes in "Shop 24 Zurich".
INSTANTIATE_TEST_SUITE_P(
    Cases, PlausibleVendorLineTest,
    ::testing::Values(PlausibleCase{"Name", QStringLiteral("Kern & Kabel"), true},
                      PlausibleCase{"StopWordInvoice", QStringLiteral("Invoice INV-2025-001"), false},
                      PlausibleCase{"StopWordTel", QStringLiteral("Tel 044 123 45 67"), false},
                      PlausibleCase{"StopWordInsideWord", QStringLiteral("Hotel Krone"), false},
                      PlausibleCase{"ReferenceNumber", QStringLiteral("AB1234567"), false},
                      PlausibleCase{"LowerCaseReferenceHasTooFewLetters", QStringLiteral("ab1234567"), false},
                      PlausibleCase{"ShortDate", QStringLiteral("Kasse 12.03.25"), false},
                      PlausibleCase{"FiveWords", QStringLiteral("one two three four five"), false},
                      PlausibleCase{"FourWords", QStringLiteral("one two three four"), true},
                      PlausibleCase{"TooShort", QStringLiteral("AB"), false},
                      PlausibleCase{"TooLong", QString(65, u'a'), false},
                      PlausibleCase{"TwoLetters", QStringLiteral("A-B 1"), false},
                      PlausibleCase{"DigitsWithFewLetters", QStringLiteral("ABC 123"), false},
                      PlausibleCase{"DigitsHalfTheLetters", QStringLiteral("Shop 24 Zurich"), true},
                      PlausibleCase{"SaveNeedsTheSpace", QStringLiteral("Saveur"), true},
                      PlausibleCase{"SaveWithSpace", QStringLiteral("Save 20"), false}),
    [](const ::testing::TestParamInfo<PlausibleCase> &info) { return std::string(info.param.name); });

// Takes the centre of the box because position is scored from there; a larger midY lies higher on
// the page.
TextObservation observation(const QString &text, double midX, double midY, double height,
                            double confidence = 0.5)
{
    // The expected scores contain no term for width, so one fixed value serves all boxes.
    const double width = 0.3;
    return {text, confidence, QRectF(midX - width / 2, midY - height / 2, width, height)};
}

TEST(VendorCandidate, ScoreAddsPositionSizeConfidenceCentringAndSpace)
{
    const auto candidate = VisionVendorExtractor::vendorCandidate(
        observation(QStringLiteral("Kern Kabel"), 0.5, 0.9, 0.05, 0.8));
    ASSERT_TRUE(candidate);
    EXPECT_EQ(candidate->text, QStringLiteral("Kern Kabel"));
    // In order: height on the page, 0.05 of text height times 12, confidence, full marks for a
    // centred box, and a bonus for the space in the name; together 4.53.
    EXPECT_NEAR(candidate->score, 0.9 * 2.2 + 0.6 + 0.8 + 1.0 + 0.15, 1e-9);
}

TEST(VendorCandidate, SizeAndCentringAreCapped)
{
    const auto candidate =
        VisionVendorExtractor::vendorCandidate(observation(QStringLiteral("Blume"), 0.0, 0.8, 0.2, 0.0));
    ASSERT_TRUE(candidate);
    // A text height of 0.2 would give 2.4 at 12 per unit but stops at 1.2. Being 0.5 off centre
    // costs 0.7, still below the cap, and "Blume" has no space to earn the bonus.
    EXPECT_NEAR(candidate->score, 0.8 * 2.2 + 1.2 + 0.0 + (1 - 0.7), 1e-9);
    const auto far =
        VisionVendorExtractor::vendorCandidate(observation(QStringLiteral("Blume"), 1.2, 0.8, 0.2, 0.0));
    ASSERT_TRUE(far);
    // At 0.7 off centre the same rate of 1.4 would cost 0.98; the cap holds it at 0.8, so centring
    // never turns negative.
    EXPECT_NEAR(far->score, 0.8 * 2.2 + 1.2 + 0.0 + (1 - 0.8), 1e-9);
}

TEST(VendorCandidate, MustStandStrictlyAboveTheMiddle)
{
    // A box of height 0 has its centre exactly at its y.
    EXPECT_FALSE(
        VisionVendorExtractor::vendorCandidate({QStringLiteral("Blume"), 0.5, QRectF(0.35, 0.55, 0.3, 0.0)}));
    // The limit is 0.55 itself, which is refused above; 0.56 is enough.
    EXPECT_TRUE(
        VisionVendorExtractor::vendorCandidate(observation(QStringLiteral("Blume"), 0.5, 0.56, 0.04)));
}

// Cleaning comes first, so stray spaces and a colon neither disqualify a name nor reach the
// result.
TEST(VendorCandidate, CleanedBeforeThePlausibilityTest)
{
    const auto candidate =
        VisionVendorExtractor::vendorCandidate(observation(QStringLiteral("  Acme:  Corp "), 0.5, 0.9, 0.04));
    ASSERT_TRUE(candidate);
    EXPECT_EQ(candidate->text, QStringLiteral("Acme Corp"));
    EXPECT_FALSE(
        VisionVendorExtractor::vendorCandidate(observation(QStringLiteral("Total"), 0.5, 0.9, 0.04)));
    EXPECT_FALSE(VisionVendorExtractor::vendorCandidate(observation(QString(), 0.5, 0.9, 0.04)));
}

TEST(ExtractVendor, HighestScoreWinsAndTheFirstOfATie)
{
    const QList<TextObservation> lines{
        observation(QStringLiteral("Low Shop"), 0.5, 0.6, 0.04),
        observation(QStringLiteral("First Tie"), 0.5, 0.9, 0.04),
        observation(QStringLiteral("Second Tie"), 0.5, 0.9, 0.04),
        observation(QStringLiteral("Total 12.00"), 0.5, 0.95, 0.1),
        observation(QStringLiteral("Bottom Big"), 0.5, 0.2, 0.1),
    };
    // Both ties score 4.11 and the earlier one is kept. "Total 12.00" would reach 4.94 and win,
    // were it not dropped as implausible before scores are compared; "Bottom Big" is too low on
    // the page.
    EXPECT_EQ(VisionVendorExtractor::extractVendor(lines), QStringLiteral("First Tie"));
}

TEST(ExtractVendor, NoCandidateGivesNothing)
{
    // A plausible name alone is not enough: at 0.3 it stands below the limit, and there is no
    // fallback to the best refused line.
    EXPECT_EQ(VisionVendorExtractor::extractVendor(
                  QList<TextObservation>{observation(QStringLiteral("Blume"), 0.5, 0.3, 0.04)}),
              std::nullopt);
    EXPECT_EQ(VisionVendorExtractor::extractVendor(QList<TextObservation>{}), std::nullopt);
}

} // namespace
