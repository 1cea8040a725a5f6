/*
 * Checks how amounts found in free text are reduced to plain digits with an optional decimal
 * point, and how they are then written for the user's locale. Tables of inputs and expected
 * results drive most tests. The formatting tests set the process-wide default locale through a
 * guard, because formattedAmount() takes no locale argument and follows that default.
 */
#include "Documents/Naming/AmountFormatting.h"

#include "QtGTestPrinters.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// An absent value and an empty string are separate inputs, which is why both sides are optional.
// The name is printed when a case fails.
struct AmountCase
{
    const char *name;
    std::optional<QString> input;
    std::optional<QString> expected;
};

class NormalizedAmountTest : public ::testing::TestWithParam<AmountCase>
{
};

TEST_P(NormalizedAmountTest, Normalises)
{
    const AmountCase &c = GetParam();
    EXPECT_EQ(normalizedAmount(c.input), c.expected) << c.name;
}

const std::optional<QString> none = std::nullopt;

std::optional<QString> text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The last separator decides. One or two digits after it make it the decimal point, so "1.2.3"
// becomes "12.3"; three or more make it grouping, so "1.234" becomes "1234" and "0.1234" becomes
// "01234", leading zero included. A separator with nothing after it is ignored, and one without a
// digit before it gives no amount. Signs, codes and blanks are dropped. The 30-digit case must
// come through unchanged, which a conversion to a number type would not manage.
INSTANTIATE_TEST_SUITE_P(
    Table, NormalizedAmountTest,
    ::testing::Values(AmountCase{"absent", none, none}, AmountCase{"empty", text(""), none},
                      AmountCase{"white space", text(" \t\n"), none},
                      AmountCase{"currency code only", text("CHF"), none},
                      AmountCase{"whole", text("12"), text("12")},
                      AmountCase{"decimal comma", text("12,5"), text("12.5")},
                      AmountCase{"apostrophe grouping", text("1'234.50"), text("1234.50")},
                      AmountCase{"dot grouping comma decimal", text("1.234,56"), text("1234.56")},
                      AmountCase{"comma grouping dot decimal", text("1,234.56"), text("1234.56")},
                      AmountCase{"three digits after dot is grouping", text("1.234"), text("1234")},
                      AmountCase{"repeated comma grouping", text("1,234,567"), text("1234567")},
                      AmountCase{"one decimal after dot grouping", text("12.345,6"), text("12345.6")},
                      AmountCase{"no digit before point", text(".99"), none},
                      AmountCase{"leading zero", text("0.99"), text("0.99")},
                      AmountCase{"code before", text("USD 1,299.00"), text("1299.00")},
                      AmountCase{"euro sign after", text("45,90 €"), text("45.90")},
                      AmountCase{"minus sign dropped", text("-12.50"), text("12.50")},
                      AmountCase{"unicode minus dropped", text("\u221212.50"), text("12.50")},
                      AmountCase{"trailing dot", text("12.5."), text("12.5")},
                      AmountCase{"trailing dot and dash", text("12.-"), text("12")},
                      AmountCase{"two dots", text("1.2.3"), text("12.3")},
                      AmountCase{"code glued to number", text("12CHF"), text("12")},
                      AmountCase{"lower-case code", text("chf 7.05"), text("7.05")},
                      AmountCase{"space grouping", text("1 234 567,89"), text("1234567.89")},
                      AmountCase{"no-break space grouping", text("1\u00a0234,5"), text("1234.5")},
                      AmountCase{"plus sign", text("+3.10"), text("3.10")},
                      AmountCase{"parenthesised negative", text("(12.00)"), text("12.00")},
                      AmountCase{"four decimals are grouping", text("0.1234"), text("01234")},
                      AmountCase{"separator only", text(".,"), none},
                      AmountCase{"long digit string", text("123456789012345678901234567890.12"),
                                 text("123456789012345678901234567890.12")},
                      AmountCase{"long grouped digits", text("1,000,000,000,000,000,000,000"),
                                 text("1000000000000000000000")},
                      AmountCase{"arabic-indic digits are not digits", text("\u0661\u0662\u0663"), none},
                      AmountCase{"fullwidth digits are not digits", text("\uff11\uff12"), none}));

// Sets the default locale for one scope. The destructor goes back to the C locale and not to the
// one that was set before, so nested guards would not restore the outer locale.
class LocaleGuard
{
public:
    explicit LocaleGuard(const QLocale &locale) { QLocale::setDefault(locale); }
    ~LocaleGuard() { QLocale::setDefault(QLocale::c()); }
    // A copy would reset the locale at its own destruction while the original is still in scope.
    LocaleGuard(const LocaleGuard &) = delete;
    LocaleGuard &operator=(const LocaleGuard &) = delete;
};

