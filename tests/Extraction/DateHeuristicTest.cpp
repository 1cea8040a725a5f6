/*
 * Checks how a document's date is found in its text and brought into the form year-month-day. A
 * table of sample texts covers the search as a whole, including which spelling wins when a text
 * holds several dates. The tests after it call the two helpers directly, one that joins three date
 * parts and one that turns a month name into a number, with input that the table does not reach.
 * Nothing is shared between tests but one constant.
 */
#include "Extraction/RenameSuggestionService.h"

#include <gtest/gtest.h>

namespace {

struct DateCase
{
    const char *name;
    QString text;
    // Year, month and day with leading zeros, or no value when no date is recognised.
    std::optional<QString> expected;
};

class DateHeuristicTest : public ::testing::TestWithParam<DateCase>
{
};

TEST_P(DateHeuristicTest, FindsTheDocumentDate)
{
    EXPECT_EQ(RenameSuggestionService::extractDate(GetParam().text), GetParam().expected);
}

const QString march7 = QStringLiteral("2025-03-07");

// Patterns are tried in turn over the whole text, so a year-first date wins over a day-first one
// that stands before it. Numeric dates with the year last are read day first: "03/07/2025" is 3
// July. Ranges are checked but not the calendar, so 31.02.2025 comes back as "2025-02-31" and
// callers can't rely on getting a real day. A rejected match such as 13/13/2025 doesn't end the
// search.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateHeuristicTest,
    ::testing::Values(
        DateCase{"IsoDashes", QStringLiteral("Date 2025-03-07"), march7},
        DateCase{"YearFirstSlashesShort", QStringLiteral("2025/3/7"), march7},
        DateCase{"YearFirstDots", QStringLiteral("2025.03.07"), march7},
        DateCase{"DayFirstDots", QStringLiteral("07.03.2025"), march7},
        DateCase{"DayFirstSlashes", QStringLiteral("7/3/2025"), march7},
        DateCase{"AmbiguousIsDayFirst", QStringLiteral("03/07/2025"), QStringLiteral("2025-07-03")},
        DateCase{"DayMonthNameYear", QStringLiteral("7 March 2025"), march7},
        DateCase{"DayMonthNameDashes", QStringLiteral("07-Mar-2025"), march7},
        DateCase{"DayMonthNameComma", QStringLiteral("7 mar, 2025"), march7},
        DateCase{"MonthNameDayYear", QStringLiteral("March 7, 2025"), march7},
        DateCase{"SeptIsSeptember", QStringLiteral("Sept 7 2025"), QStringLiteral("2025-09-07")},
        DateCase{"UpperCaseMonth", QStringLiteral("07 MAR 2025"), march7},
        DateCase{"LastCenturyYearFirst", QStringLiteral("1999-03-07"), std::nullopt},
        DateCase{"LastCenturyDayFirst", QStringLiteral("07.03.1999"), std::nullopt},
        DateCase{"NoCalendarCheck", QStringLiteral("Datum 31.02.2025"), QStringLiteral("2025-02-31")},
        DateCase{"MonthAbove12NotDayFirst", QStringLiteral("13/13/2025"), std::nullopt},
        DateCase{"LaterPatternStillMatches", QStringLiteral("13/13/2025 or 5 May 2025"),
                 QStringLiteral("2025-05-05")},
        DateCase{"FirstMatchOfFirstPattern", QStringLiteral("Invoice 2024-12-01 ... Due 2025-01-15"),
                 QStringLiteral("2024-12-01")},
        DateCase{"YearFirstBeatsEarlierDayFirst", QStringLiteral("05.06.2025 then 2024-01-02"),
                 QStringLiteral("2024-01-02")},
        DateCase{"GluedToLetters", QStringLiteral("INV2025-03-07"), std::nullopt},
        DateCase{"Empty", QString(), std::nullopt}),
    [](const ::testing::TestParamInfo<DateCase> &info) { return std::string(info.param.name); });

TEST(DateParts, NeedExactlyThreeParts)
{
    EXPECT_EQ(RenameSuggestionService::normalizeDateParts({QStringLiteral("2025"), QStringLiteral("3")}),
              std::nullopt);
}

// With the year first, a part that is not a number becomes "00" instead of making the whole date
// fail; "7" is padded to "07".
TEST(DateParts, YearFirstIsAlwaysFormedWithZerosForNonNumbers)
{
    EXPECT_EQ(RenameSuggestionService::normalizeDateParts(
                  {QStringLiteral("2025"), QStringLiteral("x"), QStringLiteral("7")}),
              QStringLiteral("2025-00-07"));
}

// A two-digit year is refused, not completed to 2025.
TEST(DateParts, YearLastNeedsFourCharacters)
{
    EXPECT_EQ(RenameSuggestionService::normalizeDateParts(
                  {QStringLiteral("7"), QStringLiteral("3"), QStringLiteral("25")}),
              std::nullopt);
}

TEST(DateParts, MonthNameFirstOrSecond)
{
    EXPECT_EQ(RenameSuggestionService::normalizeDateParts(
                  {QStringLiteral("Dec"), QStringLiteral("24"), QStringLiteral("2025")}),
              QStringLiteral("2025-12-24"));
    EXPECT_EQ(RenameSuggestionService::normalizeDateParts(
                  {QStringLiteral("24"), QStringLiteral("Dec"), QStringLiteral("2025")}),
              QStringLiteral("2025-12-24"));
    // An unknown month name gives no date here, unlike the year-first order above, where it would
    // turn into "00".
    EXPECT_EQ(RenameSuggestionService::normalizeDateParts(
                  {QStringLiteral("24"), QStringLiteral("Foo"), QStringLiteral("2025")}),
              std::nullopt);
}

TEST(MonthNumber, PrefixesOfTheTable)
{
    EXPECT_EQ(RenameSuggestionService::monthNumber(QStringLiteral("September")), 9);
    EXPECT_EQ(RenameSuggestionService::monthNumber(QStringLiteral("SEPT")), 9);
    EXPECT_EQ(RenameSuggestionService::monthNumber(QStringLiteral("jan")), 1);
    // Two letters are too few, even though only one month begins with them.
    EXPECT_EQ(RenameSuggestionService::monthNumber(QStringLiteral("ja")), std::nullopt);
    EXPECT_EQ(RenameSuggestionService::monthNumber(QStringLiteral("Mai")), std::nullopt);
}

} // namespace
