#include "MainWindowFixture.h"

#include "CapturedLogLines.h"

#include "MainWindow/DocumentList/DocumentItemModel.h"
#include "MainWindow/DocumentList/FileTableColumn.h"
#include "MainWindow/DocumentList/FileTableSortModel.h"

#include <QAbstractItemModelTester>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <mutex>

namespace DossioTest {
namespace {

using Column = PDFRenameItemTableComparator::Column;

// The custom field values the suggestion service answers with, per field: the prefix and the
// file's base name ("P-a" for a.pdf). Read on the store's worker threads.
class CustomFieldAnswers final
{
public:
    void set(const QUuid &field, const QString &prefix)
    {
        std::lock_guard lock(m_mutex);
        m_prefixes.insert(field, prefix);
    }

    RenameSuggestionResult answer(const QString &path) const
    {
        const QString baseName = QFileInfo(path).completeBaseName();
        if (baseName == QLatin1String("unreadable"))
            return RenameSuggestionResult::failed(QStringLiteral("This document could not be read."));
        RenameSuggestion result = suggestion(QStringLiteral("Shop ") + baseName);
        std::lock_guard lock(m_mutex);
        for (auto it = m_prefixes.cbegin(); it != m_prefixes.cend(); ++it)
            result.fields.customValues.insert(it.key(), it.value() + baseName);
        return result;
    }

private:
    mutable std::mutex m_mutex;
    QMap<QUuid, QString> m_prefixes;
};

// The list's and table's item models over the real store, each watched by QtTest's model tester,
// whose every complaint (a warning of its own category) fails the test.
class ItemModelConsistencyTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        m_log = std::make_unique<CapturedLogLines>();
        m_items = std::make_unique<DocumentItemModel>(m_store.get());
        m_sorted = std::make_unique<FileTableSortModel>(m_items.get());
        for (QAbstractItemModel *model : {static_cast<QAbstractItemModel *>(m_items.get()),
                                          static_cast<QAbstractItemModel *>(m_sorted.get())}) {
            m_testers.push_back(std::make_unique<QAbstractItemModelTester>(
                model, QAbstractItemModelTester::FailureReportingMode::Warning));
        }
    }

    void TearDown() override
    {
        m_testers.clear();
        m_sorted.reset();
        m_items.reset();
        m_log.reset();
        MainWindowTest::TearDown();
    }

    // Lets the runs inside the service now return, and every later run return at once.
    void answerEveryRun()
    {
        m_service->setImmediate([answers = m_answers](const QString &path) { return answers->answer(path); });
        for (const QString &path : m_service->running())
            m_service->release(path, m_answers->answer(path));
        ASSERT_TRUE(waitFor([&] { return !m_store->isProcessing(); }));
    }

    // Both models show exactly the store's items and one column per custom field after the
    // built-in ones, titled with its name; the table's rows are each store row once.
    void expectModelsMirrorTheStore(const char *step) const
    {
        SCOPED_TRACE(step);
        const QList<PDFRenameItem> &items = m_store->items();
        const QList<CustomFilenameTemplateToken> &fields = m_store->customTemplateTokens();
        const int builtIn = static_cast<int>(FileTableColumn::builtInTableColumns().size());
        ASSERT_EQ(m_items->rowCount(), items.size());
        ASSERT_EQ(m_items->columnCount(), builtIn + fields.size());
        for (int row = 0; row < items.size(); ++row)
            EXPECT_EQ(m_items->index(row, 0).data(DocumentItemModel::ItemIDRole).toUuid(), items[row].id)
                << row;
        for (int field = 0; field < fields.size(); ++field)
            EXPECT_EQ(m_items->headerData(builtIn + field, Qt::Horizontal).toString(), fields[field].name);

        ASSERT_EQ(m_sorted->rowCount(), items.size());
        ASSERT_EQ(m_sorted->columnCount(), m_items->columnCount());
        QSet<int> sourceRows;
        for (int row = 0; row < m_sorted->rowCount(); ++row)
            sourceRows.insert(m_sorted->sourceRow(row));
        EXPECT_EQ(sourceRows.size(), items.size());

        const QStringList complaints = m_log->messages(QStringLiteral("qt.modeltest"));
        EXPECT_TRUE(complaints.isEmpty()) << complaints.join(QLatin1Char('\n')).toStdString();
    }

