/*
 * Exercises how an edit to one extracted field, or to the filename template, reaches an item's
 * suggested and editable names. Two files are processed before each test, both with Migros as
 * merchant, and the tests then edit the first while the second shows what an untouched item does.
 * An editable name follows the suggestion while the two match; once typed over, it stays until a
 * field edit or a matching text brings them together again. The last test listens to the signals
 * these changes send.
 */
#include "DocumentStoreFixture.h"

namespace {

using DossioTest::DocumentStoreTest;
using DossioTest::suggestionFor;

class DocumentStoreFieldTest : public DocumentStoreTest
{
protected:
    void SetUp() override
    {
        DocumentStoreTest::SetUp();
        // Both items get the same merchant, so a difference between their names can come just from
        // an edit or from their position in the list.
        addProcessed({makeFile(QStringLiteral("a.pdf")), makeFile(QStringLiteral("b.pdf"))},
                     [](const QString &) { return suggestionFor(QStringLiteral("Migros")); });
        m_id = item(0).id;
    }
    QUuid m_id;
};

TEST_F(DocumentStoreFieldTest, FieldEditsFollowTheirRulesAndSetBothNames)
{
    const QUuid custom = QUuid::createUuid();
    struct Case
    {
        RenameFieldKey key;
        QString text;
        std::optional<QString> expected;
    };
    // The cases run in order on one item and their values add up. The date 2024-03-15 becomes
    // 2024-7-15 after the month edit and -7-15 once the year is emptied, so reordering the rows
    // changes the names expected after the loop.
    const QList<Case> cases = {
        {RenameFieldKey::merchant(), QStringLiteral(" Coop "), QStringLiteral(" Coop ")},
        {RenameFieldKey::currency(), QString(), std::nullopt},
        {RenameFieldKey::currency(), QStringLiteral(" "), QStringLiteral(" ")},
        {RenameFieldKey::amount(), QStringLiteral("1'234.50"), QStringLiteral("1234.50")},
        {RenameFieldKey::amount(), QStringLiteral("n/a"), std::nullopt},
        {RenameFieldKey::vatAmount(), QStringLiteral("12,5"), QStringLiteral("12.5")},
        {RenameFieldKey::vatPercent(), QStringLiteral("8.1"), QStringLiteral("8.1")},
        {RenameFieldKey::date(), QStringLiteral("2024-03-15"), QStringLiteral("2024-03-15")},
        {RenameFieldKey::month(), QStringLiteral("7"), QStringLiteral("7")},
        {RenameFieldKey::year(), QString(), std::nullopt},
        {RenameFieldKey::custom(custom), QStringLiteral("P1"), QStringLiteral("P1")},
        {RenameFieldKey::custom(custom), QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        // Typing a different name first makes the check below meaningful: the names can match
        // again only if the field edit overwrote the typed one, even where the edit leaves the
        // field without a value.
        m_store->setEditableBaseName(m_id, QStringLiteral("my own name"));
        m_store->updateField(m_id, c.key, c.text);
        EXPECT_EQ(m_store->fieldValue(m_id, c.key), c.expected) << c.text.toStdString();
        EXPECT_EQ(item(0).editableBaseName, item(0).suggestedBaseName);
    }
    EXPECT_EQ(item(0).extractedFields->date, QStringLiteral("-7-15"));
    // The spaces around Coop shrink to one on each side. Nothing follows the last dash, because
    // the currency is a blank and the amount was dropped as unreadable.
    EXPECT_EQ(item(0).editableBaseName, QStringLiteral("-7-15 - Coop -"));
    // An id that is not in the list reads as no value.
    EXPECT_EQ(m_store->fieldValue(QUuid::createUuid(), RenameFieldKey::merchant()), std::nullopt);
}

TEST_F(DocumentStoreFieldTest, AnEditedNameStaysThroughTemplateChangesUntilItMatchesAgain)
{
    // The typed name differs from the suggestion Migros, which detaches this item; the second item
    // still follows its suggestion.
    m_store->setEditableBaseName(m_id, QStringLiteral("Keep me"));
    m_store->setTemplateParts({FilenameTemplatePart::token(FilenameTemplateToken::vendor)});
    EXPECT_EQ(item(0).editableBaseName, QStringLiteral("Keep me"));
    EXPECT_EQ(item(0).suggestedBaseName, QStringLiteral("Migros"));
    EXPECT_EQ(item(1).editableBaseName, QStringLiteral("Migros"));

    // A rerun's result keeps it too.
    m_service->setImmediate([](const QString &) { return suggestionFor(QStringLiteral("Coop")); });
    m_store->reprocessItemWithModel(m_id, LocalModelIntelligence::medium);
    ASSERT_TRUE(DossioTest::waitUntil([&] { return !m_store->isProcessing(); }));
    EXPECT_EQ(item(0).editableBaseName, QStringLiteral("Keep me"));
    EXPECT_EQ(item(0).suggestedBaseName, QStringLiteral("Coop"));
    // Puts the merchant back after the rerun set it to Coop, so the suggestion is Migros again.
    m_store->updateField(m_id, RenameFieldKey::merchant(), QStringLiteral("Migros"));

    // This text equals the current suggestion, so the item counts as unedited and the next
    // template change renames it.
    m_store->setEditableBaseName(m_id, QStringLiteral("Migros"));
    // The index is the position in the list counted from 1, which makes the two equal merchants
    // come out as 1 Migros and 2 Migros.
    m_store->setTemplateParts({FilenameTemplatePart::token(FilenameTemplateToken::index),
                               FilenameTemplatePart::text(QStringLiteral(" ")),
                               FilenameTemplatePart::token(FilenameTemplateToken::vendor)});
    EXPECT_EQ(item(0).editableBaseName, QStringLiteral("1 Migros"));
    EXPECT_EQ(item(1).editableBaseName, QStringLiteral("2 Migros"));

    // Removing the first item renumbers the one behind it.
    m_store->setSelectedItemID(m_id);
    m_store->removeSelectedItem();
    EXPECT_EQ(item(0).editableBaseName, QStringLiteral("1 Migros"));
}

TEST_F(DocumentStoreFieldTest, RenamedItemsKeepTheirNamesButFieldEditsStillApply)
{
    m_store->renameSingleItem(m_id);
    // Read after the rename, so the comparison below covers the template change alone.
    const QString renamedName = item(0).editableBaseName;
    m_store->setTemplateParts({FilenameTemplatePart::token(FilenameTemplateToken::vendor)});
    EXPECT_EQ(item(0).editableBaseName, renamedName);
    // The template is now the vendor alone, so the edit gives Coop. The item is still marked as
    // renamed afterwards.
    m_store->updateField(m_id, RenameFieldKey::merchant(), QStringLiteral("Coop"));
    EXPECT_EQ(item(0).editableBaseName, QStringLiteral("Coop"));
    EXPECT_EQ(item(0).state.kind(), PDFRenameItem::ProcessingState::Kind::renamed);
}

TEST_F(DocumentStoreFieldTest, ItemSignalsTellViewsWhichRowChanged)
{
    QList<int> changedRows;
    int listChanges = 0;
    QObject::connect(
        m_store.get(), &DocumentStore::itemChanged, m_store.get(), [&](int row) { changedRows.append(row); });
    QObject::connect(m_store.get(), &DocumentStore::itemsChanged, m_store.get(), [&] { ++listChanges; });
    // Editing the second row rather than the first keeps a row number stuck at 0 from passing.
    m_store->updateField(item(1).id, RenameFieldKey::merchant(), QStringLiteral("Coop"));
    EXPECT_EQ(changedRows, QList<int>({1}));
    EXPECT_EQ(listChanges, 1);

    QList<std::pair<int, int>> inserted;
    QObject::connect(m_store.get(), &DocumentStore::itemsInserted, m_store.get(), [&](int first, int last) {
        inserted.append({first, last});
    });
    m_service->releaseAll();
    m_store->addFiles({makeFile(QStringLiteral("c.pdf")), makeFile(QStringLiteral("d.pdf"))});
    // Two files added in one call give one signal with an inclusive range: rows 0 and 1 were
    // taken, so the new ones are 2 and 3.
    EXPECT_EQ(inserted, (QList<std::pair<int, int>>{{2, 3}}));
}

} // namespace
