/*
 * Checks the path from extracted document fields to a finished filename. Template tokens are
 * turned into text, the pieces are joined and sanitised, and the extension is added within a limit
 * of 255 UTF-8 bytes. Most rules are tables of inputs and expected texts run through parameterised
 * tests, so a new edge case is usually one more row. Amounts are formatted with the default
 * QLocale, which is global state, so tests that expect grouped numbers set it for their own scope
 * and put it back.
 */
#include "Documents/Naming/FilenameComposition.h"

#include "QtGTestPrinters.h"

#include <QLocale>

#include <cctype>

#include <gtest/gtest.h>

namespace {

using Token = FilenameTemplateToken;

// Restores the test-wide C locale after a test that formats with another.
class LocaleGuard
{
public:
    // The destructor always goes back to the C locale and not to the one that was active before,
    // so guards must not be nested. The guard needs a variable name at the point of use, or it
    // would end before the code it should cover.
    explicit LocaleGuard(const QLocale &locale) { QLocale::setDefault(locale); }
    ~LocaleGuard() { QLocale::setDefault(QLocale::c()); }
    LocaleGuard(const LocaleGuard &) = delete;
    LocaleGuard &operator=(const LocaleGuard &) = delete;
};

struct TextCase
{
    const char *name;
    QString input;
    QString expected;
};

class SanitizeTest : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(SanitizeTest, Sanitises)
{
    const TextCase &c = GetParam();
    EXPECT_EQ(sanitizeFilenameComponent(c.input), c.expected) << c.name;
}

// Forbidden and control characters act like white space: runs of them collapse to one space and
// the ends are trimmed. Leading dots are dropped after that, along with spaces they uncover, so ".
// .. x.y" ends as "x.y"; if nothing is left the result is "Untitled". Only the escape character
// itself goes, so "[31m" stays as text. Some literals are split because a hex escape would swallow
// a following "b" as another digit, and the NUL row passes a length of 3 because the text would
// otherwise end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, SanitizeTest,
    ::testing::Values(
        TextCase{"slash and colon", "a/b:c", "a b c"},
        TextCase{"every forbidden character", "1/2\\3?4%5*6|7\"8<9>0:x", "1 2 3 4 5 6 7 8 9 0 x"},
        TextCase{"tab and spaces collapse", "Migros\t   Zurich", "Migros Zurich"},
        TextCase{"line breaks and ends", "\n  Invoice\r\n2024  ", "Invoice 2024"},
        TextCase{"unicode spaces", QString::fromUtf8("A\u00a0\u2003B\u2028C"), "A B C"},
        TextCase{"only question marks", "???", "Untitled"},
        TextCase{"only white space", " \t\n ", "Untitled"}, TextCase{"empty", "", "Untitled"},
        TextCase{"other punctuation stays", "A.B,C-D'E#F&G(H)", "A.B,C-D'E#F&G(H)"},
        TextCase{"leading dot dropped", ".hidden", "hidden"},
        TextCase{"leading dots and the spaces they uncover", ". .. x.y", "x.y"},
        TextCase{"only dots", "...", "Untitled"},
        TextCase{"dots inside and at the end stay", "a..b.", "a..b."},
        TextCase{"C0 controls",
                 QString::fromUtf8("a\x01"
                                   "b\x1b"
                                   "[31mc\x1f"),
                 "a b [31mc"},
        TextCase{"DEL and C1 controls",
                 QString::fromUtf8("a\x7f"
                                   "b\u0085c\u009bd\u009f"),
                 "a b c d"},
        TextCase{"right-to-left override cannot disguise an extension",
                 QString::fromUtf8("invoice\u202Efdp.exe"), "invoice fdp.exe"},
        TextCase{"every bidirectional control",
                 QString::fromUtf8("a\u202Ab\u202Bc\u202Cd\u202De\u202Ef\u2066g\u2067h"
                                   "\u2068i\u2069j\u200Ek\u200Fl"),
                 "a b c d e f g h i j k l"},
        TextCase{"a control before a dot uncovers it", QString::fromUtf8("\u200F.profile"), "profile"},
        TextCase{"case and scripts stay", QString::fromUtf8("Bäckerei Ünal 東京"),
                 QString::fromUtf8("Bäckerei Ünal 東京")},
        TextCase{"forbidden next to spaces", "a / b", "a b"},
        TextCase{"NUL cannot stay in a name", QString::fromUtf8("a\0b", 3), "a b"}));

// Sanitising leaves the length alone; cutting happens later, when the suffix is known.
// Parameterised tests are registered under the prefix "Cases/", so this plain test can share the
// suite name.
TEST(SanitizeTest, NoLengthLimit)
{
    const QString longWord(400, QLatin1Char('x'));
    EXPECT_EQ(sanitizeFilenameComponent(longWord), longWord);
}

