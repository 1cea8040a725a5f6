/*
 * Checks the text and JSON forms of filename templates: token names and titles, template parts,
 * and custom fields with their prompts. The JSON tests compare against literal stored documents as
 * well as round trips, because a round trip alone would still pass if writer and reader changed
 * together and could no longer read saved data. Decoding is strict about what it needs and lenient
 * about extra keys, and one bad element makes the whole list fail.
 */
#include "Documents/Naming/FilenameTemplatePart.h"

#include "QtGTestPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using Token = FilenameTemplateToken;

TEST(FilenameTemplateTokenTest, RawValuesAndTitlesInDeclarationOrder)
{
    // The raw values are what the JSON stores, so renaming one makes saved templates unreadable,
    // while titles are the texts for display. Both lists must follow the order of the enum, as the
    // loop matches them by position.
    const QStringList raw{"date",      "vendor", "currency", "amount", "vatPercent",
                          "vatAmount", "year",   "month",    "index",  "counter"};
    const QStringList titles{"Date",       "Vendor", "Currency", "Amount", "VAT%",
                             "VAT Amount", "Year",   "Month",    "Index",  "Counter"};
    const QList<Token> &all = allFilenameTemplateTokens();
    ASSERT_EQ(all.size(), 10);
    for (qsizetype i = 0; i < all.size(); ++i) {
        EXPECT_EQ(rawValue(all.at(i)), raw.at(i));
        EXPECT_EQ(tokenTitle(all.at(i)), titles.at(i));
        EXPECT_EQ(filenameTemplateTokenFromRawValue(raw.at(i)), all.at(i));
    }
}

TEST(FilenameTemplateTokenTest, FromRawValueIsCaseSensitive)
{
    EXPECT_EQ(filenameTemplateTokenFromRawValue(QStringLiteral("vatPercent")), Token::vatPercent);
    EXPECT_EQ(filenameTemplateTokenFromRawValue(QStringLiteral("vatpercent")), std::nullopt);
    EXPECT_EQ(filenameTemplateTokenFromRawValue(QStringLiteral("Date")), std::nullopt);
    EXPECT_EQ(filenameTemplateTokenFromRawValue(QString()), std::nullopt);
}

struct LabelCase
{
    const char *label;
    std::optional<Token> expected;
};

class TokenFromLabelTest : public ::testing::TestWithParam<LabelCase>
{
};

TEST_P(TokenFromLabelTest, MapsLabels)
{
    const LabelCase &c = GetParam();
    EXPECT_EQ(tokenFromLabel(QString::fromUtf8(c.label)), c.expected) << c.label;
}

// Labels are trimmed and matched without regard to case against the titles and a few aliases, such
// as "VAT Percent" and "Tax Amount". Raw values are not labels: "vatAmount" fails for want of the
// space, while "vendor" passes only because it equals the title apart from case. Inner spaces are
// not collapsed, so "vat  amount" with two spaces fails.
INSTANTIATE_TEST_SUITE_P(
    Labels, TokenFromLabelTest,
    ::testing::Values(LabelCase{"  Vendor \n", Token::vendor}, LabelCase{"VENDOR", Token::vendor},
                      LabelCase{"vendor", Token::vendor}, LabelCase{"Vat%", Token::vatPercent},
                      LabelCase{"VAT Percent", Token::vatPercent},
                      LabelCase{"vat percent", Token::vatPercent}, LabelCase{"Tax Amount", Token::vatAmount},
                      LabelCase{"VAT AMOUNT", Token::vatAmount}, LabelCase{"Counter", Token::counter},
                      LabelCase{"vatAmount", std::nullopt}, LabelCase{"vatPercent", std::nullopt},
                      LabelCase{"Total", std::nullopt}, LabelCase{"", std::nullopt},
                      LabelCase{"vat  amount", std::nullopt}));

TEST(TokenFromLabelTest, EveryTitleMapsBackToItsToken)
{
    for (Token token : allFilenameTemplateTokens())
        EXPECT_EQ(tokenFromLabel(tokenTitle(token)), token) << tokenTitle(token).toStdString();
}

// Fixed ids let the expected JSON be written out in full. They are in upper case because that is
// how the encoder must write them.
const QUuid partID = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
const QUuid fieldID = QUuid::fromString(QStringLiteral("0E2F2C5A-1B3C-4D5E-8F90-A1B2C3D4E5F6"));

TEST(TemplatePartJsonTest, WritesTheStoredForm)
{
    // The single key inside "value" names the kind of part, and its payload sits under "_0".
    // QJsonObject comparison ignores key order and layout, so only keys and values count here.
    EXPECT_EQ(FilenameTemplatePart::token(Token::vatPercent, partID).toJson(),
              QJsonDocument::fromJson(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",
                                          "value":{"token":{"_0":"vatPercent"}}})")
                  .object());
    EXPECT_EQ(FilenameTemplatePart::text(QStringLiteral(" - "), partID).toJson(),
              QJsonDocument::fromJson(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",
                                          "value":{"text":{"_0":" - "}}})")
                  .object());
    EXPECT_EQ(FilenameTemplatePart::customToken(fieldID, partID).toJson(),
              QJsonDocument::fromJson(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",
                                          "value":{"customToken":{"_0":"0E2F2C5A-1B3C-4D5E-8F90-A1B2C3D4E5F6"}}})")
                  .object());
}

