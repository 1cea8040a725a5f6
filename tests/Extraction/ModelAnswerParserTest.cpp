/*
 * Feeds model answers to RenameSuggestionJSONParser and checks the suggestion that comes out: the
 * JSON object found inside free text, its fields trimmed and normalised, the base name joined from
 * them, the confidence, and custom fields matched by loosely spelled keys. Whole answers go
 * through the local parse(); confidence values and ISO dates are also tested directly through the
 * parser's static functions. The parameterised suites take each test's suffix from the case's
 * name, so a name must be unique within its suite and made of characters valid in a C++
 * identifier.
 */
#include "Extraction/RenameSuggestionJSONParser.h"

#include <QJsonArray>
#include <QJsonValue>

#include <gtest/gtest.h>

namespace {

// The fixed id lets a test look the parsed value up again: answers spell the label, but
// customValues is keyed by this id.
const CustomFilenameTemplateToken projectCode{
    QUuid::fromString(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")),
    QStringLiteral("Project Code"), QStringLiteral("The project code.")};

// A fresh parser for each call keeps one answer from influencing the next. Without fields, no
// custom value is asked for.
std::optional<RenameSuggestion> parse(const QString &answer,
                                      const QList<CustomFilenameTemplateToken> &fields = {})
{
    return RenameSuggestionJSONParser{}.parseModelOutput(answer, fields);
}

TEST(ModelAnswerParser, ObjectInProseAndCodeFence)
{
    // The date is padded with blanks on purpose: the expected value below holds only if text
    // values are trimmed before the date is checked and used.
    const auto suggestion =
        parse(QStringLiteral("Here you go:\n```json\n{\"date\":\" 2025-04-03 \",\"merchant\":\"Kern & "
                             "Kabel\",\"currency\":\"CHF\","
                             "\"amount\":\"45.00\",\"confidence\":0.92}\n```\nHope it helps."));
    ASSERT_TRUE(suggestion);
    EXPECT_EQ(suggestion->fields.date, QStringLiteral("2025-04-03"));
    EXPECT_EQ(suggestion->fields.merchant, QStringLiteral("Kern & Kabel"));
    EXPECT_EQ(suggestion->fields.currency, QStringLiteral("CHF"));
    EXPECT_EQ(suggestion->fields.amount, QStringLiteral("45.00"));
    EXPECT_DOUBLE_EQ(suggestion->confidence, 0.92);
    // Parts are joined by " - ", but the currency stands directly before the amount as one part:
    // CHF and 45.00 give CHF45.00.
    EXPECT_EQ(suggestion->baseName, QStringLiteral("2025-04-03 - Kern & Kabel - CHF45.00"));
}

// An answer from which no suggestion at all may come, as opposed to one that merely loses a field.
struct NothingCase
{
    const char *name;
    QString answer;
};

class ParserGivesNothingTest : public ::testing::TestWithParam<NothingCase>
{
};

TEST_P(ParserGivesNothingTest, Malformed)
{
    EXPECT_FALSE(parse(GetParam().answer));
}

// The merchant is the one field an answer can't do without: OnlyDate has a valid date and still
// gives nothing. TwoObjects holds two objects that would each do alone; the parser must not pick
// one. In BlankMerchant the doubled backslash leaves a JSON escape, so the merchant is a space, a
// newline and a space, which trims to nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParserGivesNothingTest,
    ::testing::Values(NothingCase{"NoBraces", QStringLiteral("I could not read it.")},
                      NothingCase{"InvalidJson", QStringLiteral("{merchant: Kern}")},
                      NothingCase{"ClosingBeforeOpening", QStringLiteral("} {")},
                      NothingCase{"TwoObjects",
                                  QStringLiteral("{\"merchant\":\"A\"} and {\"merchant\":\"B\"}")},
                      NothingCase{"EmptyMerchant", QStringLiteral("{\"merchant\":\"\"}")},
                      NothingCase{"BlankMerchant", QStringLiteral("{\"merchant\":\" \\n \"}")},
                      NothingCase{"NumericMerchant", QStringLiteral("{\"merchant\":12}")},
                      NothingCase{"OnlyDate", QStringLiteral("{\"date\":\"2025-04-03\"}")}),
    [](const ::testing::TestParamInfo<NothingCase> &info) { return std::string(info.param.name); });

TEST(ModelAnswerParser, DateInAnotherFormIsDroppedAndConfidenceDefaults)
{
    // A day-first date is dropped, not converted, since 03.04. could be read as either month. The
    // merchant alone still carries the suggestion, and with no confidence key the default of 0.9
    // applies.
    const auto suggestion = parse(QStringLiteral("{\"merchant\":\"Albis Motion\",\"date\":\"03.04.2025\"}"));
    ASSERT_TRUE(suggestion);
    EXPECT_EQ(suggestion->fields.date, std::nullopt);
    EXPECT_EQ(suggestion->baseName, QStringLiteral("Albis Motion"));
    EXPECT_DOUBLE_EQ(suggestion->confidence, 0.9);
}

TEST(ModelAnswerParser, ValuesOfTheWrongTypeAreAbsent)
{
    // Three ways to be absent: a JSON number where text is expected, a null, and text that is
    // blank after trimming. None of them costs the whole answer, and the base name shrinks to the
    // merchant without stray separators.
    const auto suggestion =
        parse(QStringLiteral("{\"merchant\":\"A\",\"amount\":12.5,\"currency\":null,\"vat_amount\":\"  \"}"));
    ASSERT_TRUE(suggestion);
    EXPECT_EQ(suggestion->fields.amount, std::nullopt);
    EXPECT_EQ(suggestion->fields.currency, std::nullopt);
    EXPECT_EQ(suggestion->fields.vatAmount, std::nullopt);
    EXPECT_EQ(suggestion->baseName, QStringLiteral("A"));
}

TEST(ModelAnswerParser, AmountsNormalisedAndVatPercentCleaned)
{
    // From "CHF 1'234,50" the letters and the grouping apostrophe go and the decimal comma becomes
    // a point: 1234.50. The percent sign and the trailing EUR go likewise.
    const auto suggestion =
        parse(QStringLiteral("{\"merchant\":\"A\",\"amount\":\"CHF 1'234,50\",\"vat_percent\":\"7,7 "
                             "%\",\"vat_amount\":\"3.20 EUR\"}"));
    ASSERT_TRUE(suggestion);
    EXPECT_EQ(suggestion->fields.amount, QStringLiteral("1234.50"));
    EXPECT_EQ(suggestion->fields.vatPercent, QStringLiteral("7.7"));
    EXPECT_EQ(suggestion->fields.vatAmount, QStringLiteral("3.20"));
    // The CHF written inside the amount is not moved to the currency, so the name shows the bare
    // number.
    EXPECT_EQ(suggestion->baseName, QStringLiteral("A - 1234.50"));
}

// The value is a QJsonValue rather than JSON text, so that an undefined value, which no JSON text
// can spell, can be a case too.
struct ConfidenceCase
{
    const char *name;
    QJsonValue value;
    std::optional<double> expected;
};

class ConfidenceTest : public ::testing::TestWithParam<ConfidenceCase>
{
};

TEST_P(ConfidenceTest, Parses)
{
    const auto confidence = RenameSuggestionJSONParser::parseConfidence(GetParam().value);
    // Presence is compared first and a mismatch ends the test, so past the early return both
    // optionals hold a value and may be dereferenced.
    ASSERT_EQ(confidence.has_value(), GetParam().expected.has_value());
    if (!confidence)
        return;
    EXPECT_DOUBLE_EQ(*confidence, *GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfidenceTest,
    ::testing::Values(ConfidenceCase{"Fraction", QJsonValue(0.8), 0.8},
                      ConfidenceCase{"Percentage", QJsonValue(85), 0.85},
                      ConfidenceCase{"PercentText", QJsonValue(QStringLiteral("85%")), 0.85},
                      ConfidenceCase{"CommaText", QJsonValue(QStringLiteral(" 0,7 ")), 0.7},
                      ConfidenceCase{"AboveHundred", QJsonValue(250), 1.0},
                      ConfidenceCase{"Negative", QJsonValue(-3), 0.0},
                      ConfidenceCase{"Words", QJsonValue(QStringLiteral("high")), std::nullopt},
                      ConfidenceCase{"NotFinite", QJsonValue(QStringLiteral("inf")), std::nullopt},
                      ConfidenceCase{"Array", QJsonValue(QJsonArray{1}), std::nullopt},
                      ConfidenceCase{"Null", QJsonValue(QJsonValue::Null), std::nullopt},
                      ConfidenceCase{"Absent", QJsonValue(QJsonValue::Undefined), std::nullopt}),
    [](const ::testing::TestParamInfo<ConfidenceCase> &info) { return std::string(info.param.name); });

TEST(ModelAnswerParser, UnreadableConfidenceDefaults)
{
    // parseConfidence gives nothing for "high", as the suite above shows; the whole parse then
    // falls back to 0.9 instead of refusing the answer.
    const auto suggestion = parse(QStringLiteral("{\"merchant\":\"A\",\"confidence\":\"high\"}"));
    ASSERT_TRUE(suggestion);
    EXPECT_DOUBLE_EQ(suggestion->confidence, 0.9);
}

// An empty expected value means the custom field is missing while the suggestion itself still
// succeeds.
struct CustomCase
{
    const char *name;
    QString answer;
    std::optional<QString> expected;
};

class CustomValueTest : public ::testing::TestWithParam<CustomCase>
{
};

TEST_P(CustomValueTest, Found)
{
    const auto suggestion = parse(GetParam().answer, {projectCode});
    ASSERT_TRUE(suggestion);
    // The lookup goes through an iterator so that an id without an entry can be told from an entry
    // holding empty text.
    const auto it = suggestion->fields.customValues.constFind(projectCode.id);
    const std::optional<QString> value =
        it == suggestion->fields.customValues.constEnd() ? std::nullopt : std::optional<QString>(*it);
    EXPECT_EQ(value, GetParam().expected);
}

// Keys match whatever their case, accents or separator: project_code, PROJECT-CODE and the
// accented spelling all reach "Project Code". The "custom" object is searched before the top
// level, so C wins over T, but an empty value there doesn't count and Z is taken from the top
// level. A number is not accepted as text, and a "custom" that is no object is passed over.
INSTANTIATE_TEST_SUITE_P(
    Cases, CustomValueTest,
    ::testing::Values(
        CustomCase{"LooseKeyInCustom",
                   QStringLiteral("{\"merchant\":\"A\",\"custom\":{\"project_code\":\" X-12 \"}}"),
                   QStringLiteral("X-12")},
        CustomCase{"TopLevel", QStringLiteral("{\"merchant\":\"A\",\"Project Code\":\"Y\"}"),
                   QStringLiteral("Y")},
        CustomCase{
            "EmptyInCustomThenTopLevel",
            QStringLiteral("{\"merchant\":\"A\",\"custom\":{\"Project Code\":\"\"},\"Project Code\":\"Z\"}"),
            QStringLiteral("Z")},
        CustomCase{
            "CustomFirst",
            QStringLiteral("{\"merchant\":\"A\",\"custom\":{\"PROJECT-CODE\":\"C\"},\"Project Code\":\"T\"}"),
            QStringLiteral("C")},
        CustomCase{"DiacriticsFolded",
                   QStringLiteral(u"{\"merchant\":\"A\",\"custom\":{\"Projéct Códe\":\"D\"}}"),
                   QStringLiteral("D")},
        CustomCase{"NotText", QStringLiteral("{\"merchant\":\"A\",\"custom\":{\"Project Code\":5}}"),
                   std::nullopt},
        CustomCase{"Missing", QStringLiteral("{\"merchant\":\"A\",\"custom\":\"none\"}"), std::nullopt}),
    [](const ::testing::TestParamInfo<CustomCase> &info) { return std::string(info.param.name); });

TEST(StrictIsoDate, OnlyRealDatesInTheExactForm)
{
    // 2024 is a leap year and 2025 is not, so the same day passes once and fails once: the
    // calendar is checked, not just the digit pattern. Missing zero padding or a trailing time
    // fails too.
    EXPECT_TRUE(RenameSuggestionJSONParser::isStrictISODate(QStringLiteral("2024-02-29")));
    EXPECT_FALSE(RenameSuggestionJSONParser::isStrictISODate(QStringLiteral("2025-02-29")));
    EXPECT_FALSE(RenameSuggestionJSONParser::isStrictISODate(QStringLiteral("2025-4-3")));
    EXPECT_FALSE(RenameSuggestionJSONParser::isStrictISODate(QStringLiteral("2025-04-03T10:00")));
    EXPECT_FALSE(RenameSuggestionJSONParser::isStrictISODate(QStringLiteral("YYYY-MM-DD")));
}

} // namespace
