/*
 * Checks how extracted field values and filename templates are turned into analytics text and JSON
 * properties. Custom field names pass through analyticsFieldKey, whose results reappear after
 * "extracted_" in the property names. The summary and property tests feed the same sample fields
 * and token list to two functions, so both outputs can be compared value by value. The template
 * tests look only at the names of parts, with no extracted values involved.
 */
#include "Documents/Analytics/AnalyticsDescriptions.h"

#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

namespace {

// These two IDs tie the values in fullFields() to the names in describedCustomFields(). A custom
// value is reported under a name only when both sides carry the same ID.
const QUuid invoiceNoID = QUuid::fromString(QStringLiteral("33333333-3333-4333-8333-333333333333"));
const QUuid refID = QUuid::fromString(QStringLiteral("44444444-4444-4444-8444-444444444444"));

// Both strings are UTF-8 and are decoded with fromUtf8, so cases may hold text beyond ASCII. Cases
// are filled by position: the name first, then the expected key.
struct KeyCase
{
    const char *name;
    const char *key;
};

class AnalyticsFieldKeyTest : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(AnalyticsFieldKeyTest, ReducesNames)
{
    EXPECT_EQ(analyticsFieldKey(QString::fromUtf8(GetParam().name)), QString::fromUtf8(GetParam().key))
        << GetParam().name;
}

// Letters are lowercased, each other character becomes one "_", and underscores at both ends are
// dropped. "Kostenstelle (CH)" shows the order: the space and "(" give "__", while the "_" from
// ")" is trimmed. Inner runs are not collapsed, and a name with nothing left, such as "###", falls
// back to "custom".
INSTANTIATE_TEST_SUITE_P(Names, AnalyticsFieldKeyTest,
                         ::testing::Values(KeyCase{"Invoice No.", "invoice_no"}, KeyCase{"Ref #", "ref"},
                                           KeyCase{"Kostenstelle (CH)", "kostenstelle__ch"},
                                           KeyCase{"Projekt Über", "projekt_über"}, KeyCase{"###", "custom"},
                                           KeyCase{"", "custom"},
                                           KeyCase{"  Cost  Center \n", "cost__center"},
                                           KeyCase{"snake_case_1", "snake_case_1"}, KeyCase{"_x_", "x"},
                                           // U with a combining diaeresis: the mark is alphanumeric and stays
                                           KeyCase{"Projekt U\u0308ber", "projekt_u\u0308ber"},
                                           // one emoji is one scalar outside the BMP: one "_", not two
                                           KeyCase{"a\U0001F600b", "a_b"}, KeyCase{"東京 2", "東京_2"},
                                           KeyCase{"Ⅻ", "ⅻ"}));

// Two values are deliberately untidy: the padded merchant must come out trimmed, and the blank
// value for refID must be left out although its token is described.
RenameFields fullFields()
{
    RenameFields fields;
    fields.date = QStringLiteral("2024-03-15");
    fields.merchant = QStringLiteral(" Migros ");
    fields.currency = QStringLiteral("CHF");
    fields.amount = QStringLiteral("1234.50");
    fields.vatPercent = QStringLiteral("8.1");
    fields.vatAmount = QStringLiteral("92.60");
    fields.customValues.insert(invoiceNoID, QStringLiteral("INV-7"));
    fields.customValues.insert(refID, QStringLiteral("  "));
    return fields;
}

QList<CustomFilenameTemplateToken> describedCustomFields()
{
    return {{invoiceNoID, QStringLiteral("Invoice No."), QString()},
            {refID, QStringLiteral("Ref #"), QString()}};
}

// "Ref #" is missing from the end because its value is only spaces. The amount keeps its final
// zero, since values are passed on as text, not reformatted as numbers.
TEST(AnalyticsExtractedValuesTest, SummarisesNonBlankValuesInOrder)
{
    EXPECT_EQ(analyticsExtractedValues(fullFields(), describedCustomFields()),
              QStringLiteral("Date: 2024-03-15, Vendor: Migros, Currency: CHF, Amount: 1234.50, VAT%: 8.1, "
                             "VAT Amount: 92.60, Invoice No.: INV-7"));
}

// A blank date must leave no label or leading ", " behind. Absent fields and fields with no values
// both give an empty string.
TEST(AnalyticsExtractedValuesTest, OnlyAVendor)
{
    RenameFields fields;
    fields.merchant = QStringLiteral("Coop");
    fields.date = QStringLiteral("   ");
    EXPECT_EQ(analyticsExtractedValues(fields, {}), QStringLiteral("Vendor: Coop"));
    EXPECT_EQ(analyticsExtractedValues(std::nullopt, describedCustomFields()), QString());
    EXPECT_EQ(analyticsExtractedValues(RenameFields{}, describedCustomFields()), QString());
}

// The object starts with "rating" to show that properties are added to what the caller already
// holds, not put in its place.
TEST(AnalyticsExtractedFieldPropertiesTest, SetsOnePropertyPerNonBlankValue)
{
    QJsonObject properties{{QStringLiteral("rating"), QStringLiteral("bad")}};
    analyticsExtractedFieldProperties(fullFields(), describedCustomFields(), properties);
    EXPECT_EQ(properties, (QJsonObject{{QStringLiteral("rating"), QStringLiteral("bad")},
                                       {QStringLiteral("extracted_date"), QStringLiteral("2024-03-15")},
                                       {QStringLiteral("extracted_vendor"), QStringLiteral("Migros")},
                                       {QStringLiteral("extracted_currency"), QStringLiteral("CHF")},
                                       {QStringLiteral("extracted_amount"), QStringLiteral("1234.50")},
                                       {QStringLiteral("extracted_vat_percent"), QStringLiteral("8.1")},
                                       {QStringLiteral("extracted_vat_amount"), QStringLiteral("92.60")},
                                       {QStringLiteral("extracted_invoice_no"), QStringLiteral("INV-7")}}));
}

TEST(AnalyticsExtractedFieldPropertiesTest, NothingWithoutFieldsAndBlankValuesLeftOut)
{
    QJsonObject properties;
    analyticsExtractedFieldProperties(std::nullopt, describedCustomFields(), properties);
    EXPECT_TRUE(properties.isEmpty());
    RenameFields fields;
    fields.date = QStringLiteral(" \n");
    analyticsExtractedFieldProperties(fields, {}, properties);
    EXPECT_TRUE(properties.isEmpty());
}

// Different names can reduce to one key: "Ref #" and "ref" both give "ref", and a custom "Vendor"
// meets the built-in one. Custom fields are written after built-in ones, in token list order, so
// the last one wins. The random IDs keep the result from resting on ID order.
TEST(AnalyticsExtractedFieldPropertiesTest, LaterEqualKeysOverwrite)
{
    const QUuid vendorLike = QUuid::createUuid();
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    RenameFields fields;
    fields.merchant = QStringLiteral("Migros");
    fields.customValues.insert(vendorLike, QStringLiteral("custom vendor"));
    fields.customValues.insert(first, QStringLiteral("one"));
    fields.customValues.insert(second, QStringLiteral("two"));
    const QList<CustomFilenameTemplateToken> tokens{{vendorLike, QStringLiteral("Vendor"), QString()},
                                                    {first, QStringLiteral("Ref #"), QString()},
                                                    {second, QStringLiteral("ref"), QString()}};
    QJsonObject properties;
    analyticsExtractedFieldProperties(fields, tokens, properties);
    EXPECT_EQ(properties.value(QStringLiteral("extracted_vendor")).toString(),
              QStringLiteral("custom vendor"));
    EXPECT_EQ(properties.value(QStringLiteral("extracted_ref")).toString(), QStringLiteral("two"));
}

TEST(AnalyticsTemplateDescriptionTest, DefaultTemplate)
{
    EXPECT_EQ(analyticsTemplateDescription(defaultFilenameTemplateParts(), {}),
              QStringLiteral("Date - Vendor - CurrencyAmount"));
}

// The second custom ID is created on the spot and matches no described field, so it reads "Custom
// field". Literal text is copied unchanged and nothing is put between neighbouring parts, hence
// "Custom fieldVAT%".
TEST(AnalyticsTemplateDescriptionTest, CustomAndRemovedFields)
{
    const QList<FilenameTemplatePart> parts{FilenameTemplatePart::token(FilenameTemplateToken::counter),
                                            FilenameTemplatePart::text(QStringLiteral("_")),
                                            FilenameTemplatePart::customToken(invoiceNoID),
                                            FilenameTemplatePart::text(QStringLiteral(" ")),
                                            FilenameTemplatePart::customToken(QUuid::createUuid()),
                                            FilenameTemplatePart::token(FilenameTemplateToken::vatPercent)};
    EXPECT_EQ(analyticsTemplateDescription(parts, describedCustomFields()),
              QStringLiteral("Counter_Invoice No. Custom fieldVAT%"));
    EXPECT_EQ(analyticsTemplateDescription({}, describedCustomFields()), QString());
}

} // namespace
