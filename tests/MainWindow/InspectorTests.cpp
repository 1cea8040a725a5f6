/*
 * Drives a document inspector in a bare host window, connected to the fixture's store, and checks
 * what passes between the two in both directions. Documents go into the store, the test's service
 * answers for them, and the view turns its placeholders into editable fields. Typing then travels
 * from a field to the store's item, while a change of selection, of tokens or of another field
 * travels from the store back to the view. A field can be fetched only after its document has been
 * processed, since until then there is none.
 */
#include "MainWindowFixture.h"

#include "MainWindow/DocumentInspectorView.h"
#include "MainWindow/InspectorFieldEdit.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

namespace DossioTest {
namespace {

class InspectorTest : public MainWindowTest
{
protected:
    // The inspector in a shown, active window of its own, so fields can take focus.
    DocumentInspectorView &inspector()
    {
        // Built on the first call, so a test decides by the place of that call whether the view
        // sees documents arrive or starts with them already there.
        if (!m_inspector) {
            m_host = std::make_unique<QWidget>();
            // The host is the Qt parent and deletes the inspector; the plain pointer kept here
            // owns nothing.
            m_inspector = new DocumentInspectorView(m_store.get(), m_host.get());
            m_host->resize(300, 700);
            m_inspector->resize(300, 700);
            m_host->show();
            QApplication::setActiveWindow(m_host.get());
            EXPECT_TRUE(QTest::qWaitForWindowActive(m_host.get()));
        }
        return *m_inspector;
    }

    // The assertion returns from this helper alone: if the focus does not arrive, the failure is
    // recorded and the calling test goes on.
    void focus(QWidget *widget)
    {
        widget->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitFor([&] { return widget->hasFocus(); }));
    }

    void TearDown() override
    {
        // The view was given the store's bare pointer, so it is destroyed before the base class
        // tears down.
        m_host.reset();
        MainWindowTest::TearDown();
    }

    std::unique_ptr<QWidget> m_host;
    DocumentInspectorView *m_inspector = nullptr;
};

TEST_F(InspectorTest, ShowsNoSelectionThenSkeletonsThenEditableFields)
{
    DocumentInspectorView &view = inspector();
    EXPECT_TRUE(view.showsNoSelection());

    m_store->addCustomTemplateToken(QStringLiteral("Project"), {});
    m_store->addFiles({makeFile(QStringLiteral(" Scan 7.pdf"))});
    EXPECT_FALSE(view.showsNoSelection());
    EXPECT_EQ(view.originalText(), QStringLiteral("Scan 7.pdf")) << "trimmed";
    EXPECT_EQ(view.fieldTitles(), (QStringList{QStringLiteral("Vendor"), QStringLiteral("Date"), QStringLiteral("Year"),
                                               QStringLiteral("Month"), QStringLiteral("Currency"), QStringLiteral("Amount"),
                                               QStringLiteral("VAT%"), QStringLiteral("VAT Amount"), QStringLiteral("Project")}));
    // Ten widths stand against nine titles: a single one of 170, then nine of 74, as many as there
    // are fields.
    EXPECT_EQ(view.skeletonWidths(), (QList<int>{170, 74, 74, 74, 74, 74, 74, 74, 74, 74}));
    EXPECT_EQ(view.fieldEdit(RenameFieldKey::merchant()), nullptr);

    // The document stays in processing until the service is told its answer here, which is what
    // lets the placeholders be looked at first.
    m_service->release(m_store->items().at(0).fileURL, suggestion(QStringLiteral("Migros"), QStringLiteral("1234.5")));
    ASSERT_TRUE(waitFor([&] { return !m_store->isProcessing(); }));
    EXPECT_TRUE(view.skeletonWidths().isEmpty());
    ASSERT_NE(view.fieldEdit(RenameFieldKey::merchant()), nullptr);
    EXPECT_EQ(view.fieldEdit(RenameFieldKey::merchant())->text(), QStringLiteral("Migros"));
    EXPECT_EQ(view.fieldEdit(RenameFieldKey::year())->text(), QStringLiteral("2024"));
    EXPECT_EQ(view.generatedText(), *m_store->items().at(0).proposedFilename());

    // The view already on screen has to follow the removal: nine titles less Project leaves eight.
    m_store->removeCustomTemplateToken(m_store->customTemplateTokens().at(0).id);
    EXPECT_EQ(view.fieldTitles().size(), 8);
}

TEST_F(InspectorTest, EveryKeystrokeUpdatesTheStoreAndFocusOutShowsTheFormattedValue)
{
    // German writes the decimal sign as a comma and groups with a dot. The guard puts the C locale
    // back even when a failed assertion leaves the test early, so later tests do not inherit
    // German.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto restoreLocale = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
    addProcessed({makeFile(QStringLiteral("a.pdf"))}, [](const QString &) { return suggestion(QStringLiteral("M"), QStringLiteral("1234.5")); });
    DocumentInspectorView &view = inspector();
    InspectorFieldEdit *amount = view.fieldEdit(RenameFieldKey::amount());
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->text(), QStringLiteral("1.234,5")) << "unfocused: the display form";