TEST(TemplatePartJsonTest, UuidsAreWrittenUpperCaseWithoutBraces)
{
    // QUuid's own text form has braces and lower-case letters, so the helper has to change both to
    // match the stored form.
    const QString text =
        uuidText(QUuid::fromString(QStringLiteral("{6f9619ff-8b86-d011-b42d-00c04fc964ff}")));
    EXPECT_EQ(text, QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
}

TEST(TemplatePartJsonTest, RoundTripGivesEqualParts)
{
    const QList<FilenameTemplatePart> parts{
        FilenameTemplatePart::token(Token::date),
        FilenameTemplatePart::text(QStringLiteral(" – \"quoted\" ü ")),
        FilenameTemplatePart::customToken(fieldID),
        FilenameTemplatePart::token(Token::counter),
    };
    EXPECT_EQ(decodeTemplateParts(encodeTemplateParts(parts)), parts);
    EXPECT_EQ(decodeTemplateParts(encodeTemplateParts({})), QList<FilenameTemplatePart>{});
}

TEST(TemplatePartJsonTest, ExtraKeysAreIgnored)
{
    // Extra keys are tried at each level: beside "id", beside the case key and beside "_0".
    // "other" does no harm because it is not the name of a case; a second real case key would be
    // an error.
    const QByteArray json = R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","note":1,
                                 "value":{"token":{"_0":"amount","extra":true},"other":"x"}}])";
    const auto parts = decodeTemplateParts(json);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(*parts, QList{FilenameTemplatePart::token(Token::amount, partID)});
}

TEST(TemplatePartJsonTest, LowerCaseUuidTextIsAccepted)
{
    const auto parts = decodeTemplateParts(R"([{"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff",
                                                "value":{"text":{"_0":"x"}}}])");
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->constFirst().id, partID);
}

struct DecodeFailureCase
{
    const char *name;
    const char *json;
};

class TemplatePartDecodeFailureTest : public ::testing::TestWithParam<DecodeFailureCase>
{
};

TEST_P(TemplatePartDecodeFailureTest, FailsTheWholeArray)
{
    const DecodeFailureCase &c = GetParam();
    // A good part first: one bad part must fail the whole list.
    const QByteArray json = QByteArray(R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",
                                            "value":{"text":{"_0":"ok"}}},)") +
                            c.json + "]";
    QString error;
    EXPECT_EQ(decodeTemplateParts(json, &error), std::nullopt) << c.name;
    EXPECT_FALSE(error.isEmpty()) << c.name;
}

// This is a macro and not a constant because the rows rely on the compiler joining neighbouring
// string literals, which does not work with a variable.
#define PART_ID R"("id":"6F9619FF-8B86-D011-B42D-00C04FC964FF")"

// Each row breaks one rule of a part: exactly one known case key, an id, and a payload of the
// right type and spelling. The braced id matters because QUuid::fromString would accept it, so the
// decoder has to check the text form itself. Token names are compared with case, unlike labels, so
// "vatpercent" is refused.
INSTANTIATE_TEST_SUITE_P(
    Faults, TemplatePartDecodeFailureTest,
    ::testing::Values(
        DecodeFailureCase{"two case keys",
                          "{" PART_ID R"(,"value":{"text":{"_0":"a"},"token":{"_0":"date"}}})"},
        DecodeFailureCase{"empty value object", "{" PART_ID R"(,"value":{}})"},
        DecodeFailureCase{"missing id", R"({"value":{"text":{"_0":"a"}}})"},
        DecodeFailureCase{"missing value", "{" PART_ID "}"},
        DecodeFailureCase{"missing payload", "{" PART_ID R"(,"value":{"text":{}}})"},
        DecodeFailureCase{"payload of wrong type", "{" PART_ID R"(,"value":{"text":{"_0":5}}})"},
        DecodeFailureCase{"case not an object", "{" PART_ID R"(,"value":{"text":"a"}})"},
        DecodeFailureCase{"unknown token", "{" PART_ID R"(,"value":{"token":{"_0":"total"}}})"},
        DecodeFailureCase{"token in wrong case", "{" PART_ID R"(,"value":{"token":{"_0":"vatpercent"}}})"},
        DecodeFailureCase{"braced id",
                          R"({"id":"{6F9619FF-8B86-D011-B42D-00C04FC964FF}","value":{"text":{"_0":"a"}}})"},
        DecodeFailureCase{"short id", R"({"id":"6F9619FF-8B86-D011-B42D","value":{"text":{"_0":"a"}}})"},
        DecodeFailureCase{"id not text", R"({"id":7,"value":{"text":{"_0":"a"}}})"},
        DecodeFailureCase{"bad custom field id", "{" PART_ID R"(,"value":{"customToken":{"_0":"nope"}}})"},
        DecodeFailureCase{"part not an object", R"("date")"}));