struct ExtensionCase
{
    const char *base;
    const char *extension;
    const char *expected;
};

class FilenameWithExtensionTest : public ::testing::TestWithParam<ExtensionCase>
{
};

TEST_P(FilenameWithExtensionTest, JoinsSanitisedBaseAndTrimmedExtension)
{
    const ExtensionCase &c = GetParam();
    EXPECT_EQ(filenameWithExtension(QString::fromUtf8(c.base), QString::fromUtf8(c.extension)),
              QString::fromUtf8(c.expected));
}

// Dots and white space are stripped from both ends of the extension only, so "..pdf.." becomes
// "pdf" while "tar.gz" keeps its inner dot. If nothing remains, as with " . ", no dot is added.
// The base is sanitised first, which turns an empty one into "Untitled" and ".env" into "env".
INSTANTIATE_TEST_SUITE_P(
    Cases, FilenameWithExtensionTest,
    ::testing::Values(ExtensionCase{"Report", "pdf", "Report.pdf"},
                      ExtensionCase{"Report", " .pdf ", "Report.pdf"},
                      ExtensionCase{"Report", "..pdf..", "Report.pdf"}, ExtensionCase{"Report", "", "Report"},
                      ExtensionCase{"Report", " . ", "Report"}, ExtensionCase{"", "pdf", "Untitled.pdf"},
                      ExtensionCase{"Report", "PDF", "Report.PDF"},
                      ExtensionCase{"a:b", "tar.gz", "a b.tar.gz"}, ExtensionCase{".env", "pdf", "env.pdf"}));

TEST(FilenameWithExtensionTest, ALongBaseIsCutSoTheNameFits255Bytes)
{
    // ".pdf" takes 4 of the 255 bytes and leaves 251 for the base. Without an extension the base
    // may use all 255.
    EXPECT_EQ(filenameWithExtension(QString(300, QLatin1Char('x')), QStringLiteral("pdf")),
              QString(251, QLatin1Char('x')) + QStringLiteral(".pdf"));
    EXPECT_EQ(filenameWithExtension(QString(300, QLatin1Char('x')), QString()),
              QString(255, QLatin1Char('x')));
}

struct FittingCase
{
    const char *name;
    QString base;
    QString suffix;
    QString expected;
};

class FilenameFittingLimitTest : public ::testing::TestWithParam<FittingCase>
{
};

TEST_P(FilenameFittingLimitTest, CutsTheBaseAtACharacterBoundary)
{
    const FittingCase &c = GetParam();
    const QString fitted = filenameFittingLimit(c.base, c.suffix);
    EXPECT_EQ(fitted, c.expected);
    // A suffix that alone is too long cannot fit.
    if (c.suffix.toUtf8().size() >= maxFilenameBytes)
        return;
    EXPECT_LE(fitted.toUtf8().size(), maxFilenameBytes);
}

QString repeated(const QString &piece, int times)
{
    return piece.repeated(times);
}

// The base gets 255 bytes minus the suffix, rounded down to whole visible characters. With ".pdf"
// that is 251 bytes: 125 two-byte letters (250), 83 letters of one byte plus a two-byte accent
// (249), or 62 four-byte surrogate pairs (248). The suffix " 2.pdf" takes 6 bytes and leaves 249
// digits. In the row with a space, the cut at 251 bytes would end on the space after 250 letters,
// so that is dropped too. The last row has no room for any base, and then nothing is cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilenameFittingLimitTest,
    ::testing::Values(
        FittingCase{"short name unchanged", "Report", ".pdf", "Report.pdf"},
        FittingCase{"exactly 255 bytes unchanged", QString(251, QLatin1Char('x')), ".pdf",
                    QString(251, QLatin1Char('x')) + ".pdf"},
        FittingCase{"one byte over", QString(252, QLatin1Char('x')), ".pdf",
                    QString(251, QLatin1Char('x')) + ".pdf"},
        FittingCase{"an amount of 400 digits with a collision suffix", QString(400, QLatin1Char('9')),
                    " 2.pdf", QString(249, QLatin1Char('9')) + " 2.pdf"},
        FittingCase{"two-byte letters are never split", repeated(QString::fromUtf8("ä"), 200), ".pdf",
                    repeated(QString::fromUtf8("ä"), 125) + ".pdf"},
        FittingCase{"a letter keeps its combining accent", repeated(QString::fromUtf8("e\u0301"), 100),
                    ".pdf", repeated(QString::fromUtf8("e\u0301"), 83) + ".pdf"},
        FittingCase{"surrogate pairs stay whole", repeated(QString::fromUtf8("\U0001F9FE"), 100), ".pdf",
                    repeated(QString::fromUtf8("\U0001F9FE"), 62) + ".pdf"},
        FittingCase{"a cut before a space drops the space", QString(250, QLatin1Char('a')) + " bcd", ".pdf",
                    QString(250, QLatin1Char('a')) + ".pdf"},
        FittingCase{"a suffix with no room left is kept after the whole base", "abc",
                    QString(300, QLatin1Char('s')), "abc" + QString(300, QLatin1Char('s'))}),
    [](const ::testing::TestParamInfo<FittingCase> &info) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must be
        // unique in the suite, so "one byte over" becomes "one_byte_over". The cast is needed
        // because isalnum is undefined for negative char values.
        std::string name = info.param.name;
        for (char &character : name)
            if (!std::isalnum(static_cast<unsigned char>(character)))
                character = '_';
        return name;
    });

