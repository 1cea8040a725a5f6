/*
 * Checks that CurrentDocument follows the store's selected item: which document it gives, and
 * which signals it sends while the store is edited. The table-driven test arranges a store of
 * three read files, then creates a CurrentDocument, performs one operation and compares the
 * recorded emissions with the expected sequence. The other tests look at the path given after a
 * rename, the value at construction and the behaviour once the store is gone. CurrentDocument gets
 * a plain pointer to the store, so the store has to exist first.
 */
#include "ComponentsTestSupport.h"

#include "MainWindow/CurrentDocument.h"

#include <QDir>

#include <functional>
#include <vector>

using namespace ComponentsTest;

namespace {

using Change = CurrentDocument::Change;

// One emission of changed: the document by its file's original name (none for nothing), what
// changed and the document's state then.
struct Emission
{
    std::optional<QString> name;
    Change change;
    // Empty when nothing is shown, as there is then no item to take a state from.
    QString state;

    // Compares member by member, which also lets EXPECT_EQ compare whole vectors of emissions.
    bool operator==(const Emission &) const = default;
};

// GoogleTest finds this operator through the namespace of Emission, so a failed comparison prints
// names and states instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const Emission &emission)
{
    return out << "{" << emission.name.value_or(QStringLiteral("<none>")).toStdString() << ", "
               << (emission.change == Change::anotherDocument ? "another document" : "same document updated")
               << ", " << emission.state.toStdString() << "}";
}

Emission another(const char *name, const char *state = "ready")
{
    return {QString::fromUtf8(name), Change::anotherDocument, QString::fromUtf8(state)};
}

Emission updated(const char *name, const char *state = "ready")
{
    return {QString::fromUtf8(name), Change::sameDocumentUpdated, QString::fromUtf8(state)};
}

// Going from a document to nothing counts as a change to another document. The empty state matches
// what the listener in the test records for an empty item.
Emission nothingShown()
{
    return {std::nullopt, Change::anotherDocument, QString()};
}

// Looks files up by original name, because positions shift when files are removed and paths change
// when files are renamed. An item's original name stays the same through a rename.
class CurrentDocumentTest : public StoreTest
{
protected:
    // a.pdf, b.pdf and c.pdf, read, in a folder of their own; a.pdf is selected.
    void listThreeReadFiles(const QString &folder)
    {
        // A failed assertion here leaves just this helper, not the test that called it.
        ASSERT_TRUE(QDir().mkpath(m_files.path(folder)));
        // A later call with another folder overwrites the paths kept under the same names, so
        // pathOf() gives the files of the latest folder.
        for (const char *name : {"a.pdf", "b.pdf", "c.pdf"})
            m_paths.insert(QString::fromUtf8(name),
                           m_files.junk(folder + QLatin1Char('/') + QString::fromUtf8(name)));
        // The order matters: a.pdf, b.pdf and c.pdf take positions 0, 1 and 2, and the removal
        // cases depend on who follows whom.
        addReady({m_paths.value(QStringLiteral("a.pdf")), m_paths.value(QStringLiteral("b.pdf")),
                  m_paths.value(QStringLiteral("c.pdf"))});
    }

    // Gives the first match. A name that is not listed marks the test as failed and gives -1, but
    // does not stop it.
    int positionOf(const char *name) const
    {
        const QList<PDFRenameItem> &items = m_store->items();
        for (int i = 0; i < items.size(); ++i)
            if (items.at(i).originalName == QString::fromUtf8(name))
                return i;
        ADD_FAILURE() << name << " is not listed";
        return -1;
    }

    // value() turns the -1 of a missing name into a default item, where at() would read out of
    // range.
    QUuid idOf(const char *name) const { return m_store->items().value(positionOf(name)).id; }
    QString pathOf(const char *name) const { return m_paths.value(QString::fromUtf8(name)); }

    void select(const char *name) { m_store->setSelectedItemID(idOf(name)); }

    // Starts what is queued and waits until every run has ended.
    void processAll()
    {
        m_store->startQueuedProcessing();
        ASSERT_TRUE(waitUntil([&] { return !m_store->isProcessing(); }));
    }

    void appendTextToTemplate(const QString &text)
    {
        // The store takes the parts as a whole list, so the text is added to a copy and the copy
        // is set.
        QList<FilenameTemplatePart> parts = m_store->templateParts();
        parts.append(FilenameTemplatePart::text(text));
        m_store->setTemplateParts(parts);
    }