TEST(TemplatePartJsonTest, TwoCaseKeysGiveTheFixedMessage)
{
    QString error;
    EXPECT_EQ(
        decodeTemplateParts("[{" PART_ID R"(,"value":{"text":{"_0":"a"},"token":{"_0":"date"}}}])", &error),
        std::nullopt);
    EXPECT_EQ(error, QStringLiteral("Invalid number of keys found, expected one."));
}

TEST(TemplatePartJsonTest, NonArraysAndBrokenJsonFail)
{
    // Valid JSON of the wrong kind, broken JSON and empty input all give nullopt, which keeps them
    // apart from "[]", a valid empty list. The calls also show that the error argument may be left
    // out.
    EXPECT_EQ(decodeTemplateParts("{}"), std::nullopt);
    EXPECT_EQ(decodeTemplateParts("[{"), std::nullopt);
    EXPECT_EQ(decodeTemplateParts(""), std::nullopt);
}

TEST(CustomFieldJsonTest, WritesAndReadsTheStoredForm)
{
    const CustomFilenameTemplateToken field{fieldID, QStringLiteral("Cost Center"),
                                            QStringLiteral("The cost center, e.g. \"CC-12\".")};
    EXPECT_EQ(field.toJson(), QJsonDocument::fromJson(R"({"id":"0E2F2C5A-1B3C-4D5E-8F90-A1B2C3D4E5F6",
                                                          "name":"Cost Center",
                                                          "prompt":"The cost center, e.g. \"CC-12\"."})")
                                  .object());
    EXPECT_EQ(decodeCustomTemplateTokens(encodeCustomTemplateTokens({field})), QList{field});
}

TEST(CustomFieldJsonTest, EveryKeyIsRequired)
{
    // A key that is absent or of the wrong type fails the list, but an empty prompt is a valid
    // value, as the last input shows.
    EXPECT_EQ(decodeCustomTemplateTokens(R"([{"id":"0E2F2C5A-1B3C-4D5E-8F90-A1B2C3D4E5F6","name":"A"}])"),
              std::nullopt);
    EXPECT_EQ(decodeCustomTemplateTokens(R"([{"id":"0E2F2C5A-1B3C-4D5E-8F90-A1B2C3D4E5F6","prompt":"p"}])"),
              std::nullopt);
    EXPECT_EQ(decodeCustomTemplateTokens(R"([{"name":"A","prompt":"p"}])"), std::nullopt);
    EXPECT_EQ(decodeCustomTemplateTokens(
                  R"([{"id":"0E2F2C5A-1B3C-4D5E-8F90-A1B2C3D4E5F6","name":1,"prompt":"p"}])"),
              std::nullopt);
    const auto withExtra = decodeCustomTemplateTokens(
        R"([{"id":"0E2F2C5A-1B3C-4D5E-8F90-A1B2C3D4E5F6","name":"A","prompt":"","x":[]}])");
    ASSERT_TRUE(withExtra.has_value());
    EXPECT_EQ(withExtra->constFirst().prompt, QString());
}

TEST(DefaultTemplateTest, DateVendorCurrencyAmountWithSeparators)
{
    const QList<FilenameTemplatePart> &parts = defaultFilenameTemplateParts();
    // The size check has to be fatal, since the indexed reads below need all six parts to exist.
    ASSERT_EQ(parts.size(), 6);
    EXPECT_EQ(*parts.at(0).tokenValue(), Token::date);
    EXPECT_EQ(*parts.at(1).textValue(), QStringLiteral(" - "));
    EXPECT_EQ(*parts.at(2).tokenValue(), Token::vendor);
    EXPECT_EQ(*parts.at(3).textValue(), QStringLiteral(" - "));
    EXPECT_EQ(*parts.at(4).tokenValue(), Token::currency);
    EXPECT_EQ(*parts.at(5).tokenValue(), Token::amount);
    EXPECT_EQ(defaultFilenameTemplateParts(), parts);
    // The two separators have the same text, so the id is the only thing that tells them apart.
    EXPECT_NE(parts.at(1).id, parts.at(3).id);
}

TEST(FieldPromptOverridesTest, KeyedByToken)
{
    FieldPromptOverrides overrides;
    // Inserted in reverse order on purpose: the map sorts by the enum value, so date comes first
    // although it was added last.
    overrides.insert(Token::vatAmount, QStringLiteral("b"));
    overrides.insert(Token::date, QStringLiteral("a"));
    EXPECT_EQ(overrides.firstKey(), Token::date);
    EXPECT_EQ(overrides.value(Token::vatAmount), QStringLiteral("b"));
}

} // namespace