struct FormatCase
{
    const char *input;
    const char *expected;
};

class FormattedAmountUSTest : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(FormattedAmountUSTest, FormatsForEnglishUnitedStates)
{
    // The guard has to be created before the call, since the locale is read from the process
    // default at that moment.
    const LocaleGuard guard{QLocale(QLocale::English, QLocale::UnitedStates)};
    EXPECT_EQ(formattedAmount(text(GetParam().input)), text(GetParam().expected));
}

// The input is read by the same separator rules whatever the locale: "1.234,56" is understood as
// 1234.56 and only then written the American way. Trailing zeros stay, as in "12.50", but leading
// zeros go, so "007" becomes "7".
INSTANTIATE_TEST_SUITE_P(
    Table, FormattedAmountUSTest,
    ::testing::Values(FormatCase{"1234.5", "1,234.5"}, FormatCase{"12.50", "12.50"},
                      FormatCase{"1000000", "1,000,000"}, FormatCase{"0.99", "0.99"},
                      FormatCase{"1.234,56", "1,234.56"}, FormatCase{"999", "999"}, FormatCase{"007", "7"},
                      FormatCase{"123456789012345678901234.5", "123,456,789,012,345,678,901,234.5"}));

class FormattedAmountGermanTest : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(FormattedAmountGermanTest, FormatsForGermanGermany)
{
    const LocaleGuard guard{QLocale(QLocale::German, QLocale::Germany)};
    EXPECT_EQ(formattedAmount(text(GetParam().input)), text(GetParam().expected));
}

// The dot in "1234.5" is read as a decimal point even though German uses it for grouping. Only the
// output follows the locale, which turns it into "1.234,5".
INSTANTIATE_TEST_SUITE_P(Table, FormattedAmountGermanTest,
                         ::testing::Values(FormatCase{"1234.5", "1.234,5"}, FormatCase{"12.50", "12,50"},
                                           FormatCase{"1000000", "1.000.000"}, FormatCase{"0.99", "0,99"},
                                           FormatCase{"1,234.56", "1.234,56"},
                                           FormatCase{"123456789012345678901234",
                                                      "123.456.789.012.345.678.901.234"}));

TEST(FormattedAmountTest, NothingWithoutAnAmount)
{
    const LocaleGuard guard{QLocale(QLocale::English, QLocale::UnitedStates)};
    EXPECT_EQ(formattedAmount(std::nullopt), std::nullopt);
    EXPECT_EQ(formattedAmount(text("EUR")), std::nullopt);
    // As with ".99" in the first table, a separator without a digit before it is no amount, so
    // there is nothing to format.
    EXPECT_EQ(formattedAmount(text(".5")), std::nullopt);
}

TEST(FormattedAmountTest, WritesTheLocalesOwnDigits)
{
    const LocaleGuard guard{QLocale(QLocale::Arabic, QLocale::Egypt)};
    // Digits and both separators come from the locale: U+066C groups the thousands and U+066B
    // marks the decimals.
    EXPECT_EQ(formattedAmount(text("1234.56")),
              QStringLiteral("\u0661\u066c\u0662\u0663\u0664\u066b\u0665\u0666"));
    // Twenty digits exceed a signed 64-bit integer and the exact range of a double, so each digit
    // must be carried over as text. They fall into a first group of two and six groups of three.
    EXPECT_EQ(
        formattedAmount(text("12345678901234567890")),
        QStringLiteral("\u0661\u0662\u066c\u0663\u0664\u0665\u066c\u0666\u0667\u0668\u066c\u0669\u0660\u0661"
                       "\u066c\u0662\u0663\u0664\u066c\u0665\u0666\u0667\u066c\u0668\u0669\u0660"));
}

TEST(FormattedAmountTest, FollowsLaterLocaleChanges)
{
    const LocaleGuard guard{QLocale(QLocale::English, QLocale::UnitedStates)};
    EXPECT_EQ(formattedAmount(text("1234.5")), text("1,234.5"));
    // The locale changes while the guard is alive, so a result based on a locale remembered from
    // the first call would fail. The guard's destructor resets this one as well.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Switzerland));
    // The Swiss grouping mark may be a straight or a curly apostrophe depending on Qt's locale
    // data, so it is asked for here and not spelled out.
    EXPECT_EQ(formattedAmount(text("1234.5")), QStringLiteral("1") + QLocale().groupSeparator() + "234.5");
}

} // namespace
