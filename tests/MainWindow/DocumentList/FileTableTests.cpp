/*
 * Checks the document table from its sorting rules up to its context menu. The sorting and column
 * tests work on items built in memory and compare comparators, sort keys and cell texts directly.
 * The FileTableTest cases put files into the fixture's store, where a window or a
 * DocumentItemModel with a FileTableSortModel follows them, and compare the outcome with
 * sortedItems or with expected values. Tests that change the process-wide default locale set it
 * back through a scope guard. Stored column widths have to be in the settings before the window is
 * created.
 */
#include "FakeModelSnapshot.h"
#include "MainWindowFixture.h"

#include "MainWindow/DocumentList/DocumentItemModel.h"
#include "MainWindow/DocumentList/DocumentTableView.h"
#include "MainWindow/DocumentList/FileContextMenu.h"
#include "MainWindow/DocumentList/FileListView.h"
#include "MainWindow/DocumentList/FileTableSortModel.h"
#include "MainWindow/DocumentList/PDFRenameItemTableComparator.h"

#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QSignalSpy>

namespace DossioTest {
namespace {

using Column = PDFRenameItemTableComparator::Column;
using Kind = Column::Kind;
using Order = PDFRenameItemTableComparator::Order;
using State = PDFRenameItem::ProcessingState;

// The path is made up. A name ending in .png makes an image, any other name a PDF. Without an
// amount extractedFields stays unset, which is not the same as fields with an empty amount: it
// stands for a file that was never processed.
PDFRenameItem makeItem(const QString &name, State state = State::ready(),
                       std::optional<QString> amount = std::nullopt, double confidence = 0)
{
    PDFRenameItem item = PDFRenameItem::makeNew(
        QStringLiteral("/docs/") + name,
        name.endsWith(QLatin1String(".png")) ? PDFRenameItem::FileKind::image : PDFRenameItem::FileKind::pdf);
    item.state = state;
    item.confidence = confidence;
    if (amount) {
        RenameFields fields;
        fields.amount = *amount;
        item.extractedFields = fields;
    }
    return item;
}

QStringList namesSortedBy(const QList<PDFRenameItem> &items, Column column, Order order = Order::forward)
{
    QStringList names;
    for (const PDFRenameItem &item : sortedItems(items, {{column, order}}))
        names.append(item.originalName);
    return names;
}

class FileTableTest : public MainWindowTest
{
protected:
    // The window's table, shown with one document in it.
    DocumentTableView &shownTable()
    {
        // The pane shows its table only while there is a document, hence the file. window() may
        // create the window right here, so a test has to store the settings that the header shall
        // start from before it calls this.
        m_store->addFiles({makeFile(QStringLiteral("a.pdf"))});
        FileListView *pane = window().fileListView();
        EXPECT_TRUE(waitFor([&] { return pane->currentContent() == pane->tableView(); }));
        return *pane->tableView();
    }

    int sectionOf(const QString &columnID) const
    {
        // Reads m_window directly, so the window has to exist. The model's column number serves as
        // the header's logical section; an unknown id records a failure and gives -1.
        const QList<FileTableColumn> &columns = m_window->itemModel()->columns();
        for (int section = 0; section < columns.size(); ++section)
            if (columns.at(section).id == columnID)
                return section;
        ADD_FAILURE() << "no column " << columnID.toStdString();
        return -1;
    }