RenameFields migros()
{
    RenameFields fields;
    fields.date = QStringLiteral("2024-03-15");
    fields.merchant = QStringLiteral("Migros");
    fields.currency = QStringLiteral("CHF");
    // Amounts are held as plain text with a dot as the decimal sign, whatever the locale; grouping
    // and the local decimal sign appear only in the composed name.
    fields.amount = QStringLiteral("1234.5");
    return fields;
}

const QList<FilenameTemplatePart> dateVendorCurrencyAmount{
    FilenameTemplatePart::token(Token::date),     FilenameTemplatePart::text(QStringLiteral(" - ")),
    FilenameTemplatePart::token(Token::vendor),   FilenameTemplatePart::text(QStringLiteral(" - ")),
    FilenameTemplatePart::token(Token::currency), FilenameTemplatePart::token(Token::amount),
};

TEST(ComposeFilenameTest, FormatsAmountsInTheCurrentLocale)
{
    {
        // The same fields and template are used in both scopes, so the difference between
        // "1,234.5" and "1.234,5" can come only from the default locale.
        const LocaleGuard guard{QLocale(QLocale::English, QLocale::UnitedStates)};
        EXPECT_EQ(composeFilename(migros(), dateVendorCurrencyAmount, 0),
                  QStringLiteral("2024-03-15 - Migros - CHF1,234.5"));
    }
    {
        const LocaleGuard guard{QLocale(QLocale::German, QLocale::Germany)};
        EXPECT_EQ(composeFilename(migros(), dateVendorCurrencyAmount, 0),
                  QStringLiteral("2024-03-15 - Migros - CHF1.234,5"));
    }
}

TEST(ComposeFilenameTest, SeparatorsStayWhenATokenIsEmpty)
{
    const LocaleGuard guard{QLocale(QLocale::English, QLocale::UnitedStates)};
    RenameFields fields = migros();
    fields.date.reset();
    // The empty date leaves the joined text starting with " - ". Sanitising trims the leading
    // space but keeps the dash, as separators are not tied to the tokens around them.
    EXPECT_EQ(composeFilename(fields, dateVendorCurrencyAmount, 0), QStringLiteral("- Migros - CHF1,234.5"));
}

TEST(ComposeFilenameTest, BlankRules)
{
    RenameFields fields = migros();
    // The joined text is not blank, so the merchant is not used: sanitising gives "Untitled".
    EXPECT_EQ(composeFilename(fields, {FilenameTemplatePart::text(QStringLiteral("/"))}, 0),
              QStringLiteral("Untitled"));
    // Only empty tokens: the sanitised merchant.
    RenameFields empty;
    empty.merchant = QStringLiteral("Coop: Basel");
    EXPECT_EQ(
        composeFilename(
            empty, {FilenameTemplatePart::token(Token::date), FilenameTemplatePart::token(Token::amount)}, 0),
        QStringLiteral("Coop Basel"));
    // White space alone counts as blank, unlike the "/" above, so the merchant is used here. The
    // blank check therefore has to look at the joined text before it is sanitised.
    EXPECT_EQ(composeFilename(empty, {FilenameTemplatePart::text(QStringLiteral("  "))}, 0),
              QStringLiteral("Coop Basel"));
    // Blank template and blank merchant.
    EXPECT_EQ(composeFilename(RenameFields{}, {}, 0), QStringLiteral("Untitled"));
    EXPECT_EQ(composeFilename(RenameFields{}, {}, std::nullopt), QStringLiteral("Untitled"));
}

TEST(ComposeFilenameTest, CustomFieldParts)
{
    const QUuid project = QUuid::createUuid();
    const QUuid deleted = QUuid::createUuid();
    RenameFields fields;
    fields.merchant = QStringLiteral("Migros");
    fields.customValues.insert(project, QStringLiteral("P-7"));
    // The second custom token has an id without a value and adds nothing, as a field deleted by
    // the user would. The joined text is "P-7 " followed by the vendor; once the values are
    // cleared, only the separator is left in front and is trimmed away.
    const QList<FilenameTemplatePart> parts{
        FilenameTemplatePart::customToken(project), FilenameTemplatePart::text(QStringLiteral(" ")),
        FilenameTemplatePart::customToken(deleted), FilenameTemplatePart::token(Token::vendor)};
    EXPECT_EQ(composeFilename(fields, parts, 0), QStringLiteral("P-7 Migros"));
    fields.customValues.clear();
    EXPECT_EQ(composeFilename(fields, parts, 0), QStringLiteral("Migros"));
}