    // File name without folder to the path at creation. A rename in the store does not update it.
    QHash<QString, QString> m_paths;
};

// What changed fires for each store operation, starting from three read files with a.pdf selected
// (after the case's own arrangement): exactly when the shown document or any of its members
// changed, once per change, and never in between.
TEST_F(CurrentDocumentTest, FiresOnlyWhenTheShownDocumentChanges)
{
    struct Case
    {
        const char *name;
        // Runs before the CurrentDocument exists, so what it does to the store is not recorded.
        std::function<void()> arrange;
        // The operation under test; each signal it causes is recorded.
        std::function<void()> act;
        // The full sequence in order. An empty list means that no signal may be sent.
        std::vector<Emission> emitted;
    };
    // The table is built before the files are listed, so lookups such as positionOf() have to stay
    // inside the lambdas, which run later. Several cases rest on one rule: with no selection, or
    // one that names no listed file, the first file is shown. That is why selecting a.pdf
    // explicitly after clearing the selection sends nothing.
    const Case cases[] = {
        {"another file is read again",
         [] {},
         [&] {
             m_store->requeueItem(positionOf("b.pdf"));
             processAll();
         },
         {}},
        {"another file's field is edited",
         [] {},
         [&] { m_store->updateField(idOf("b.pdf"), RenameFieldKey::merchant(), QStringLiteral("Huber")); },
         {}},
        {"another file is renamed", [] {}, [&] { m_store->renameItem(positionOf("c.pdf")); }, {}},
        {"another file is rated",
         [] {},
         [&] { m_store->rateFilenameGood(m_store->items().at(positionOf("b.pdf"))); },
         {}},
        {"the shown file is read again",
         [] {},
         [&] {
             // Reading again passes through three states, and each gives one update: queued,
             // processing, then ready.
             m_store->requeueItem(positionOf("a.pdf"));
             processAll();
         },
         {updated("a.pdf", "queued"), updated("a.pdf", "processing"), updated("a.pdf")}},
        {"the shown file's field is edited",
         [] {},
         [&] { m_store->updateField(idOf("a.pdf"), RenameFieldKey::merchant(), QStringLiteral("Huber")); },
         {updated("a.pdf")}},
        {"the shown file is rated",
         [] {},
         [&] { m_store->rateFilenameBad(m_store->items().at(positionOf("a.pdf"))); },
         {updated("a.pdf")}},
        {"the shown file is renamed",
         [] {},
         [&] { m_store->renameSingleItem(idOf("a.pdf")); },
         {updated("a.pdf", "renamed")}},
        {"the selection moves", [] {}, [&] { select("b.pdf"); }, {another("b.pdf")}},
        {"the selection is set to what it was", [] {}, [&] { select("a.pdf"); }, {}},
        {"selecting the first file while nothing is selected",
         [&] { m_store->setSelectedItemID(std::nullopt); },
         [&] { select("a.pdf"); },
         {}},
        {"a selection that names no listed file shows the first",
         [&] { select("b.pdf"); },
         [&] { m_store->setSelectedItemID(QUuid::createUuid()); },
         {another("a.pdf")}},
        {"the shown file is removed from the middle",
         [&] { select("b.pdf"); },
         [&] { m_store->removeSelectedItem(); },
         {another("c.pdf")}},
        {"the shown last file is removed",
         [&] { select("c.pdf"); },
         [&] { m_store->removeSelectedItem(); },
         {another("b.pdf")}},
        {"the first file is removed while nothing is selected",
         [&] { m_store->setSelectedItemID(std::nullopt); },
         [&] { m_store->removeSelectedItem(); },
         {another("b.pdf")}},
        {"every file is removed, one after the other",
         [] {},
         [&] {
             // Each removal shows the next file: removing a.pdf shows b.pdf, removing b.pdf shows
             // c.pdf, and removing c.pdf leaves nothing.
             for (int i = 0; i < 3; ++i)
                 m_store->removeSelectedItem();
         },
         {another("b.pdf"), another("c.pdf"), nothingShown()}},
        {"the list is cleared", [] {}, [&] { m_store->clearList(); }, {nothingShown()}},
        {"an empty list is cleared", [&] { m_store->clearList(); }, [&] { m_store->clearList(); }, {}},
        {"files are added to an empty list",
         [&] { m_store->clearList(); },
         [&] {
             m_store->addFiles({pathOf("b.pdf")});
             processAll();
         },
         {another("b.pdf", "queued"), updated("b.pdf", "processing"), updated("b.pdf")}},
        {"a file added takes the selection",
         [&] { m_store->removeSelectedItem(); },
         [&] {
             // The arrangement left b.pdf shown, so the added file counts as another document
             // first and as an update of the same one while it is processed.
             m_store->addFiles({pathOf("a.pdf")});
             processAll();
         },
         {another("a.pdf", "queued"), updated("a.pdf", "processing"), updated("a.pdf")}},
        {"a file already listed is added", [] {}, [&] { m_store->addFiles({pathOf("a.pdf")}); }, {}},
        {"the shown file is removed and added again",
         [] {},
         [&] {
             // The removal shows b.pdf in between, so a.pdf comes back as another document
             // although its path is the same.
             m_store->removeSelectedItem();
             m_store->addFiles({pathOf("a.pdf")});
             processAll();
         },
         {another("b.pdf"), another("a.pdf", "queued"), updated("a.pdf", "processing"), updated("a.pdf")}},
        {"a new template renames the shown file",
         [] {},
         [&] { appendTextToTemplate(QStringLiteral(" x")); },
         {updated("a.pdf")}},
        {"a new template renames only files other than the shown renamed one",
         [&] { m_store->renameSingleItem(idOf("a.pdf")); },
         [&] { appendTextToTemplate(QStringLiteral(" x")); },
         {}},
        {"rename all renames the shown file, then selects the first",
         [&] { select("b.pdf"); },
         [&] { m_store->renameAll(); },
         {updated("b.pdf", "renamed"), another("a.pdf", "renamed")}},
    };

    int folder = 0;
    for (const Case &test : cases) {
        // Files of the previous case have the same original names, and positionOf() would find
        // those first.
        m_store->clearList();
        // A folder for each case, starting with "1", keeps files renamed by one case away from the
        // next.
        listThreeReadFiles(QString::number(++folder));
        // Gives a suggestion without the test having to release each call, so processAll() can
        // finish by itself.
        m_service->setImmediate([](const QString &) { return suggestion(); });
        test.arrange();

        // Created after the arrangement, so recording starts from the arranged state. The
        // assertion below checks that starting point; if it fails, the remaining cases do not run.
        CurrentDocument current(m_store.get());
        ASSERT_EQ(current.item(), m_store->selectedItem()) << test.name;
        std::vector<Emission> emitted;
        // The complete items, kept beside the short emissions so that the last one can be compared
        // with the store in all its members.
        std::vector<std::optional<PDFRenameItem>> items;
        // Without a receiver object the lambda runs directly inside the emission, so it sees the
        // state at that very moment.
        QObject::connect(&current, &CurrentDocument::changed,
                         [&](const std::optional<PDFRenameItem> &item, Change change) {
                             emitted.push_back({item ? std::optional(item->originalName) : std::nullopt,
                                                change, item ? item->state.name() : QString()});
                             items.push_back(item);
                             // item() must already give the new value while the signal is being
                             // sent, or a listener that reads it would act on the old document.
                             EXPECT_EQ(item, current.item()) << test.name << ": item() is what was given";
                         });
        test.act();

        // Comparing the whole sequence catches extra, missing and reordered signals alike.
        EXPECT_EQ(emitted, test.emitted) << test.name;
        EXPECT_EQ(current.item(), m_store->selectedItem()) << test.name << ": the store's value";
        // Without an emission there is no last value, so item() stands in for it.
        EXPECT_EQ(items.empty() ? current.item() : items.back(), m_store->selectedItem())
            << test.name << ": the last value given is the store's";
    }
}

TEST_F(CurrentDocumentTest, GivesTheRenamedPathAndAFileAddedAgainAsANewDocument)
{
    listThreeReadFiles(QStringLiteral("files"));
    m_service->setImmediate([](const QString &) { return suggestion(); });
    CurrentDocument current(m_store.get());
    // Copied now, because item() follows the store from here on.
    const QUuid first = current.item()->id;
    std::vector<PDFRenameItem> given;
    // The slot takes just the first argument of the signal, which Qt permits.
    QObject::connect(&current, &CurrentDocument::changed, [&](const std::optional<PDFRenameItem> &item) {
        if (item)
            given.push_back(*item);
    });

    m_store->renameSingleItem(first);
    // Asserted because back() on an empty vector is undefined. The signal is expected by the time
    // renameSingleItem() returns, without waiting.
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given.back().fileURL, m_store->items().at(0).fileURL);
    // pathOf() still gives the path from before the rename.
    EXPECT_NE(given.back().fileURL, pathOf("a.pdf")) << "the path after the rename";