    QJsonObject storedWidths() const
    {
        return QJsonDocument::fromJson(m_settings.value(Settings::fileTableColumnWidths)).object();
    }
};

// The stored text mixes usable entries with ones that have to be corrected: 10 is raised to the
// minimum of 50, 500 is cut to the maximum of 140, and a value that is not a number counts as
// missing. The entry gone names none of the columns checked and must not disturb them.
TEST_F(FileTableTest, StoredWidthsComeBackPerColumnWithinItsLimits)
{
    ASSERT_FALSE(m_settings
                     .setValue(Settings::fileTableColumnWidths,
                               QByteArray(R"({"original": 10, "date": 500, "vendor": 200, "currency": "wide",
                                              "gone": 77})"))
                     .has_value());
    QHeaderView *header = shownTable().horizontalHeader();
    const struct
    {
        const char *column;
        int width;
    } cases[] = {
        {"original", 50}, // below its minimum
        {"date", 140},    // above its maximum
        {"vendor", 200},  // as stored
        {"currency", 88}, // not a number: the ideal width
        {"amount", 100},  // never stored: the ideal width
    };
    for (const auto &c : cases)
        EXPECT_EQ(header->sectionSize(sectionOf(QString::fromLatin1(c.column))), c.width) << c.column;
}

// A drag sends many resizes but may write the setting only once, on release. A resize without a
// mouse, as done for the date column, stays pending until the window closes, which then writes it.
TEST_F(FileTableTest, ADragIsStoredOnceWhenItEndsAndClosingStoresWhatIsPending)
{
    DocumentTableView &table = shownTable();
    QHeaderView *header = table.horizontalHeader();
    QWidget *viewport = header->viewport();
    int widthWrites = 0;
    QObject::connect(&m_settings, &Settings::changed, [&](const QString &key) {
        widthWrites += key == Settings::fileTableColumnWidths.name ? 1 : 0;
    });
    // Sends the events straight to the header's viewport. As in real mouse events, a move names no
    // button of its own but lists the held one in buttons, and a release names the left button
    // while none is held any more.
    const auto send = [&](QEvent::Type type, int x, Qt::MouseButtons buttons) {
        const QPointF position(x, header->height() / 2);
        QMouseEvent event(type, position, viewport->mapToGlobal(position),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };

    const int vendor = sectionOf(QStringLiteral("vendor"));
    // The last pixel of the vendor section, where a press takes hold of its right edge: a section
    // at 300 that is 180 wide ends at 479.
    const int border = header->sectionViewportPosition(vendor) + header->sectionSize(vendor) - 1;
    send(QEvent::MouseButtonPress, border, Qt::LeftButton);
    // Twenty moves of 2 pixels each add up to 40, so the starting width of 180 becomes 220.
    for (int step = 1; step <= 20; ++step)
        send(QEvent::MouseMove, border + 2 * step, Qt::LeftButton);
    EXPECT_EQ(header->sectionSize(vendor), 180 + 40) << "the drag resized the column";
    EXPECT_EQ(widthWrites, 0) << "nothing is stored while the drag goes on";
    send(QEvent::MouseButtonRelease, border + 40, Qt::NoButton);
    EXPECT_EQ(widthWrites, 1);
    EXPECT_EQ(storedWidths(), (QJsonObject{{QStringLiteral("vendor"), 220}}));

    // 120 lies below the column's maximum of 140, so it is kept as it is. The unchanged count
    // shows that the resize alone wrote nothing; closing the window writes it, next to the vendor
    // width stored before.
    header->resizeSection(sectionOf(QStringLiteral("date")), 120);
    EXPECT_EQ(widthWrites, 1);
    window().close();
    EXPECT_EQ(widthWrites, 2);
    EXPECT_EQ(storedWidths(), (QJsonObject{{QStringLiteral("vendor"), 220}, {QStringLiteral("date"), 120}}));
}

TEST(FileTableSorting, OrdersEachColumnKindAsTheFileManagerDoes)
{
    const QList<PDFRenameItem> states = {makeItem(QStringLiteral("r"), State::ready()),
                                         makeItem(QStringLiteral("q"), State::queued()),
                                         makeItem(QStringLiteral("n"), State::renamed()),
                                         makeItem(QStringLiteral("f"), State::failed(QStringLiteral("x"))),
                                         makeItem(QStringLiteral("p"), State::processing())};
    const QStringList byState = {QStringLiteral("f"), QStringLiteral("p"), QStringLiteral("q"),
                                 QStringLiteral("r"), QStringLiteral("n")};

    // Compared as text, 12.50 would come before 9; by value it comes after. The two items without
    // a number are not a tie: absent comes before text, and reversing the order swaps them,
    // whereas a stable sort leaves ties in the order given.
    const QList<PDFRenameItem> amounts = {
        makeItem(QStringLiteral("12.50"), State::ready(), QStringLiteral("12.50")),
        makeItem(QStringLiteral("absent")),
        makeItem(QStringLiteral("nine"), State::ready(), QStringLiteral("9")),
        makeItem(QStringLiteral("text"), State::ready(), QStringLiteral("n/a"))};

    const QList<PDFRenameItem> confidences = {
        makeItem(QStringLiteral("forty"), State::ready(), std::nullopt, 0.4),
        makeItem(QStringLiteral("zero"), State::ready(), std::nullopt, 0)};
    // Read as numbers, 10 is more than 2, and the lower case s must not matter. For the file type
    // the two PDFs tie and keep the order given here, which is why Scan 10 stays ahead of scan 2
    // in that case.
    const QList<PDFRenameItem> names = {makeItem(QStringLiteral("Scan 10.pdf")),
                                        makeItem(QStringLiteral("scan 2.pdf")),
                                        makeItem(QStringLiteral("Scan 1.png"))};

    struct Case
    {
        const char *name;
        QList<PDFRenameItem> items;
        Column column;
        Order order;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"state", states, Kind::state, Order::forward, byState},
        {"status icon sorts like state", states, Kind::statusIcon, Order::forward, byState},
        {"state reversed",
         states,
         Kind::state,
         Order::reverse,
         {QStringLiteral("n"), QStringLiteral("r"), QStringLiteral("q"), QStringLiteral("p"),
          QStringLiteral("f")}},
        {"amounts: no number first, then by value",
         amounts,
         Kind::amount,
         Order::forward,
         {QStringLiteral("absent"), QStringLiteral("text"), QStringLiteral("nine"), QStringLiteral("12.50")}},
        {"amounts reversed move the empty ones last",
         amounts,
         Kind::amount,
         Order::reverse,
         {QStringLiteral("12.50"), QStringLiteral("nine"), QStringLiteral("text"), QStringLiteral("absent")}},
        {"confidence by number",
         confidences,
         Kind::confidence,
         Order::forward,
         {QStringLiteral("zero"), QStringLiteral("forty")}},
        {"names: digit runs by value, case-insensitive",
         names,
         Kind::originalName,
         Order::forward,
         {QStringLiteral("Scan 1.png"), QStringLiteral("scan 2.pdf"), QStringLiteral("Scan 10.pdf")}},
        {"file type: images before PDFs",
         names,
         Kind::fileType,
         Order::forward,
         {QStringLiteral("Scan 1.png"), QStringLiteral("Scan 10.pdf"), QStringLiteral("scan 2.pdf")}},
    };
    for (const Case &sortCase : cases) {
        SCOPED_TRACE(sortCase.name);
        EXPECT_EQ(namesSortedBy(sortCase.items, sortCase.column, sortCase.order), sortCase.expected);
    }
}

// The strings are compared as numbers: 10 equals 10.00, and 1,234.50 equals 1.234,50 although
// point and comma have changed places. Equal values are merely equivalent, since their texts
// differ. An empty amount ranks below a number.
TEST(FileTableSorting, AmountsCompareByValueWhateverTheirGrouping)
{
    EXPECT_EQ(compareAmountStrings(QStringLiteral("10"), QStringLiteral("10.00")),
              std::weak_ordering::equivalent);
    EXPECT_EQ(compareAmountStrings(QStringLiteral("1,234.50"), QStringLiteral("1.234,50")),
              std::weak_ordering::equivalent);
    EXPECT_EQ(compareAmountStrings(QStringLiteral("9"), QStringLiteral("12.50")), std::weak_ordering::less);
    EXPECT_EQ(compareAmountStrings(QStringLiteral("9"), QString()), std::weak_ordering::greater);
}

TEST(FileTableColumns, ConfidenceFollowsTheLocalesPercentFormat)
{
    const QLocale before;
    // The default locale applies to the whole process, so the guard puts the old one back even if
    // the test ends early; before holds it because a QLocale made without arguments is a copy of
    // the default.
    const auto restoreLocale = qScopeGuard([before] { QLocale::setDefault(before); });
    struct Case
    {
        QLocale locale;
        double confidence;
        QString expected;
    };
    // The locale decides about spacing, digits and the side of the percent sign: German puts a
    // no-break space in front of it, Turkish puts the sign first. 0.125 is exactly 12.5 percent
    // and is expected as 12, so a half is not rounded up here.
    const QList<Case> cases = {
        {QLocale(QLocale::English, QLocale::UnitedStates), 0.853, QStringLiteral("85%")},
        {QLocale(QLocale::English, QLocale::UnitedStates), 0.125, QStringLiteral("12%")},
        {QLocale(QLocale::German, QLocale::Germany), 0.853, QStringLiteral("85\u00a0%")},
        {QLocale(QLocale::Turkish, QLocale::Turkey), 0.4, QStringLiteral("%40")},
        {QLocale(QLocale::Arabic, QLocale::Egypt), 0.5, QStringLiteral("\u0665\u0660\u066a\u061c")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(qPrintable(test.locale.name() + QLatin1Char(' ') + QString::number(test.confidence)));
        QLocale::setDefault(test.locale);
        EXPECT_EQ(confidenceText(test.confidence), test.expected);
        EXPECT_EQ(
            columnDisplayValue(makeItem(QStringLiteral("a"), State::ready(), std::nullopt, test.confidence),
                               Kind::confidence),
            test.expected);
    }
}

TEST(FileTableSorting, LaterComparatorsBreakTiesAndFullTiesKeepStoreOrder)
{
    const QList<PDFRenameItem> items = {makeItem(QStringLiteral("b"), State::ready()),
                                        makeItem(QStringLiteral("a"), State::queued()),
                                        makeItem(QStringLiteral("a"), State::ready())};
    QStringList order;
    for (const PDFRenameItem &item :
         sortedItems(items, {{Kind::originalName, Order::forward}, {Kind::state, Order::forward}}))
        order.append(item.originalName + QLatin1Char('/') + stateTitle(item.state));
    EXPECT_EQ(order, (QStringList{QStringLiteral("a/Queued"), QStringLiteral("a/Ready"),
                                  QStringLiteral("b/Ready")}));
    // No name ends in .png, so all three are PDFs and tie. Ids are compared because two of the
    // items share a name.
    const QList<PDFRenameItem> tied = sortedItems(items, {{Kind::fileType, Order::forward}});
    EXPECT_EQ(tied.at(0).id, items.at(0).id);
    EXPECT_EQ(tied.at(2).id, items.at(2).id);
}

// Sort keys are a second way to the same answer: they are made from an item and the sort order,
// and then compared without the item. For each pair they have to give exactly the result of
// compareBySortOrder, or the two ways of sorting would disagree.
TEST(FileTableSorting, SortKeysOrderEveryPairAsTheComparatorDoes)
{
    const QUuid project = QUuid::createUuid();
    const auto item = [&](const QString &name, std::optional<QString> amount,
                          std::optional<QString> vatAmount, QString merchant, double confidence,
                          State state) {
        PDFRenameItem made = makeItem(name, state, std::nullopt, confidence);
        RenameFields fields;
        fields.amount = amount;
        fields.vatAmount = vatAmount;
        fields.merchant = merchant;
        // Some items get a date and some none, by the length of the name: Scan 10.pdf has 11
        // characters, which is odd, and 11 % 9 = 2 gives 2024-02-15, while the 10 characters of
        // scan 2.pdf give no date.
        fields.date = name.size() % 2
                          ? std::optional<QString>(QStringLiteral("2024-0%1-15").arg(name.size() % 9))
                          : std::nullopt;
        if (!merchant.isEmpty())
            fields.customValues.insert(project, merchant.toUpper());
        made.extractedFields = fields;
        return made;
    };
    // Many values come in near pairs: 1234.5 and 1,234.50, 10 and 10.00, a.pdf and A.pdf,
    // merchants that differ only in case. QString() as an amount is a present but empty text,
    // while std::nullopt as a VAT amount is a missing one, so both kinds of gap occur.
    QList<PDFRenameItem> items = {
        item(QStringLiteral("Scan 10.pdf"), QStringLiteral("1234.5"), QStringLiteral("10"),
             QStringLiteral("Migros"), 0.85, State::ready()),
        item(QStringLiteral("scan 2.pdf"), QStringLiteral("1,234.50"), QStringLiteral("10.00"),
             QStringLiteral("migros"), 0.85, State::renamed()),
        item(QStringLiteral("Scan 1.png"), QStringLiteral("9"), std::nullopt, QStringLiteral("\u00c9picerie"),
             0, State::failed(QStringLiteral("x"))),
        item(QStringLiteral("\u00e9t\u00e9.PDF"), QStringLiteral("n/a"), QStringLiteral("abc"), QString(),
             0.4, State::queued()),
        item(QStringLiteral("a.pdf"), QStringLiteral("N/A"), QStringLiteral("-3.20"),
             QStringLiteral("\u200b"), 0.4, State::processing()),
        item(QStringLiteral("A.pdf"), QString(), QStringLiteral("1.234,50"), QStringLiteral("Coop 12"), 1,
             State::ready()),
        item(QStringLiteral("b.jpeg"), QStringLiteral("0.999"), QStringLiteral("99999999999.99"),
             QStringLiteral("Coop 9"), 0.123, State::ready()),
    };
    // The one item whose extractedFields is unset as a whole; the others have fields even where
    // values are missing.
    items.append(makeItem(QStringLiteral("unprocessed.pdf"), State::queued()));

    QList<Column> columns = {Column::custom(project)};
    // Goes through the enum by number, so the kinds from originalName to fileType are covered as
    // long as the values have no gaps. The custom column is added apart because it needs the
    // token's id.
    for (int kind = static_cast<int>(Kind::originalName); kind <= static_cast<int>(Kind::fileType); ++kind)
        columns.append(Column(static_cast<Kind>(kind)));
    const auto restoreLocale = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        for (const Column &column : columns) {
            for (const Order order : {Order::forward, Order::reverse}) {
                // With a second comparator, so ties of the first reach it through the keys too.
                const QList<PDFRenameItemTableComparator> sortOrder = {{column, order},
                                                                       {Kind::originalName, Order::reverse}};
                for (const PDFRenameItem &a : items) {
                    for (const PDFRenameItem &b : items) {
                        SCOPED_TRACE(QStringLiteral("%1, column %2, %3 vs %4")
                                         .arg(locale.name())
                                         .arg(static_cast<int>(column.kind()))
                                         .arg(a.originalName, b.originalName)
                                         .toStdString());
                        EXPECT_EQ(
                            compareKeysBySortOrder(sortKeys(a, sortOrder), sortKeys(b, sortOrder), sortOrder),
                            compareBySortOrder(a, b, sortOrder));
                    }
                }
            }
        }
    }
}

// The sort model follows single changes of the rows, while sortedItems sorts the store's list from
// scratch; after each change both have to give the same ids in the same order.
TEST_F(FileTableTest, TheTableKeepsTheComparatorsOrderAsRowsComeChangeAndGo)
{
    DocumentItemModel model(m_store.get());
    FileTableSortModel sorted(&model);
    const auto expectSorted = [&](const char *when) {
        SCOPED_TRACE(when);
        QList<QUuid> shown;
        for (int row = 0; row < sorted.rowCount(); ++row)
            shown.append(model.item(sorted.sourceRow(row)).id);
        QList<QUuid> expected;
        for (const PDFRenameItem &item : sortedItems(m_store->items(), sorted.sortOrder()))
            expected.append(item.id);
        EXPECT_EQ(shown, expected);
    };
    const QStringList amounts = {QStringLiteral("30"), QStringLiteral("4.5"), QStringLiteral("n/a"),
                                 QStringLiteral("100")};
    QStringList paths;
    for (int i = 0; i < amounts.size(); ++i)
        paths.append(makeFile(QStringLiteral("Scan %1.pdf").arg(i)));
    addProcessed(paths, [&](const QString &path) {
        // The amount is picked by the digit in the file name rather than by the order of
        // processing: Scan 3.pdf leaves 3.pdf after its last space, the first character is 3, and
        // amounts.at(3) is 100. This works for one-digit numbers only.
        return suggestion(QStringLiteral("V"),
                          amounts.at(path.section(QLatin1Char(' '), -1).left(1).toInt()));
    });
    sorted.setSortOrder({{Kind::amount, Order::forward}});
    expectSorted("sorted by amount");

    // The rows run n/a, 4.5, 30, 100. Changing 100 to 1 moves the last row up behind the text, and
    // changing n/a to 50 below moves the first row to the end.
    m_store->updateField(m_store->items().at(3).id, RenameFieldKey::amount(), QStringLiteral("1"));
    expectSorted("the largest amount became the smallest");
    m_store->updateField(m_store->items().at(2).id, RenameFieldKey::amount(), QStringLiteral("50"));
    expectSorted("a text became a number");

    addProcessed({makeFile(QStringLiteral("Scan 9.pdf"))},
                 [](const QString &) { return suggestion(QStringLiteral("V"), QStringLiteral("2")); });
    expectSorted("a file was added");
    // Removing the item at index 0 shifts the store rows behind it by one. The update that follows
    // at index 3 then hits Scan 9.pdf, so a sort model holding on to old row numbers would move
    // the wrong row.
    m_store->setSelectedItemID(m_store->items().at(0).id);
    m_store->removeSelectedItem();
    expectSorted("a file was removed");
    m_store->updateField(m_store->items().at(3).id, RenameFieldKey::amount(), QStringLiteral("40"));
    expectSorted("a row behind the removed one changed");

    // Amount is already the first sort column, so the click turns its order round; the click on
    // the name after it starts a new forward sort.
    sorted.sortByColumnClick(Kind::amount);
    expectSorted("reversed");
    sorted.sortByColumnClick(Kind::originalName);
    expectSorted("by name");
}

TEST_F(FileTableTest, CellsShowValuesPendingBarsAndStateForAllFiveStates)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto restoreLocale = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
    const CustomFilenameTemplateToken project =
        *m_store->addCustomTemplateToken(QStringLiteral("Project"), {});
    DocumentItemModel model(m_store.get());
    const QStringList paths = {makeFile(QStringLiteral("queued.pdf")),
                               makeFile(QStringLiteral("processing.pdf")),
                               makeFile(QStringLiteral("ready.pdf")), makeFile(QStringLiteral("renamed.pdf")),
                               makeFile(QStringLiteral("failed.pdf"))};
    // ready and renamed are processed; then processing stays in the service, queued waits behind
    // two runs, failed is cancelled while queued.
    addProcessed({paths[2], paths[3]}, [](const QString &) {
        return suggestion(QStringLiteral("Migros"), QStringLiteral("1234.5"), 0.853);
    });
    m_store->renameSingleItem(m_store->items().at(1).id);
    const QString blocker = makeFile(QStringLiteral("blocker.pdf"));
    // The blocker takes the second of the two runs. queued.pdf is added only once both are under
    // way, so it cannot start and stays queued until the cancelling at the end.
    m_store->addFiles({paths[1], blocker});
    ASSERT_TRUE(waitFor([&] { return m_service->running().size() == 2; }));
    m_store->addFiles({paths[0]});
    ASSERT_EQ(m_store->items().size(), 5);

