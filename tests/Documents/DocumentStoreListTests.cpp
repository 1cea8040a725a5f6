/*
 * Covers what changes or writes out the whole list: removing the selected item, adding files
 * through the open dialog, exporting to CSV and copying in the sample invoices. The dialogs answer
 * through the event loop, so a test sets the next answer, calls the store and waits for the answer
 * before it looks at the result. Failures show up in the store's last error, which a later call
 * clears, and successes are counted through the recorded analytics events.
 */
#include "DocumentStoreFixture.h"

#include "SampleInvoiceTruth.h"

#include "Common/PrivateTemporaryFolder.h"

#include <QFileInfo>

#include <unistd.h>

namespace {

using DossioTest::DocumentStoreTest;
using DossioTest::suggestionFor;
using DossioTest::waitUntil;

class DocumentStoreListTest : public DocumentStoreTest
{
protected:
    // Takes the names from the same table that describes the sample invoices; the tests below
    // expect it to hold four.
    QStringList sampleNames() const
    {
        QStringList names;
        for (const auto &truth : DossioTest::sampleInvoiceTruths())
            names.append(truth.resourceName);
        return names;
    }
};

TEST_F(DocumentStoreListTest, RemovingTheSelectionPicksTheNeighbour)
{
    m_service->releaseAll();
    m_store->addFiles(makeFiles(3));
    const QUuid first = item(0).id;
    const QUuid second = item(1).id;
    const QUuid third = item(2).id;

    // Without a selection the store still offers the first item, which is also what a removal then
    // acts on.
    m_store->setSelectedItemID(std::nullopt);
    EXPECT_EQ(m_store->selectedItem()->id, first) << "no selection falls back to the first item";
    // An id that is not in the list is treated like no selection, so the removal takes the first
    // item.
    m_store->setSelectedItemID(QUuid::createUuid());
    m_store->removeSelectedItem();
    EXPECT_EQ(m_store->selectedItemID(), second) << "the first item went, the one in its place is selected";

    // Nothing follows the third item, so the selection moves back to the item before it.
    m_store->setSelectedItemID(third);
    m_store->removeSelectedItem();
    EXPECT_EQ(m_store->selectedItemID(), second) << "the last item went, the new last is selected";
    m_store->removeSelectedItem();
    EXPECT_FALSE(m_store->selectedItemID().has_value());
    EXPECT_TRUE(m_store->items().isEmpty());

    const auto events = m_analytics->eventsNamed(QStringLiteral("file_removed_from_list"));
    // Three items were removed one by one, so the first event reports 2 remaining.
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].properties.value(QStringLiteral("remaining_count")).toInt(), 2);
    EXPECT_EQ(events[2].properties.value(QStringLiteral("file_kind")).toString(), QStringLiteral("pdf"));
    // The list is empty by now: the call does nothing and sends no fourth event.
    m_store->removeSelectedItem();
    EXPECT_EQ(m_analytics->eventsNamed(QStringLiteral("file_removed_from_list")).size(), 3);
}

TEST_F(DocumentStoreListTest, TheOpenDialogAddsTheChosenFilesInItsOrder)
{
    m_service->releaseAll();
    // The names are deliberately not in alphabetical order, to show that the list keeps the order
    // of the dialog.
    m_dialogs->nextOpenPaths = {makeFile(QStringLiteral("b.pdf")), makeFile(QStringLiteral("a.png"))};
    m_store->presentOpenPanel();
    EXPECT_TRUE(m_store->items().isEmpty()) << "the dialog answers later";
    ASSERT_TRUE(answerDialogs());
    ASSERT_EQ(m_store->items().size(), 2);
    EXPECT_EQ(item(0).originalName, QStringLiteral("b.pdf"));
    EXPECT_EQ(item(1).fileKind, PDFRenameItem::FileKind::image);
    // Exactly the formats the reader reads, and a way out.
    EXPECT_EQ(
        m_dialogs->openFilters,
        QStringList({QStringLiteral("PDFs and Images (*.pdf *.png *.jpg *.jpeg *.tif *.tiff *.webp *.heic "
                                    "*.heif *.gif *.bmp)"),
                     QStringLiteral("All files (*)")}));

    // An empty answer stands for a cancelled dialog and leaves the list as it was.
    m_dialogs->nextOpenPaths.clear();
    m_store->presentOpenPanel();
    ASSERT_TRUE(answerDialogs());
    EXPECT_EQ(m_store->items().size(), 2);
}

