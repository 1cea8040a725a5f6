#include "DocumentStoreFixture.h"

#include <QAbstractItemModelTester>
#include <QAbstractListModel>

namespace {

using DossioTest::DocumentStoreTest;
using DossioTest::suggestionFor;

// The smallest list model over the store: one row per item, showing the editable name, driven only
// by the store's list signals. A window's item model builds on the same wiring.
class StoreListModel final : public QAbstractListModel
{
public:
    explicit StoreListModel(DocumentStore &store)
        : m_store(store)
    {
        connect(&store, &DocumentStore::itemsAboutToBeInserted, this,
                [this](int first, int last) { beginInsertRows({}, first, last); });
        connect(&store, &DocumentStore::itemsInserted, this, [this] { endInsertRows(); });
        connect(&store, &DocumentStore::itemAboutToBeRemoved, this,
                [this](int position) { beginRemoveRows({}, position, position); });
        connect(&store, &DocumentStore::itemRemoved, this, [this] { endRemoveRows(); });
        connect(&store, &DocumentStore::itemsAboutToBeReset, this, [this] { beginResetModel(); });
        connect(&store, &DocumentStore::itemsReset, this, [this] { endResetModel(); });
        connect(&store, &DocumentStore::itemChanged, this, [this](int position) {
            const QModelIndex changed = index(position);
            emit dataChanged(changed, changed);
        });
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_store.items().size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
            role != Qt::DisplayRole)
            return {};
        return m_store.items().at(index.row()).editableBaseName;
    }

private:
    DocumentStore &m_store;
};

// Model-tester complaints, which it reports as warnings of its own category.
QStringList g_modelTestWarnings;
QtMessageHandler g_previousHandler = nullptr;

void collectModelTestWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && context.category && QByteArray(context.category) == "qt.modeltest")
        g_modelTestWarnings.append(message);
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

class DocumentStoreModelSignalsTest : public DocumentStoreTest
{
protected:
    void SetUp() override
    {
        DocumentStoreTest::SetUp();
        g_modelTestWarnings.clear();
        g_previousHandler = qInstallMessageHandler(collectModelTestWarnings);
        m_model = std::make_unique<StoreListModel>(*m_store);
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
        // Each structural signal with the number of items the store held when it came.
        const auto record = [this](const QString &what) {
            return [this, what](auto... positions) {
                QStringList parts = {what};
                (parts.append(QString::number(positions)), ...);
                parts.append(QStringLiteral("of %1").arg(m_store->items().size()));
                m_log.append(parts.join(QLatin1Char(' ')));
            };
        };
        DocumentStore *store = m_store.get();
        QObject::connect(store, &DocumentStore::itemsAboutToBeInserted, record(QStringLiteral("inserting")));
        QObject::connect(store, &DocumentStore::itemsInserted, record(QStringLiteral("inserted")));
        QObject::connect(store, &DocumentStore::itemAboutToBeRemoved, record(QStringLiteral("removing")));
        QObject::connect(store, &DocumentStore::itemRemoved, record(QStringLiteral("removed")));
        QObject::connect(store, &DocumentStore::itemsAboutToBeReset, record(QStringLiteral("resetting")));
        QObject::connect(store, &DocumentStore::itemsReset, record(QStringLiteral("reset")));
    }

    void TearDown() override
    {
        m_tester.reset();
        m_model.reset();
        qInstallMessageHandler(g_previousHandler);
        DocumentStoreTest::TearDown();
    }

    // The model shows exactly the store's items.
    void expectModelMirrorsStore() const
    {
        ASSERT_EQ(m_model->rowCount(), m_store->items().size());
        for (int row = 0; row < m_model->rowCount(); ++row)
            EXPECT_EQ(m_model->index(row).data().toString(), item(row).editableBaseName) << row;
    }

    QStringList takeLog() { return std::exchange(m_log, {}); }

    std::unique_ptr<StoreListModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    QStringList m_log;
};

TEST_F(DocumentStoreModelSignalsTest, AddingRemovingRenamingAndClearingKeepAModelConsistent)
{
    const QStringList paths = makeFiles(5);
    addProcessed(paths.mid(0, 3), [](const QString &path) {
        return suggestionFor(QFileInfo(path).completeBaseName().remove(QLatin1Char(' ')));
    });
    EXPECT_EQ(takeLog(), QStringList({QStringLiteral("inserting 0 2 of 0"), QStringLiteral("inserted 0 2 of 3")}));
    addProcessed(paths.mid(3), [](const QString &) { return suggestionFor(QStringLiteral("Shop")); });
    EXPECT_EQ(takeLog(), QStringList({QStringLiteral("inserting 3 4 of 3"), QStringLiteral("inserted 3 4 of 5")}));
    m_store->addFiles({paths[0]});
    EXPECT_TRUE(takeLog().isEmpty()) << "a listed file is not added again";
    expectModelMirrorsStore();

    m_store->setSelectedItemID(item(1).id);
    m_store->removeSelectedItem();
    EXPECT_EQ(takeLog(), QStringList({QStringLiteral("removing 1 of 5"), QStringLiteral("removed 1 of 4")}));
    expectModelMirrorsStore();

    // Renaming changes rows in place: only itemChanged, no structural signal.
    int changedRows = 0;
    QObject::connect(m_store.get(), &DocumentStore::itemChanged, [&changedRows] { ++changedRows; });
    m_store->renameSingleItem(item(0).id);
    m_store->renameAll();
    EXPECT_TRUE(takeLog().isEmpty());
    EXPECT_EQ(changedRows, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(stateOf(i), PDFRenameItem::ProcessingState::Kind::renamed);
    expectModelMirrorsStore();

    m_store->clearList();
    EXPECT_EQ(takeLog(), QStringList({QStringLiteral("resetting of 4"), QStringLiteral("reset of 0")}));
    m_store->clearList();
    EXPECT_TRUE(takeLog().isEmpty()) << "clearing an empty list changes nothing";
    EXPECT_EQ(m_model->rowCount(), 0);

    EXPECT_TRUE(g_modelTestWarnings.isEmpty()) << g_modelTestWarnings.join(QLatin1Char('\n')).toStdString();
}

} // namespace
