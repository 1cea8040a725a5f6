/*
 * Records the structural signals of the store as short text lines and compares them with what each
 * list operation should send. A line holds the name, the row numbers and the list size at that
 * moment, so "inserting 0 2 of 0" followed by "inserted 0 2 of 3" proves that the first signal
 * came before the change and the second after it. Item models depend on exactly this order.
 */
#include "DocumentStoreFixture.h"

#include <QFileInfo>

namespace {

using DossioTest::DocumentStoreTest;
using DossioTest::suggestionFor;

// The store's row signals, which the window's item model turns into its own: each structural
// signal with the number of items the store held when it came.
class DocumentStoreModelSignalsTest : public DocumentStoreTest
{
protected:
    void SetUp() override
    {
        DocumentStoreTest::SetUp();
        // Builds one recorder per signal. The inner lambda takes any number of positions, so the
        // same code serves the insert signals with two rows, the remove signals with one and the
        // reset signals with none.
        const auto record = [this](const QString &what) {
            return [this, what](auto... positions) {
                QStringList parts = {what};
                (parts.append(QString::number(positions)), ...);
                // The size is read while the signal is being delivered, which is what tells a
                // signal sent before the change from one sent after it.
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

    // Hands over the lines and empties the log, so each check sees just the signals since the
    // previous one.
    QStringList takeLog() { return std::exchange(m_log, {}); }

    QStringList m_log;
};

TEST_F(DocumentStoreModelSignalsTest, AddingRemovingRenamingAndClearingSignalTheirRows)
{
    const QStringList paths = makeFiles(5);
    addProcessed(paths.mid(0, 3), [](const QString &path) {
        return suggestionFor(QFileInfo(path).completeBaseName().remove(QLatin1Char(' ')));
    });
    EXPECT_EQ(takeLog(),
              QStringList({QStringLiteral("inserting 0 2 of 0"), QStringLiteral("inserted 0 2 of 3")}));
    // The second batch starts at row 3, behind the three items already listed.
    addProcessed(paths.mid(3), [](const QString &) { return suggestionFor(QStringLiteral("Shop")); });
    EXPECT_EQ(takeLog(),
              QStringList({QStringLiteral("inserting 3 4 of 3"), QStringLiteral("inserted 3 4 of 5")}));
    m_store->addFiles({paths[0]});
    EXPECT_TRUE(takeLog().isEmpty()) << "a listed file is not added again";

    m_store->setSelectedItemID(item(1).id);
    m_store->removeSelectedItem();
    EXPECT_EQ(takeLog(), QStringList({QStringLiteral("removing 1 of 5"), QStringLiteral("removed 1 of 4")}));

    // Renaming changes rows in place: only itemChanged, no structural signal.
    int changedRows = 0;
    QObject::connect(m_store.get(), &DocumentStore::itemChanged, [&changedRows] { ++changedRows; });
    m_store->renameSingleItem(item(0).id);
    m_store->renameAll();
    EXPECT_TRUE(takeLog().isEmpty());
    // Four items are left: one signal comes from the single rename and three from renaming the
    // rest, as the first is already renamed.
    EXPECT_EQ(changedRows, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(stateOf(i), PDFRenameItem::ProcessingState::Kind::renamed);

    // Clearing is announced as one reset without row numbers, not as four removals.
    m_store->clearList();
    EXPECT_EQ(takeLog(), QStringList({QStringLiteral("resetting of 4"), QStringLiteral("reset of 0")}));
    m_store->clearList();
    EXPECT_TRUE(takeLog().isEmpty()) << "clearing an empty list changes nothing";
    EXPECT_TRUE(m_store->items().isEmpty());
}

} // namespace