    const auto column = [&](const QString &id) {
        for (int c = 0; c < model.columns().size(); ++c)
            if (model.columns().at(c).id == id)
                return c;
        return -1;
    };
    const auto rowOf = [&](const QString &name) {
        for (int r = 0; r < model.rowCount(); ++r) {
            if (model.item(r).originalName == name)
                return r;
        }
        return -1;
    };
    const auto text = [&](const QString &name, const QString &id) {
        return model.index(rowOf(name), column(id)).data().toString();
    };
    // Left as a QVariant, because an invalid value is what tells that there is no bar; as an int
    // it would read 0.
    const auto bar = [&](const QString &name, const QString &id) {
        return model.index(rowOf(name), column(id)).data(DocumentItemModel::PendingBarWidthRole);
    };

    EXPECT_EQ(model.columnCount(), 13);
    EXPECT_EQ(model.columns().last().id, QStringLiteral("custom-") + uuidText(project.id));
    EXPECT_EQ(model.headerData(column(QStringLiteral("vat")), Qt::Horizontal).toString(),
              QStringLiteral("VAT %"));

    // Pending items without values show bars of their column's width; state and confidence do not.
    for (const QString &name : {QStringLiteral("queued.pdf"), QStringLiteral("processing.pdf")}) {
        SCOPED_TRACE(qPrintable(name));
        EXPECT_EQ(bar(name, QStringLiteral("new")).toInt(), 180);
        EXPECT_EQ(bar(name, QStringLiteral("date")).toInt(), 74);
        EXPECT_EQ(bar(name, QStringLiteral("vendor")).toInt(), 96);
        EXPECT_EQ(bar(name, QStringLiteral("amount")).toInt(), 62);
        EXPECT_EQ(bar(name, QStringLiteral("custom-") + uuidText(project.id)).toInt(), 96);
        EXPECT_FALSE(bar(name, QStringLiteral("state")).isValid());
        EXPECT_EQ(text(name, QStringLiteral("confidence")), QString());
        EXPECT_EQ(
            model.index(rowOf(name), column(QStringLiteral("new"))).data(Qt::AccessibleTextRole).toString(),
            QStringLiteral("Value pending"));
    }
    EXPECT_EQ(text(QStringLiteral("queued.pdf"), QStringLiteral("state")), QStringLiteral("Queued"));
    EXPECT_EQ(text(QStringLiteral("processing.pdf"), QStringLiteral("state")), QStringLiteral("Processing"));

