/*
 * Checks the CSV text made from rename items and custom fields at three levels: makeCSV for the
 * whole text, csvRow for the cells of one item, and escapedCSVCell for the quoting of one cell.
 * The widest test compares the output for the items of exportedItems with a golden file, and the
 * narrower ones pin the header, the column count and the quoting. The two fixed ids link the
 * custom values stored in the items to the columns of the same fields.
 */
#include "Documents/CSVExport.h"

#include "QtGTestPrinters.h"

#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

namespace {

const QUuid projectID = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid costCenterID = QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222"));

QList<CustomFilenameTemplateToken> exportedCustomFields()
{
    return {{projectID, QStringLiteral("Project"), QStringLiteral("The project code")},
            {costCenterID, QStringLiteral("Cost Center"), QStringLiteral("The cost center")}};
}

PDFRenameItem item(const QString &path, PDFRenameItem::FileKind kind = PDFRenameItem::FileKind::pdf)
{
    return PDFRenameItem::makeNew(path, kind);
}

// One item per interesting row: processed with awkward values, queued, cancelled, renamed, failed.
QList<PDFRenameItem> exportedItems()
{
    PDFRenameItem ready = item(QStringLiteral("/docs/Scan 0001.pdf"));
    RenameFields fields;
    fields.date = QStringLiteral("2024-03-15");
    // Quotes, a comma and letters outside ASCII in one value: the cell must be quoted, its inner
    // quotes doubled, and its text must survive the UTF-8 decoding in golden.
    fields.merchant = QStringLiteral("Bäckerei \"Zum Korn\", Zürich");
    fields.currency = QStringLiteral("CHF");
    fields.amount = QStringLiteral("1234.50");
    fields.vatPercent = QStringLiteral("8.1");
    fields.vatAmount = QStringLiteral("92.60");
    // The line break belongs to the value, so the row spans two lines of the text inside one
    // quoted cell.
    fields.customValues.insert(projectID, QStringLiteral("Line one\nLine two"));
    // A random id matches neither exported field, so this value has no column to go to.
    fields.customValues.insert(QUuid::createUuid(), QStringLiteral("value of a removed field"));
    ready.extractedFields = fields;
    ready.state = PDFRenameItem::ProcessingState::ready();
    ready.confidence = 0.95;
    ready.editableBaseName = QStringLiteral("2024-03-15 - Bäckerei Zum Korn, Zürich - CHF1,234.50");

    PDFRenameItem queued = item(QStringLiteral("/docs/My: Scan?.JPG"), PDFRenameItem::FileKind::image);

    PDFRenameItem cancelled = item(QStringLiteral("/docs/Untitled Scan 0012.pdf"));
    // Cancelling is a failed state with the message "Canceled". This item has no extracted fields
    // at all, while the failed one below has an empty set of them.
    cancelled.state = PDFRenameItem::ProcessingState::failed(QStringLiteral("Canceled"));

    PDFRenameItem renamed = item(QStringLiteral("/docs/Document 0007.pdf"));
    RenameFields renamedFields;
    renamedFields.merchant = QStringLiteral("Migros");
    renamedFields.customValues.insert(costCenterID, QStringLiteral(" CC-12 "));
    renamed.extractedFields = renamedFields;
    // Changed after makeNew was given the old path, so that the original and the current name of
    // this row differ.
    renamed.fileURL = QStringLiteral("/docs/Migros.pdf");
    renamed.editableBaseName = QStringLiteral("Migros");
    renamed.state = PDFRenameItem::ProcessingState::renamed();
    renamed.confidence = 1.0;

    PDFRenameItem failed = item(QStringLiteral("/docs/locked.pdf"));
    failed.extractedFields = RenameFields{};
    failed.state =
        PDFRenameItem::ProcessingState::failed(QStringLiteral("Permission denied, \"locked.pdf\""));
    // More digits than the three decimals of the confidence column, so the value has to be
    // shortened.
    failed.confidence = 0.3333;

    return {ready, queued, cancelled, renamed, failed};
}

// A file that can't be opened gives a text with its path instead of an empty string, so the
// comparison fails and prints which file is missing.
QString golden(const char *name)
{
    QFile file(QStringLiteral(DOSSIO_DOCUMENTS_TEST_DATA "/") + QLatin1String(name));
    // Opened without QIODevice::Text, so line ends are compared as they are stored.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing golden file %1>").arg(file.fileName());
    return QString::fromUtf8(file.readAll());
}

// Changes the process-wide default locale for one scope. The destructor sets the C locale, not the
// one found before, so guards are not meant to be nested.
class LocaleGuard
{
public:
    explicit LocaleGuard(const QLocale &locale) { QLocale::setDefault(locale); }
    ~LocaleGuard() { QLocale::setDefault(QLocale::c()); }
    // A copy would reset the locale when it is destroyed, while the first guard is still in scope.
    LocaleGuard(const LocaleGuard &) = delete;
    LocaleGuard &operator=(const LocaleGuard &) = delete;
};

TEST(CSVExportTest, MatchesTheGoldenFile)
{
    // A comma locale must not change the confidence column or the amounts.
    const LocaleGuard guard{QLocale(QLocale::German, QLocale::Germany)};
    EXPECT_EQ(makeCSV(exportedItems(), exportedCustomFields()), golden("export-golden.csv"));
}

TEST(CSVExportTest, EmptyListGivesTheHeaderLine)
{
    EXPECT_EQ(makeCSV({}, {}),
              QStringLiteral("original_filename,proposed_filename,renamed_filename,current_filename,"
                             "date,vendor,currency,amount,vat_percent,vat_amount,state,confidence,"
                             "error\n"));
}

TEST(CSVExportTest, OneCellPerColumn)
{
    const PDFRenameItem queued = item(QStringLiteral("/docs/a.pdf"));
    EXPECT_EQ(csvRow(queued, {}).size(), 13);
    // Thirteen fixed columns plus one for each custom field, 13 + 2 = 15. The item has no custom
    // values, yet it gets the cells, or its row would fall out of line with the header.
    EXPECT_EQ(csvRow(queued, exportedCustomFields()).size(), 15);
    EXPECT_TRUE(
        makeCSV({}, exportedCustomFields()).endsWith(QStringLiteral(",custom_Project,custom_Cost Center\n")));
}

TEST(CSVExportTest, HeaderCellOfACustomFieldWithACommaIsQuoted)
{
    // The comma comes from the field's name, and the quotes enclose the whole cell with its
    // "custom_" prefix.
    const QList<CustomFilenameTemplateToken> fields{{projectID, QStringLiteral("Cost, Center"), QString()}};
    EXPECT_TRUE(makeCSV({}, fields).endsWith(QStringLiteral(",\"custom_Cost, Center\"\n")));
}

TEST(CSVExportTest, UnprocessedItemShowsItsSanitisedNameAndNoFields)
{
    const QStringList cells = csvRow(item(QStringLiteral("/docs/My: Scan?.JPG")), {});
    // Indexes follow the header: 1 is the proposed name, 2 the renamed one, 3 the current one. The
    // proposal drops the colon and the question mark but keeps the extension in capitals.
    EXPECT_EQ(cells.at(1), QStringLiteral("My Scan.JPG"));
    EXPECT_EQ(cells.at(2), QString());
    EXPECT_EQ(cells.at(3), QStringLiteral("My: Scan?.JPG"));
    // Columns 4 to 9 run from the date to the VAT amount.
    for (int column = 4; column < 10; ++column)
        EXPECT_EQ(cells.at(column), QString()) << column;
    EXPECT_EQ(cells.at(10), QStringLiteral("queued"));
    EXPECT_EQ(cells.at(11), QStringLiteral("0.000"));
    EXPECT_EQ(cells.at(12), QString());
}

struct EscapeCase
{
    const char *cell;
    const char *expected;
};

class CSVEscapeTest : public ::testing::TestWithParam<EscapeCase>
{
};

TEST_P(CSVEscapeTest, QuotesOnlyWhenNeeded)
{
    EXPECT_EQ(escapedCSVCell(QString::fromUtf8(GetParam().cell)), QString::fromUtf8(GetParam().expected));
}

// A comma, a quote, a line feed or a carriage return brings quotes; blanks at the ends, a
// semicolon or an empty cell do not. Inner quotes are doubled: say "hi" becomes "say ""hi""".
INSTANTIATE_TEST_SUITE_P(Cases, CSVEscapeTest,
                         ::testing::Values(EscapeCase{"plain", "plain"}, EscapeCase{" spaced ", " spaced "},
                                           EscapeCase{"", ""}, EscapeCase{"a,b", "\"a,b\""},
                                           EscapeCase{"say \"hi\"", "\"say \"\"hi\"\"\""},
                                           EscapeCase{"two\nlines", "\"two\nlines\""},
                                           EscapeCase{"carriage\rreturn", "\"carriage\rreturn\""},
                                           EscapeCase{"semi;colon", "semi;colon"},
                                           EscapeCase{"=SUM(A1)", "=SUM(A1)"}));

} // namespace