TEST_F(DocumentStoreListTest, ExportWritesTheListAndReportsFailures)
{
    addProcessed({makeFile(QStringLiteral("a.pdf"))},
                 [](const QString &) { return suggestionFor(QStringLiteral("Shop")); });
    const QString target = m_dir.filePath(QStringLiteral("out/Dossio Export.csv"));
    // The folder has to exist beforehand; the second export below fails because its folder does
    // not.
    QDir().mkpath(QFileInfo(target).path());

    m_dialogs->nextSavePath = target;
    m_store->exportCSV();
    EXPECT_FALSE(QFile::exists(target)) << "the dialog answers later";
    ASSERT_TRUE(answerDialogs());
    EXPECT_EQ(m_dialogs->saveTitle, QStringLiteral("Export CSV"));
    EXPECT_EQ(m_dialogs->saveProposedName, QStringLiteral("Dossio Export.csv"));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // A header, one row and the empty piece behind the final line break make three.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("original_filename,proposed_filename"));
    // The proposed name is the editable name with the extension of the original file added.
    EXPECT_TRUE(lines[1].startsWith("a.pdf,2024-03-15 - Shop - CHF12.50.pdf,"));
    const auto exported = m_analytics->eventsNamed(QStringLiteral("csv_exported"));
    ASSERT_EQ(exported.size(), 1);
    EXPECT_EQ(exported[0].properties.value(QStringLiteral("item_count")).toInt(), 1);

    // The write fails here, so an error is set and the number of export events stays at 1.
    m_dialogs->nextSavePath = m_dir.filePath(QStringLiteral("missing folder/x.csv"));
    m_store->exportCSV();
    ASSERT_TRUE(answerDialogs());
    EXPECT_TRUE(m_store->lastError().has_value());
    EXPECT_EQ(m_analytics->eventsNamed(QStringLiteral("csv_exported")).size(), 1);

    // An unset path means the dialog was cancelled, unlike a path that cannot be written.
    m_dialogs->nextSavePath.reset();
    m_store->exportCSV();
    ASSERT_TRUE(answerDialogs());
    EXPECT_FALSE(m_store->lastError().has_value()) << "a cancelled dialog still clears the error";
}

TEST_F(DocumentStoreListTest, SampleInvoicesAreCopiedIntoThePrivateTemporaryFolder)
{
    m_service->releaseAll();
    m_store->addSampleInvoices(sampleNames());
    // The message is read only if the assertion fails, that is, when there is an error to read it
    // from.
    ASSERT_FALSE(m_store->lastError().has_value()) << m_store->lastError()->message.toStdString();
    ASSERT_EQ(m_store->items().size(), 4);
    const QString privateRoot = *privateTemporaryFolder().path;
    const QString folder = QFileInfo(item(0).fileURL).path();
    EXPECT_EQ(QFileInfo(folder).path(), privateRoot + QStringLiteral("/Dossio Sample Invoices"));
    // The name of the folder differs from call to call, so just its length can be checked.
    EXPECT_EQ(QFileInfo(folder).fileName().size(), 36);
    EXPECT_EQ(item(0).originalName, QStringLiteral("Scanned Document 0003.pdf"));
    EXPECT_TRUE(QFileInfo(item(0).fileURL).isWritable());
    EXPECT_EQ(m_analytics->eventsNamed(QStringLiteral("sample_invoices_added"))
                  .value(0)
                  .properties.value(QStringLiteral("count"))
                  .toInt(),
              4);

    m_store->addSampleInvoices(sampleNames().mid(0, 1));
    ASSERT_EQ(m_store->items().size(), 5) << "each call copies into a new folder";
    EXPECT_NE(QFileInfo(item(4).fileURL).path(), folder);

    // One unknown name fails the whole call: the list stays at 5, so the name before it is not
    // added either.
    m_store->addSampleInvoices({QStringLiteral("Document 0007"), QStringLiteral("No Such Invoice")});
    ASSERT_TRUE(m_store->lastError().has_value());
    EXPECT_EQ(m_store->lastError()->message, QStringLiteral("Could not find the sample invoice."));
    EXPECT_EQ(m_store->items().size(), 5);

    // Asking for no samples is not an error, and it clears the one left by the call before.
    m_store->addSampleInvoices({});
    EXPECT_FALSE(m_store->lastError().has_value());
}

TEST_F(DocumentStoreListTest, SampleInvoicesRefuseAForeignTemporaryFolder)
{
    // The variable belongs to the whole process, so its value is kept to be put back for the tests
    // that follow.
    const QByteArray previous = qgetenv("TMPDIR");
    QTemporaryDir shared;
    qputenv("TMPDIR", QFile::encodeName(shared.path()));
    // This is the private folder's name under the new temporary folder, with the effective user id
    // in it.
    const QString planted = shared.path() + QStringLiteral("/dossio-%1").arg(::geteuid());
    QTemporaryDir elsewhere;
    // The name is already taken by a link to another folder. The store has to refuse it rather
    // than write through the link, which is why that other folder must still be empty at the end.
    ASSERT_TRUE(QFile::link(elsewhere.path(), planted));
    m_store->addSampleInvoices(sampleNames());
    // Put back before the expectations, as nothing below needs the changed value.
    qputenv("TMPDIR", previous);
    EXPECT_TRUE(m_store->lastError().has_value());
    EXPECT_TRUE(m_store->items().isEmpty());
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

} // namespace