    EXPECT_EQ(text(QStringLiteral("ready.pdf"), QStringLiteral("vendor")), QStringLiteral("Migros"));
    EXPECT_EQ(text(QStringLiteral("ready.pdf"), QStringLiteral("amount")), QStringLiteral("1,234.5"));
    EXPECT_EQ(text(QStringLiteral("ready.pdf"), QStringLiteral("confidence")), QStringLiteral("85%"));
    EXPECT_EQ(text(QStringLiteral("ready.pdf"), QStringLiteral("file-type")), QStringLiteral("PDF"));
    EXPECT_FALSE(bar(QStringLiteral("ready.pdf"), QStringLiteral("vat")).isValid())
        << "no VAT found: empty, no bar";
    EXPECT_EQ(text(QStringLiteral("renamed.pdf"), QStringLiteral("state")), QStringLiteral("Renamed"));
    EXPECT_EQ(text(QStringLiteral("renamed.pdf"), QStringLiteral("original")), QStringLiteral("renamed.pdf"));
    EXPECT_EQ(model.index(rowOf(QStringLiteral("renamed.pdf")), column(QStringLiteral("status-icon")))
                  .data(Qt::AccessibleTextRole)
                  .toString(),
              QStringLiteral("Renamed"));

    // A list row reads as its name, then its indicator's label and line 2 (the name or the bar's label).
    const auto listRow = [&](const QString &name) {
        const QModelIndex index = model.index(rowOf(name), 0);
        return index.data(Qt::AccessibleTextRole).toString() + QLatin1Char('|') +
               index.data(Qt::AccessibleDescriptionRole).toString();
    };
    const QString readyName = *model.item(rowOf(QStringLiteral("ready.pdf"))).proposedFilename();
    ASSERT_TRUE(readyName.contains(QLatin1String("Migros")));
    struct RowCase
    {
        QString name;
        QString expected;
    };
    const QList<RowCase> rows = {
        {QStringLiteral("queued.pdf"), QStringLiteral("queued.pdf|Queued, Generated filename pending")},
        {QStringLiteral("processing.pdf"),
         QStringLiteral("processing.pdf|Processing, Generated filename pending")},
        {QStringLiteral("ready.pdf"), QStringLiteral("ready.pdf|Ready, ") + readyName},
        {QStringLiteral("renamed.pdf"),
         QStringLiteral("renamed.pdf|Renamed, ") +
             *model.item(rowOf(QStringLiteral("renamed.pdf"))).proposedFilename()},
    };
    for (const RowCase &row : rows)
        EXPECT_EQ(listRow(row.name), row.expected);