struct DateCase
{
    std::optional<QString> date;
    QString year;
    QString month;
};

class DatePiecesTest : public ::testing::TestWithParam<DateCase>
{
};

TEST_P(DatePiecesTest, SplitsAtDashes)
{
    const DateCase &c = GetParam();
    RenameFields fields;
    fields.date = c.date;
    EXPECT_EQ(templateTokenValue(Token::year, fields, 0), c.year);
    EXPECT_EQ(templateTokenValue(Token::month, fields, 0), c.month);
}

// The text is only split at dashes and not checked as a date: the first piece is the year and the
// second the month. Empty pieces keep their place, so "-03-15" has no year but month "03", and
// "2024--15" has no month. Without a dash the whole text becomes the year, as with "March 2024",
// and "2024-7" shows that the month is not padded.
INSTANTIATE_TEST_SUITE_P(Dates, DatePiecesTest,
                         ::testing::Values(DateCase{QStringLiteral("2024-03-15"), "2024", "03"},
                                           DateCase{QStringLiteral("15.03.2024"), "15.03.2024", ""},
                                           DateCase{std::nullopt, "", ""},
                                           DateCase{QStringLiteral(""), "", ""},
                                           DateCase{QStringLiteral("-03-15"), "", "03"},
                                           DateCase{QStringLiteral("2024--15"), "2024", ""},
                                           DateCase{QStringLiteral("2024-7"), "2024", "7"},
                                           DateCase{QStringLiteral("March 2024"), "March 2024", ""}));

TEST(TemplateTokenValueTest, PositionTokens)
{
    const RenameFields fields;
    // The position counts from zero and the shown number from one. The counter is padded to at
    // least four digits, so position 41 gives "0042", but it is not cut when it grows: position
    // 9999 gives "10000". Without a position both are empty.
    EXPECT_EQ(templateTokenValue(Token::index, fields, 0), QStringLiteral("1"));
    EXPECT_EQ(templateTokenValue(Token::counter, fields, 0), QStringLiteral("0001"));
    EXPECT_EQ(templateTokenValue(Token::index, fields, 41), QStringLiteral("42"));
    EXPECT_EQ(templateTokenValue(Token::counter, fields, 41), QStringLiteral("0042"));
    EXPECT_EQ(templateTokenValue(Token::index, fields, 9999), QStringLiteral("10000"));
    EXPECT_EQ(templateTokenValue(Token::counter, fields, 9999), QStringLiteral("10000"));
    EXPECT_EQ(templateTokenValue(Token::index, fields, std::nullopt), QString());
    EXPECT_EQ(templateTokenValue(Token::counter, fields, std::nullopt), QString());
}

TEST(TemplateTokenValueTest, IndexIsNeverGrouped)
{
    const LocaleGuard guard{QLocale(QLocale::English, QLocale::UnitedStates)};
    // The US locale would write this number as "12,345"; an index must stay plain even though
    // amounts are grouped.
    EXPECT_EQ(templateTokenValue(Token::index, RenameFields{}, 12344), QStringLiteral("12345"));
}

TEST(TemplateTokenValueTest, FieldTokens)
{
    const LocaleGuard guard{QLocale(QLocale::English, QLocale::UnitedStates)};
    RenameFields fields = migros();
    fields.vatPercent = QStringLiteral("8.1");
    fields.vatAmount = QStringLiteral("1000");
    EXPECT_EQ(templateTokenValue(Token::date, fields, 0), QStringLiteral("2024-03-15"));
    EXPECT_EQ(templateTokenValue(Token::vendor, fields, 0), QStringLiteral("Migros"));
    EXPECT_EQ(templateTokenValue(Token::currency, fields, 0), QStringLiteral("CHF"));
    EXPECT_EQ(templateTokenValue(Token::amount, fields, 0), QStringLiteral("1,234.5"));
    EXPECT_EQ(templateTokenValue(Token::vatPercent, fields, 0), QStringLiteral("8.1"));
    EXPECT_EQ(templateTokenValue(Token::vatAmount, fields, 0), QStringLiteral("1,000"));
    // An amount that does not parse as a number gives an empty text instead of being copied into
    // the name.
    fields.amount = QStringLiteral("n/a");
    fields.vatPercent.reset();
    EXPECT_EQ(templateTokenValue(Token::amount, fields, 0), QString());
    EXPECT_EQ(templateTokenValue(Token::vatPercent, fields, 0), QString());
}

} // namespace