    focus(amount);
    EXPECT_EQ(amount->text(), QStringLiteral("1234.5")) << "focused: the stored form";
    amount->selectAll();
    // The spy starts after the focus change and the selection, so it counts the typing alone. With
    // everything selected, the first 2 replaces 1234.5. The comma leaves the stored value at 2, so
    // four keys give three signals.
    QSignalSpy changes(m_store.get(), &DocumentStore::itemChanged);
    QTest::keyClicks(amount, QStringLiteral("2,75"));
    EXPECT_EQ(amount->text(), QStringLiteral("2,75")) << "the typed text stays under the cursor";
    EXPECT_EQ(m_store->items().at(0).extractedFields->amount, QStringLiteral("2.75"));
    EXPECT_EQ(changes.size(), 3) << "2, 2, (unchanged), 2.7, 2.75";

    InspectorFieldEdit *vendor = view.fieldEdit(RenameFieldKey::merchant());
    // Cleared before the focus moves, so the five signals counted below belong to the five letters
    // typed, and leaving the amount field is shown to write nothing.
    changes.clear();
    focus(vendor);
    EXPECT_EQ(amount->text(), QStringLiteral("2,75")) << "focus-out shows formattedAmount";
    vendor->end(false);
    QTest::keyClicks(vendor, QStringLiteral("igros"));
    EXPECT_EQ(changes.size(), 5) << "one store update per keystroke";
    EXPECT_EQ(m_store->items().at(0).extractedFields->merchant, QStringLiteral("Migros"));
    EXPECT_TRUE(m_store->items().at(0).editableBaseName.contains(QStringLiteral("Migros")));
}

TEST_F(InspectorTest, YearEditChangesTheDateRowAtOnce)
{
    addProcessed({makeFile(QStringLiteral("a.pdf"))}, [](const QString &) { return suggestion(QStringLiteral("M")); });
    DocumentInspectorView &view = inspector();
    InspectorFieldEdit *year = view.fieldEdit(RenameFieldKey::year());
    focus(year);
    year->selectAll();
    QTest::keyClicks(year, QStringLiteral("2023"));
    // Month and day stay 03-15 although the year passed through 2, 20 and 202 while it was typed.
    EXPECT_EQ(view.fieldEdit(RenameFieldKey::date())->text(), QStringLiteral("2023-03-15"));
    EXPECT_EQ(year->text(), QStringLiteral("2023"));
}

TEST_F(InspectorTest, ChangingTheSelectionEndsTheEditAndDropsItsText)
{
    addProcessed({makeFile(QStringLiteral("a.pdf")), makeFile(QStringLiteral("b.pdf"))},
                 [](const QString &path) { return suggestion(path.endsWith(QLatin1String("a.pdf")) ? QStringLiteral("Alpha") : QStringLiteral("Beta")); });
    m_store->setSelectedItemID(m_store->items().at(0).id);
    DocumentInspectorView &view = inspector();
    // The same field object is used before and after the selection changes, so text left in it
    // could be written to the wrong document.
    InspectorFieldEdit *vendor = view.fieldEdit(RenameFieldKey::merchant());
    focus(vendor);
    vendor->end(false);
    QTest::keyClicks(vendor, QStringLiteral("X"));
    ASSERT_EQ(m_store->items().at(0).extractedFields->merchant, QStringLiteral("AlphaX"));

    // A drop, "Rename All" or "Process With" selects another document during the edit.
    m_store->setSelectedItemID(m_store->items().at(1).id);
    EXPECT_FALSE(vendor->hasFocus());
    EXPECT_EQ(vendor->text(), QStringLiteral("Beta"));
    vendor->end(false);
    // The keys are sent straight to the widget, so the field needs no focus for this second edit.
    QTest::keyClicks(vendor, QStringLiteral("Y"));
    EXPECT_EQ(m_store->items().at(1).extractedFields->merchant, QStringLiteral("BetaY"))
        << "the old document's text never reaches the new one";
    EXPECT_EQ(m_store->items().at(0).extractedFields->merchant, QStringLiteral("AlphaX"));
}

TEST_F(InspectorTest, FieldsRefuseDropsThatCarryFileURLs)
{
    addProcessed({makeFile(QStringLiteral("a.pdf"))}, [](const QString &) { return suggestion(QStringLiteral("Shop")); });
    DocumentInspectorView &view = inspector();
    InspectorFieldEdit *vendor = view.fieldEdit(RenameFieldKey::merchant());

    // The data carries text as well as a URL. Text alone is accepted further down, so the refusal
    // has to come from the URL.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(makeFile(QStringLiteral("dropped.pdf")))});
    files.setText(QStringLiteral("/tmp/dropped.pdf"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vendor, &enter);
    EXPECT_FALSE(enter.isAccepted()) << "goes on to the window's drop target";
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vendor, &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(vendor->text(), QStringLiteral("Shop"));

    QMimeData text;
    text.setText(QStringLiteral("plain"));
    QDragEnterEvent textEnter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vendor, &textEnter);
    EXPECT_TRUE(textEnter.isAccepted()) << "plain text may still be dropped into a field";
}

} // namespace
} // namespace DossioTest
