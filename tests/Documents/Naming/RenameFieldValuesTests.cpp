/*
 * Table-driven checks of how rename fields become text and back. The date cases split a text at
 * its hyphens and put a piece back in. The key cases build on that, because the year and month
 * keys edit pieces of the one date field. Throughout, the rows pin down when a value is absent
 * (std::nullopt) and when it is merely empty text.
 */
#include "Documents/DocumentStore.h"
#include "Documents/Naming/FilenameComposition.h"
#include "Documents/Naming/RenameFieldValues.h"

#include <gtest/gtest.h>

namespace {

// Pieces count from 0. An empty piece and an index outside the text both give no value, so
// "2024--15" has no piece 1. A text without hyphens is one whole piece 0, whatever its format:
// "15.03.2024" comes back unsplit.
TEST(RenameFieldValues, PiecesOfADateText)
{
    struct Case
    {
        std::optional<QString> date;
        int piece;
        std::optional<QString> expected;
    };
    const QList<Case> cases = {
        {QStringLiteral("2024-03-15"), 0, QStringLiteral("2024")},
        {QStringLiteral("2024-03-15"), 1, QStringLiteral("03")},
        {QStringLiteral("-03-15"), 0, std::nullopt},
        {QStringLiteral("15.03.2024"), 0, QStringLiteral("15.03.2024")},
        {QStringLiteral("15.03.2024"), 1, std::nullopt},
        {QStringLiteral("2024--15"), 1, std::nullopt},
        {std::nullopt, 0, std::nullopt},
        {QStringLiteral("2024-03-15"), -1, std::nullopt},
    };
    for (const Case &c : cases) {
        const std::string label = c.date.value_or("(none)").toStdString() + " " + std::to_string(c.piece);
        EXPECT_EQ(dateComponent(c.date, c.piece), c.expected) << label;
        // The store's readers and the "year" and "month" tokens follow the same rule.
        EXPECT_EQ(DocumentStore::dateComponent(c.date, c.piece), c.expected) << label;
        if (c.piece != 0 && c.piece != 1)
            continue;
        // These two helpers return plain text, so an absent piece reads as an empty string here.
        EXPECT_EQ(c.piece == 0 ? dateYearPiece(c.date) : dateMonthPiece(c.date),
                  c.expected.value_or(QString()))
            << label;
    }
}

TEST(RenameFieldValues, ReplacingAPieceOfADate)
{
    struct Case
    {
        std::optional<QString> date;
        int piece;
        QString text;
        std::optional<QString> expected;
    };
    // The new text goes in as given, without padding ("7" stays "7"). An emptied piece keeps its
    // hyphen while something follows it, but a trailing one is dropped: "2024-03" without its
    // month is "2024". If nothing is left, the date is absent.
    const QList<Case> cases = {
        {QStringLiteral("2024-03-15"), 0, QString(), QStringLiteral("-03-15")},
        {QStringLiteral("2024-03-15"), 1, QStringLiteral("7"), QStringLiteral("2024-7-15")},
        {QStringLiteral("2024-03"), 1, QString(), QStringLiteral("2024")},
        {std::nullopt, 1, QStringLiteral("05"), QStringLiteral("-05")},
        {std::nullopt, 0, QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(replacingDateComponent(c.date, c.piece, c.text), c.expected)
            << c.date.value_or("(none)").toStdString() << " " << c.piece;
    }
}

TEST(RenameFieldValues, ReadingAndWritingEachKey)
{
    const QUuid project = QUuid::createUuid();
    RenameFields fields;
    fields.merchant = QStringLiteral("Migros");
    fields.date = QStringLiteral("2024-03-15");
    fields.customValues.insert(project, QStringLiteral("Alpha"));

    struct Case
    {
        RenameFieldKey key;
        QString text;
        std::optional<QString> readBack;
    };
    // Text fields keep their spaces, even a lone one. An amount is normalised, so "1'234,50" reads
    // back as "1234.50", and text without a number leaves it absent.
    const QList<Case> cases = {
        {RenameFieldKey::merchant(), QStringLiteral("  Coop "), QStringLiteral("  Coop ")},
        {RenameFieldKey::date(), QString(), std::nullopt},
        {RenameFieldKey::year(), QStringLiteral("2023"), QStringLiteral("2023")},
        {RenameFieldKey::month(), QString(), std::nullopt},
        {RenameFieldKey::currency(), QStringLiteral(" "), QStringLiteral(" ")},
        {RenameFieldKey::amount(), QStringLiteral("1'234,50"), QStringLiteral("1234.50")},
        {RenameFieldKey::vatAmount(), QStringLiteral("none"), std::nullopt},
        {RenameFieldKey::vatPercent(), QStringLiteral("8.1"), QStringLiteral("8.1")},
        {RenameFieldKey::custom(project), QString(), std::nullopt},
        {RenameFieldKey::custom(QUuid::createUuid()), QStringLiteral("Beta"), QStringLiteral("Beta")},
    };
    for (const Case &c : cases) {
        // The edit yields a new value and leaves fields alone, so no row sees the change of an
        // earlier one.
        const RenameFields updated = updatingField(fields, c.key, c.text);
        EXPECT_EQ(fieldValue(updated, c.key), c.readBack) << c.text.toStdString();
    }
    // Both hyphens stay, or the day 15 would move into the month's place.
    EXPECT_EQ(updatingField(fields, RenameFieldKey::month(), QString()).date, QStringLiteral("2024--15"));
    // Clearing a custom value takes its entry out of the map, so no empty string stays behind to
    // upset equality.
    EXPECT_FALSE(
        updatingField(fields, RenameFieldKey::custom(project), QString()).customValues.contains(project));
}

} // namespace