    m_store->cancelProcessing();
    EXPECT_EQ(text(QStringLiteral("queued.pdf"), QStringLiteral("state")), QStringLiteral("Failed"));
    EXPECT_FALSE(bar(QStringLiteral("queued.pdf"), QStringLiteral("new")).isValid())
        << "a failed item that was never extracted shows empty cells";
    EXPECT_EQ(listRow(QStringLiteral("queued.pdf")), QStringLiteral("queued.pdf|Failed: Canceled"))
        << "a failed item without fields tells why, in place of the bar";
}

// Follows the model's signals: two files added in one call make one insert, and an edited field
// makes one dataChanged for that row alone. A reset makes attached views drop their selection, so
// the smaller signals matter.
TEST_F(FileTableTest, ModelFollowsRowSignalsWithoutResets)
{
    DocumentItemModel model(m_store.get());
    FileTableSortModel sorted(&model);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    addProcessed({makeFile(QStringLiteral("Scan 10.pdf")), makeFile(QStringLiteral("Scan 2.pdf"))},
                 [](const QString &path) {
                     return suggestion(path.contains(QLatin1String("10")) ? QStringLiteral("B")
                                                                          : QStringLiteral("A"));
                 });
    EXPECT_EQ(inserts.size(), 1);
    changes.clear();
    m_store->updateField(m_store->items().at(0).id, RenameFieldKey::merchant(), QStringLiteral("Coop"));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).toModelIndex().row(), 0);
    EXPECT_EQ(changes.at(0).at(1).toModelIndex().row(), 0);
    EXPECT_EQ(resets.size(), 0);

    // The sort starts by name, forward, with digit runs by value, so Scan 2 leads without a click
    // and the click on the name column below already reverses it.
    EXPECT_EQ(model.item(sorted.sourceRow(0)).originalName, QStringLiteral("Scan 2.pdf"));
    sorted.sortByColumnClick(Kind::originalName);
    EXPECT_EQ(model.item(sorted.sourceRow(0)).originalName, QStringLiteral("Scan 10.pdf"))
        << "a second click reverses";
    sorted.sortByColumnClick(Kind::vendor);
    EXPECT_EQ(sorted.sortOrder().first(), (PDFRenameItemTableComparator{Kind::vendor, Order::forward}));
    EXPECT_EQ(model.item(sorted.sourceRow(0)).originalName, QStringLiteral("Scan 2.pdf")) << "A before Coop";

    m_store->clearList();
    EXPECT_EQ(resets.size(), 1) << "only clearing the list resets";
}