    // The texts of one custom field's column in table order.
    QStringList tableColumnTexts(const QUuid &field) const
    {
        const QList<FileTableColumn> &columns = m_items->columns();
        const auto found = std::find_if(columns.cbegin(), columns.cend(), [&](const FileTableColumn &column) {
            return column.value == Column::custom(field);
        });
        if (found == columns.cend())
            return {};
        const int column = static_cast<int>(std::distance(columns.cbegin(), found));
        QStringList texts;
        for (int row = 0; row < m_sorted->rowCount(); ++row)
            texts.append(m_sorted->index(row, column).data().toString());
        return texts;
    }

    std::shared_ptr<CustomFieldAnswers> m_answers = std::make_shared<CustomFieldAnswers>();
    std::unique_ptr<CapturedLogLines> m_log;
    std::unique_ptr<DocumentItemModel> m_items;
    std::unique_ptr<FileTableSortModel> m_sorted;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;
};

TEST_F(ItemModelConsistencyTest, CustomFieldsComeAndGoWhileRowsFinish)
{
    m_store->addFiles({makeFile(QStringLiteral("c.pdf")), makeFile(QStringLiteral("a.pdf")),
                       makeFile(QStringLiteral("unreadable.pdf")), makeFile(QStringLiteral("b.pdf"))});
    ASSERT_TRUE(waitFor([&] { return !m_service->running().isEmpty(); }));
    expectModelsMirrorTheStore("rows processing");

    // Added while rows are still processing: its column comes at once, and the rows run again.
    const std::optional<CustomFilenameTemplateToken> project =
        m_store->addCustomTemplateToken(QStringLiteral("Project"), QStringLiteral("The project code"));
    ASSERT_TRUE(project.has_value());
    m_answers->set(project->id, QStringLiteral("P-"));
    expectModelsMirrorTheStore("field added while processing");
    answerEveryRun();
    expectModelsMirrorTheStore("rows finished");

    // Sorted by the custom column; the failed row has no value and sorts first.
    m_sorted->sortByColumnClick(Column::custom(project->id));
    EXPECT_EQ(tableColumnTexts(project->id),
              (QStringList{QString(), QStringLiteral("P-a"), QStringLiteral("P-b"), QStringLiteral("P-c")}));
    expectModelsMirrorTheStore("sorted by the custom field");

    // Renamed (the rows run again, now answering with the new prefix).
    m_answers->set(project->id, QStringLiteral("PC-"));
    ASSERT_TRUE(m_store->updateCustomTemplateToken(project->id, QStringLiteral("Project Code"),
                                                   QStringLiteral("The project code")));
    expectModelsMirrorTheStore("field renamed");
    answerEveryRun();
    EXPECT_EQ(tableColumnTexts(project->id), (QStringList{QString(), QStringLiteral("PC-a"),
                                                          QStringLiteral("PC-b"), QStringLiteral("PC-c")}));

    // A second field, added while every run answers at once.
    const std::optional<CustomFilenameTemplateToken> costCentre =
        m_store->addCustomTemplateToken(QStringLiteral("Cost Centre"), QStringLiteral("The cost centre"));
    ASSERT_TRUE(costCentre.has_value());
    answerEveryRun();
    expectModelsMirrorTheStore("second field added");

    // The field the table is sorted by goes, with its values.
    m_store->removeCustomTemplateToken(project->id);
    expectModelsMirrorTheStore("sorting field removed");
    EXPECT_TRUE(tableColumnTexts(project->id).isEmpty());
    answerEveryRun();

    m_store->setSelectedItemID(m_store->items().at(1).id);
    m_store->removeSelectedItem();
    expectModelsMirrorTheStore("row removed");

    m_store->renameAll();
    ASSERT_TRUE(waitFor([&] { return !m_store->canRenameAll(); }));
    expectModelsMirrorTheStore("renamed on disk");

    m_store->removeCustomTemplateToken(costCentre->id);
    expectModelsMirrorTheStore("last field removed");

    m_store->clearList();
    expectModelsMirrorTheStore("list cleared");
}

} // namespace
} // namespace DossioTest