    m_store->removeSelectedItem();
    m_store->addFiles({given.back().fileURL});
    ASSERT_TRUE(current.item().has_value());
    EXPECT_EQ(current.item()->fileURL, given.back().fileURL);
    EXPECT_NE(current.item()->id, first) << "the same file added again is another document";
}

// The first value comes from the constructor, without a signal: no item for an empty store,
// otherwise the selected one.
TEST_F(CurrentDocumentTest, StartsWithTheStoreSelectionAndOutlivesTheStoreQuietly)
{
    {
        CurrentDocument empty(m_store.get());
        EXPECT_FALSE(empty.item().has_value());
        EXPECT_EQ(empty.store(), m_store.get());
    }
    listThreeReadFiles(QStringLiteral("files"));
    select("b.pdf");
    CurrentDocument current(m_store.get());
    ASSERT_TRUE(current.item().has_value());
    EXPECT_EQ(current.item()->originalName, QStringLiteral("b.pdf"));

    int emissions = 0;
    // Connected after construction, so the count covers what happens from here on, including the
    // destruction of the store.
    QObject::connect(&current, &CurrentDocument::changed, [&] { ++emissions; });
    m_service->releaseAll();
    // Destroys the store while the CurrentDocument lives on. Its store() must then give null
    // instead of a dangling pointer, and no signal may announce the loss.
    m_store.reset();
    EXPECT_EQ(current.store(), nullptr);
    EXPECT_EQ(emissions, 0);
}

} // namespace
