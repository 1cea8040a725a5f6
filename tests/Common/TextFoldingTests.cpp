#include "Common/TextFolding.h"

#include "QtGTestPrinters.h"

#include <QLocale>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace {

struct FoldCase
{
    const char *left;
    const char *right;
    bool equal;
};

class FoldingTest : public ::testing::TestWithParam<FoldCase>
{
};

TEST_P(FoldingTest, ComparesIgnoringCaseAndDiacritics)
{
    const FoldCase &c = GetParam();
    EXPECT_EQ(equalsIgnoringCaseAndDiacritics(QString::fromUtf8(c.left), QString::fromUtf8(c.right)), c.equal)
        << c.left << " / " << c.right;
}

INSTANTIATE_TEST_SUITE_P(Cases, FoldingTest,
                         ::testing::Values(FoldCase{"Projekt Über", "projekt uber", true},
                                           FoldCase{"CAFÉ", "cafe", true},
                                           // e + combining acute, against the precomposed letter
                                           FoldCase{"Cafe\u0301", "Café", true},
                                           FoldCase{"Zürich", "ZURICH", true},
                                           FoldCase{"Crème Brûlée", "creme brulee", true},
                                           FoldCase{"Kostenstelle", "Kostenstellen", false},
                                           FoldCase{"", "", true}, FoldCase{"Vendor", "Vendor ", false}));

TEST(FoldingTest, FoldedFormIsLowerCaseWithoutMarks)
{
    EXPECT_EQ(foldedForComparison(QString::fromUtf8("Ünal ÇAĞ")), QString::fromUtf8("unal cag"));
}

// Names compare the same whatever the locale: there "I" must still meet "i" (a Turkish or
// Azerbaijani locale lower-cases it to a dotless "ı").
TEST(FoldingTest, NamesCompareAlikeUnderEveryLocale)
{
    const auto restoreLocale = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
    for (const QLocale &locale : {QLocale(QLocale::Turkish, QLocale::Turkey),
                                  QLocale(QLocale::Azerbaijani, QLocale::Azerbaijan), QLocale::c()}) {
        QLocale::setDefault(locale);
        const std::string name = locale.name().toStdString();
        EXPECT_TRUE(equalsIgnoringCaseAndDiacritics(QStringLiteral("INVOICE"), QStringLiteral("invoice")))
            << name;
        EXPECT_TRUE(equalsIgnoringCaseAndDiacritics(QString::fromUtf8("İnvoice"), QStringLiteral("invoice")))
            << name;
        EXPECT_FALSE(equalsIgnoringCaseAndDiacritics(QString::fromUtf8("ınvoice"), QStringLiteral("invoice")))
            << name << ": the dotless letter is another letter";
        EXPECT_TRUE(containsIgnoringCaseAndDiacritics(QStringLiteral("PROJECT ID"), QStringLiteral("id")))
            << name;
        EXPECT_EQ(foldedIgnoringLocale(QString::fromUtf8("STRAẞE Ünal")), QString::fromUtf8("straße unal"))
            << name;
    }
}

TEST(FoldingTest, Contains)
{
    EXPECT_TRUE(containsIgnoringCaseAndDiacritics(QString::fromUtf8("Rechnung Nr. 12 – Zürich"),
                                                  QString::fromUtf8("ZURICH")));
    EXPECT_FALSE(containsIgnoringCaseAndDiacritics(QStringLiteral("Rechnung"), QStringLiteral("Quittung")));
}

struct GraphemeCase
{
    const char *text;
    qsizetype count;
};

class GraphemeCountTest : public ::testing::TestWithParam<GraphemeCase>
{
};

TEST_P(GraphemeCountTest, CountsUserPerceivedCharacters)
{
    EXPECT_EQ(graphemeCount(QString::fromUtf8(GetParam().text)), GetParam().count) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GraphemeCountTest,
    ::testing::Values(GraphemeCase{"", 0}, GraphemeCase{"abc", 3}, GraphemeCase{"e\u0301", 1},
                      GraphemeCase{"\U0001F1E8\U0001F1ED", 1}, // a flag: two scalars, four UTF-16 units
                      GraphemeCase{"\U0001F600x", 2}, GraphemeCase{"\U0001F469\u200D\U0001F4BB", 1},
                      GraphemeCase{"\r\n", 1}));

TEST(GraphemeCountTest, LeftGraphemesNeverSplitsACharacter)
{
    const QString text = QString::fromUtf8("e\u0301\U0001F1E8\U0001F1EDz");
    EXPECT_EQ(leftGraphemes(text, 1), QString::fromUtf8("e\u0301"));
    EXPECT_EQ(leftGraphemes(text, 2), QString::fromUtf8("e\u0301\U0001F1E8\U0001F1ED"));
    EXPECT_EQ(leftGraphemes(text, 10), text);
    EXPECT_EQ(leftGraphemes(text, 0), QString());
}

} // namespace