// Has three parts: the rules per state, the tiers found on disk, and a real menu whose entries act
// on the store. The snapshots written for the second part are what the menu of the third part
// lists.
TEST_F(FileTableTest, ContextMenuOffersWhatEachStateAllows)
{
    const QList<LocalModelIntelligence> tiers = {LocalModelIntelligence::xLarge};
    struct Case
    {
        State state;
        QString name;
        bool rename;
        bool tiersEnabled;
    };
    // Renaming needs the ready state and a name that is more than spaces. Processing again is
    // closed while a file is being processed and after it was renamed, and open in the other three
    // states.
    const QList<Case> cases = {
        {State::queued(), QStringLiteral("n"), false, true},
        {State::processing(), QStringLiteral("n"), false, false},
        {State::ready(), QStringLiteral("n"), true, true},
        {State::ready(), QStringLiteral("  "), false, true},
        {State::renamed(), QStringLiteral("n"), false, false},
        {State::failed(QStringLiteral("x")), QStringLiteral("n"), false, true},
    };
    for (const Case &menuCase : cases) {
        SCOPED_TRACE(qPrintable(menuCase.state.name() + QLatin1Char('/') + menuCase.name));
        PDFRenameItem item = makeItem(QStringLiteral("a.pdf"), menuCase.state);
        item.editableBaseName = menuCase.name;
        const FileContextMenu::Model model = FileContextMenu::model(item, tiers);
        EXPECT_EQ(model.renameEnabled, menuCase.rename);
        EXPECT_EQ(model.tiersEnabled, menuCase.tiersEnabled);
        EXPECT_EQ(model.tiers, tiers);
    }

    // Installed tiers: X Large complete, Medium partial, Small never on this system.
    const auto xLarge = *LocalModelCatalogEntry::catalogEntryWithID(*modelID(LocalModelIntelligence::xLarge));
    const auto medium = *LocalModelCatalogEntry::catalogEntryWithID(*modelID(LocalModelIntelligence::medium));
    // Small depends on the argument, not on files: with no snapshot written yet, true lists it and
    // false lists nothing.
    EXPECT_TRUE(FileContextMenu::availableIntelligenceTiers(false).isEmpty());
    EXPECT_EQ(FileContextMenu::availableIntelligenceTiers(true), QList{LocalModelIntelligence::small});
    FakeModelSnapshot::write(xLarge, FakeModelSnapshot::completeFiles());
    auto partial = FakeModelSnapshot::completeFiles();
    partial.remove(QStringLiteral("model.safetensors"));
    FakeModelSnapshot::write(medium, partial);
    EXPECT_EQ(FileContextMenu::availableIntelligenceTiers(false), tiers);

    // The menu's entries over the real store.
    m_store->addFiles({makeFile(QStringLiteral("menu.pdf"))});
    // The handlers record what they are given instead of opening anything. They hold references to
    // the two lists, which are declared before the menus and so outlive them.
    QStringList opened;
    FileContextMenu::Handlers handlers;
    handlers.openWindow = [&](const QString &id) { opened.append(id); };
    QStringList revealed;
    handlers.reveal = [&](const QString &path) { revealed.append(path); };
    // Without an explicit id contextMenuItem falls back to the store's selection, here the file
    // just added; the last check below shows that without a selection there is no item.
    FileContextMenu menu(m_store.get(), m_settings, FileContextMenu::contextMenuItem(*m_store, std::nullopt),
                         handlers);
    QStringList titles;
    for (QAction *action : menu.actions())
        titles.append(action->text());
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Quick Look"), QStringLiteral("Rename File"),
                           QStringLiteral("Process With"), QStringLiteral("Reveal in File Manager")}));
    // The entries are reached by position: 2 is Process With and 3 is Reveal, as the list of
    // titles above states. A new entry ahead of them shifts these numbers.
    QMenu *processWith = menu.actions().at(2)->menu();
    ASSERT_NE(processWith, nullptr);
    QStringList tierTitles;
    for (QAction *action : processWith->actions())
        tierTitles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(tierTitles,
              (QStringList{QStringLiteral("X Large"), QStringLiteral("-"), QStringLiteral("Settings...")}));

    // The menu keeps the item it was built for. Clearing the selection first shows that the entry
    // selects that item again by itself.
    m_store->setSelectedItemID(std::nullopt);
    menu.actions().at(3)->trigger();
    EXPECT_EQ(revealed, QStringList{m_store->items().at(0).fileURL});
    EXPECT_EQ(m_store->selectedItemID(), m_store->items().at(0).id) << "the entry selects its document first";
    const auto revealEvents = m_analytics->eventsNamed(QStringLiteral("file_revealed_in_finder"));
    ASSERT_EQ(revealEvents.size(), 1);
    EXPECT_EQ(revealEvents[0].properties.value(QStringLiteral("file_kind")).toString(),
              QStringLiteral("pdf"));

    // The last entry leads to the settings: it asks for the window by id, and the tab to open is
    // passed on through QSettings.
    processWith->actions().last()->trigger();
    EXPECT_EQ(opened, QStringList{QStringLiteral("settings")});
    EXPECT_EQ(QSettings().value(QStringLiteral("settingsSelectedTab")).toString(), QStringLiteral("models"));
    EXPECT_EQ(m_analytics->eventsNamed(QStringLiteral("settings_opened"))
                  .value(0)
                  .properties.value(QStringLiteral("source"))
                  .toString(),
              QStringLiteral("process_with_context_menu"));

    // Needed for the case without models, and it also leaves neither snapshot behind for other
    // tests. A second menu is built afterwards, since the first has its tiers already.
    FakeModelSnapshot::remove(xLarge);
    FakeModelSnapshot::remove(medium);
    FileContextMenu none(m_store.get(), m_settings, FileContextMenu::contextMenuItem(*m_store, std::nullopt),
                         handlers);
    EXPECT_EQ(none.actions().at(2)->menu()->actions().first()->text(),
              QStringLiteral("No downloaded models"));
    EXPECT_FALSE(none.actions().at(2)->menu()->actions().first()->isEnabled());

    m_store->setSelectedItemID(std::nullopt);
    EXPECT_FALSE(FileContextMenu::contextMenuItem(*m_store, std::nullopt))
        << "nothing selected: an empty menu";
}

} // namespace
} // namespace DossioTest
