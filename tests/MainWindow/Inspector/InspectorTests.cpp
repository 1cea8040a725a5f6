/*
 * Checks the inspector against a real store, and the label that shortens long names on its own.
 * Data goes both ways: what the service answers or the store changes must appear in the fields,
 * and what is typed must reach the store with each key. Several tests compare positions before and
 * after a change, so they let the layouts settle first. Tests that type need an active window and
 * a focused field. The host window is deleted before the fixture below it is torn down, because
 * its objects hold a plain pointer to the store.
 */
#include "MainWindowFixture.h"
#include "TestTime.h"

#include "MainWindow/DocumentList/MiddleTruncatedLabel.h"
#include "MainWindow/Inspector/DocumentInspectorView.h"
#include "MainWindow/Inspector/InspectorFieldEdit.h"

#include <QClipboard>
#include <QLabel>
#include <QScrollBar>

#include <QDragEnterEvent>
#include <QMimeData>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

namespace DossioTest {
namespace {

// Shows the inspector without the main window around it, so focus and sizes depend on the
// inspector alone.
class InspectorTest : public MainWindowTest
{
protected:
    // The inspector in a shown, active window of its own, so fields can take focus.
    DocumentInspectorView &inspector()
    {
        // Built on the first call and returned again later, so a test chooses whether its
        // documents are in the store before the inspector exists or arrive while it is on screen.
        if (!m_inspector) {
            m_host = std::make_unique<QWidget>();
            m_inspector =
                new DocumentInspectorView(new CurrentDocument(m_store.get(), m_host.get()), m_host.get());
            m_host->resize(300, 700);
            m_inspector->resize(300, 700);
            m_host->show();
            // A widget gets the keyboard focus only in the active window, so the tests that type
            // depend on this.
            QApplication::setActiveWindow(m_host.get());
            // An EXPECT, because an ASSERT returns without a value and cannot be used in a
            // function that returns a reference.
            EXPECT_TRUE(QTest::qWaitForWindowActive(m_host.get(), DossioTest::resultWaitMs()));
        }
        return *m_inspector;
    }

    // Waits until the widget really has the focus, since a field shows another form of its value
    // while focused and a test would otherwise read the old one.
    void focus(QWidget *widget)
    {
        widget->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitFor([&] { return widget->hasFocus(); }));
    }

    // Lets the layouts settle after a change.
    static void settle()
    {
        // One turn is not enough when a layout changes a width and that in turn changes the height
        // of wrapped text, which posts another layout request. Three turns leave room for such
        // follow-ups.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
    }

    // Where some field editors stand in the inspector's content; -1 for one not shown.
    QList<int> fieldTops()
    {
        // Measured in the scrolled content and not in the viewport, so scrolling alone does not
        // change the numbers.
        QList<int> tops;
        for (const RenameFieldKey &key : {RenameFieldKey::merchant(), RenameFieldKey::date(),
                                          RenameFieldKey::amount(), RenameFieldKey::vatAmount()}) {
            InspectorFieldEdit *edit = inspector().fieldEdit(key);
            tops.append(edit ? edit->mapTo(inspector().widget(), QPoint()).y() : -1);
        }
        return tops;
    }

    void TearDown() override
    {
        // Deletes the inspector and the current document with it, both of which were given the
        // store as a plain pointer, while the fixture's own objects are still there.
        m_host.reset();
        MainWindowTest::TearDown();
    }

    std::unique_ptr<QWidget> m_host;
    // Owned by m_host as its child, so it must not be deleted separately and is not to be used
    // once m_host is reset.
    DocumentInspectorView *m_inspector = nullptr;
};

// Takes one document through the three states of the inspector: nothing selected, being read, and
// read. The inspector exists before the file is added, so each state has to arrive through the
// store's changes.
TEST_F(InspectorTest, ShowsNoSelectionThenSkeletonsThenEditableFields)
{
    DocumentInspectorView &view = inspector();
    EXPECT_TRUE(view.showsNoSelection());

    // Added before the file, so the custom field has its row, the last one, already while the
    // document is being read.
    m_store->addCustomTemplateToken(QStringLiteral("Project"), {});
    m_store->addFiles({makeFile(QStringLiteral(" Scan 7.pdf"))});
    EXPECT_FALSE(view.showsNoSelection());
    EXPECT_EQ(view.originalText(), QStringLiteral("Scan 7.pdf")) << "trimmed";
    EXPECT_EQ(view.fieldTitles(),
              (QStringList{QStringLiteral("Vendor"), QStringLiteral("Date"), QStringLiteral("Year"),
                           QStringLiteral("Month"), QStringLiteral("Currency"), QStringLiteral("Amount"),
                           QStringLiteral("VAT%"), QStringLiteral("VAT Amount"), QStringLiteral("Project")}));
    // Ten placeholders: one 170 wide, then nine of 74, as many as there are field titles. No
    // editor exists as long as they show.
    EXPECT_EQ(view.skeletonWidths(), (QList<int>{170, 74, 74, 74, 74, 74, 74, 74, 74, 74}));
    EXPECT_EQ(view.fieldEdit(RenameFieldKey::merchant()), nullptr);

    m_service->release(m_store->items().at(0).fileURL,
                       suggestion(QStringLiteral("Migros"), QStringLiteral("1234.5")));
    ASSERT_TRUE(waitFor([&] { return !m_store->isProcessing(); }));
    EXPECT_TRUE(view.skeletonWidths().isEmpty());
    ASSERT_NE(view.fieldEdit(RenameFieldKey::merchant()), nullptr);
    EXPECT_EQ(view.fieldEdit(RenameFieldKey::merchant())->text(), QStringLiteral("Migros"));
    EXPECT_EQ(view.fieldEdit(RenameFieldKey::year())->text(), QStringLiteral("2024"));
    // Compared with the store's own proposal instead of a fixed text, so the test holds whatever
    // the template produces.
    EXPECT_EQ(view.generatedText(), *m_store->items().at(0).proposedFilename());

    // The nine titles lose Project and the eight built-in ones stay, without a new selection or a
    // new reading.
    m_store->removeCustomTemplateToken(m_store->customTemplateTokens().at(0).id);
    EXPECT_EQ(view.fieldTitles().size(), 8);
}

// Calls the layout function directly, without a widget, for names that fit, wrap or have to be
// cut. Joining the lines must give back the whole text, or its start and end around one ellipsis.
TEST(MiddleTruncatedLabel, WrapsToThreeLinesAndCutsTheMiddle)
{
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    // The width comes from the font in use, 20 times the letter x, so the expected line counts do
    // not hang on one font's pixel sizes. Three lines hold about 60 such letters.
    const int width = metrics.horizontalAdvance(QStringLiteral("x")) * 20;
    // 8 + 188 + 4 = 200 characters with no space to break at.
    const QString longName =
        QStringLiteral("Invoice_") + QString(188, QLatin1Char('x')) + QStringLiteral(".pdf");
    // Emoji are two UTF-16 units each: a cut never splits one.
    const QString emoji = QString(60, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80").repeated(30) +
                          QStringLiteral("b.pdf");
    struct Case
    {
        const char *name;
        QString text;
        int lines;
        bool truncated;
    };
    const QList<Case> cases = {
        {"a short name stays whole on one line", QStringLiteral("Scan 7.pdf"), 1, false},
        {"a name with spaces wraps between words",
         QStringLiteral("2024-03-15 - Cedar Street Coffee Roasters.pdf"), 3, false},
        {"200 characters without a space: three lines, middle cut", longName, 3, true},
        {"nothing to show", QString(), 0, false},
        {"emoji at the cut", emoji, 3, true},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const MiddleTruncatedLabel::Lines laid = MiddleTruncatedLabel::layoutLines(test.text, font, width, 3);
        EXPECT_EQ(laid.lines.size(), test.lines) << qPrintable(laid.lines.join(QLatin1Char('|')));
        EXPECT_EQ(laid.truncated, test.truncated);
        // A space at which a line breaks stays at the line's end, which is why the joined lines
        // equal the text. It may hang over the edge, so the width is measured without it.
        for (const QString &line : laid.lines)
            EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), width) << qPrintable(line);
        const QString shown = laid.lines.join(QString());
        if (!test.truncated) {
            EXPECT_EQ(shown, test.text);
            continue;
        }
        // Both lengths count UTF-16 units of the original text, the same units that left and right
        // take.
        EXPECT_EQ(shown, test.text.left(laid.headLength) + QChar(0x2026) + test.text.right(laid.tailLength));
        EXPECT_GT(laid.headLength, 0);
        // More than three means at least four, the length of ".pdf".
        EXPECT_GT(laid.tailLength, 3) << "the extension stays in view";
        // The balance is asked of the 200 equal-looking characters only. For the other texts the
        // first half is true and the comparison is skipped.
        EXPECT_TRUE(test.text != longName || std::abs(laid.headLength - laid.tailLength) <= 1)
            << "as much of the start as of the end";
        // The last unit kept at the start must not be the first half of a pair, and the first unit
        // kept at the end, below, must not be the second half.
        EXPECT_FALSE(test.text.at(laid.headLength - 1).isHighSurrogate());
        EXPECT_FALSE(test.text.at(test.text.size() - laid.tailLength).isLowSurrogate());
        // Keeping two more characters would no longer fit in three lines.
        EXPECT_TRUE(MiddleTruncatedLabel::layoutLines(test.text.left(laid.headLength + 2) + QChar(0x2026) +
                                                          test.text.right(laid.tailLength + 2),
                                                      font, width, 3)
                        .truncated);
    }
}

// The label shows line breaks and an ellipsis that the name does not have. Selecting and copying
// must translate positions in the shown text back to the name.
TEST(MiddleTruncatedLabel, CopyingGivesTheNamesOwnCharacters)
{
    MiddleTruncatedLabel label;
    const QString name =
        QStringLiteral("Invoice_") + QString(100, QLatin1Char('x')) + QStringLiteral("_end.pdf");
    label.setFullText(name);
    // Room for about 20 letters on a line, while the name has 116, so three lines cannot hold it.
    label.resize(QFontMetrics(label.font()).horizontalAdvance(QString(20, QLatin1Char('x'))), 200);
    label.show();
    ASSERT_TRUE(waitFor([&] { return label.isTruncated(); }));
    EXPECT_EQ(label.toolTip(), name);
    EXPECT_EQ(label.text(), label.shownLines().join(QLatin1Char('\n')));

    // Positions count in the shown text, line breaks included, so its own size is what selects
    // everything.
    label.setSelection(0, static_cast<int>(label.text().size()));
    EXPECT_EQ(label.selectedFullText(), name) << "all of it, the hidden middle included, without line breaks";
    label.setSelection(0, 7);
    EXPECT_EQ(label.selectedFullText(), QStringLiteral("Invoice"));
    const int end = static_cast<int>(label.text().size());
    // The last seven characters lie behind the cut, so their place in the name has to be counted
    // from its end: three for "end" and four for ".pdf".
    label.setSelection(end - 7, 7);
    EXPECT_EQ(label.selectedFullText(), QStringLiteral("end.pdf"));

    // Sent straight to the label, so the copy does not depend on which widget has the focus.
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
    label.setSelection(0, static_cast<int>(label.text().size()));
    QApplication::sendEvent(&label, &copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), name);
}

// Puts a 200 character name without spaces, and a long vendor, into an inspector 300 wide. Content
// wider than the viewport would push the editors' right edges out of sight.
TEST_F(InspectorTest, ALongNameNeverWidensTheInspectorAndTheEditorsShareOneWidth)
{
    DocumentInspectorView &view = inspector();
    QApplication::processEvents();
    EXPECT_FALSE(view.verticalScrollBar()->isVisible()) << "no scroll bar for \"No Selection\"";

    const QString name = QStringLiteral("Invoice_") + QString(188, QLatin1Char('x')) + QStringLiteral(".pdf");
    addProcessed({makeFile(name)}, [](const QString &) {
        return suggestion(QStringLiteral("Bäckerei Huber und Söhne Feinkost am Marktplatz"));
    });
    ASSERT_TRUE(waitFor([&] {
        // The layout needs several turns to arrive at its final width, so events are handled
        // before each comparison.
        QApplication::processEvents();
        return view.widget()->width() <= view.viewport()->width();
    })) << view.widget()->width()
        << " > " << view.viewport()->width();
    EXPECT_EQ(view.originalText(), name);

    QList<MiddleTruncatedLabel *> names = view.findChildren<MiddleTruncatedLabel *>();
    // findChildren returns hidden labels as well, and the reason of a failure uses the same label
    // type. Only the two names on screen are wanted here.
    names.removeIf([&](const MiddleTruncatedLabel *label) { return !label->isVisibleTo(&view); });
    ASSERT_EQ(names.size(), 2) << "Original and Generated";
    EXPECT_TRUE(names.at(0)->isTruncated());
    EXPECT_EQ(names.at(0)->shownLines().size(), 3);
    EXPECT_LE(names.at(1)->shownLines().size(), 3);
    // The right edge in viewport coordinates, which makes it comparable with the viewport's width
    // however deep the widget is nested.
    const auto rightEdge = [&](QWidget *widget) {
        return widget->mapTo(view.viewport(), QPoint(widget->width(), 0)).x();
    };
    for (MiddleTruncatedLabel *label : names)
        EXPECT_LE(rightEdge(label), view.viewport()->width());

    QList<int> editorWidths;
    for (const RenameFieldKey &key :
         {RenameFieldKey::merchant(), RenameFieldKey::date(), RenameFieldKey::year(), RenameFieldKey::month(),
          RenameFieldKey::currency(), RenameFieldKey::amount(), RenameFieldKey::vatPercent(),
          RenameFieldKey::vatAmount()}) {
        InspectorFieldEdit *edit = view.fieldEdit(key);
        ASSERT_NE(edit, nullptr);
        editorWidths.append(edit->width());
        EXPECT_LE(rightEdge(edit), view.viewport()->width());
    }
    // Counts how many editors are as wide as the first one. All of them must be.
    EXPECT_EQ(std::count(editorWidths.cbegin(), editorWidths.cend(), editorWidths.first()),
              editorWidths.size())
        << "every editor equally wide";
}

// A field has two forms: the stored one while it is being edited and the formatted one otherwise.
// Typing must update the store without rewriting the text under the cursor.
TEST_F(InspectorTest, EveryKeystrokeUpdatesTheStoreAndFocusOutShowsTheFormattedValue)
{
    // German writes a comma for decimals and a point between thousands, so 1234.5 and 1.234,5 can
    // be told apart. The default locale counts for the whole process, so the guard puts it back on
    // an early return too.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto restoreLocale = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
    addProcessed({makeFile(QStringLiteral("a.pdf"))},
                 [](const QString &) { return suggestion(QStringLiteral("M"), QStringLiteral("1234.5")); });
    DocumentInspectorView &view = inspector();
    InspectorFieldEdit *amount = view.fieldEdit(RenameFieldKey::amount());
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->text(), QStringLiteral("1.234,5")) << "unfocused: the display form";

    focus(amount);
    EXPECT_EQ(amount->text(), QStringLiteral("1234.5")) << "focused: the stored form";
    amount->selectAll();
    QSignalSpy changes(m_store.get(), &DocumentStore::itemChanged);
    // Replaces the selected text. The comma is kept in the field but stored as a point, and after
    // "2," the value is still 2, so four keys give three changes.
    QTest::keyClicks(amount, QStringLiteral("2,75"));
    EXPECT_EQ(amount->text(), QStringLiteral("2,75")) << "the typed text stays under the cursor";
    EXPECT_EQ(m_store->items().at(0).extractedFields->amount, QStringLiteral("2.75"));
    EXPECT_EQ(changes.size(), 3) << "2, 2, (unchanged), 2.7, 2.75";

    InspectorFieldEdit *vendor = view.fieldEdit(RenameFieldKey::merchant());
    // Cleared before the focus moves, so leaving the amount and entering the vendor are counted
    // too. The five changes below are the five letters, which means the move itself changes
    // nothing in the store.
    changes.clear();
    focus(vendor);
    EXPECT_EQ(amount->text(), QStringLiteral("2,75")) << "focus-out shows formattedAmount";
    // Puts the cursor behind the M and drops any selection, so the letters are added to it and do
    // not replace it.
    vendor->end(false);
    QTest::keyClicks(vendor, QStringLiteral("igros"));
    EXPECT_EQ(changes.size(), 5) << "one store update per keystroke";
    EXPECT_EQ(m_store->items().at(0).extractedFields->merchant, QStringLiteral("Migros"));
    EXPECT_TRUE(m_store->items().at(0).editableBaseName.contains(QStringLiteral("Migros")));
}

// Two rows show parts of one date. Typing 2023 into the year turns 2024-03-15 into 2023-03-15 in
// the date row, while the year field still has the focus.
TEST_F(InspectorTest, YearEditChangesTheDateRowAtOnce)
{
    addProcessed({makeFile(QStringLiteral("a.pdf"))},
                 [](const QString &) { return suggestion(QStringLiteral("M")); });
    DocumentInspectorView &view = inspector();
    InspectorFieldEdit *year = view.fieldEdit(RenameFieldKey::year());
    focus(year);
    year->selectAll();
    QTest::keyClicks(year, QStringLiteral("2023"));
    EXPECT_EQ(view.fieldEdit(RenameFieldKey::date())->text(), QStringLiteral("2023-03-15"));
    EXPECT_EQ(year->text(), QStringLiteral("2023"));
}

// An edit belongs to the document it began with. When another one is selected, the field must give
// up the focus and take the new document's value before more keys arrive.
TEST_F(InspectorTest, ChangingTheSelectionEndsTheEditAndDropsItsText)
{
    addProcessed({makeFile(QStringLiteral("a.pdf")), makeFile(QStringLiteral("b.pdf"))},
                 [](const QString &path) {
                     return suggestion(path.endsWith(QLatin1String("a.pdf")) ? QStringLiteral("Alpha")
                                                                             : QStringLiteral("Beta"));
                 });
    // Chosen explicitly, so the test does not depend on which document is selected after two were
    // added.
    m_store->setSelectedItemID(m_store->items().at(0).id);
    DocumentInspectorView &view = inspector();
    InspectorFieldEdit *vendor = view.fieldEdit(RenameFieldKey::merchant());
    focus(vendor);
    vendor->end(false);
    QTest::keyClicks(vendor, QStringLiteral("X"));
    ASSERT_EQ(m_store->items().at(0).extractedFields->merchant, QStringLiteral("AlphaX"));

    // A drop, "Rename All" or "Process With" selects another document during the edit.
    m_store->setSelectedItemID(m_store->items().at(1).id);
    // The pointer from before the change is still in use here and below, so the inspector has to
    // keep its editors and refill them for the next document.
    EXPECT_FALSE(vendor->hasFocus());
    EXPECT_EQ(vendor->text(), QStringLiteral("Beta"));
    vendor->end(false);
    // keyClicks delivers to the given widget even without focus, so these keys show which document
    // the field now writes to.
    QTest::keyClicks(vendor, QStringLiteral("Y"));
    EXPECT_EQ(m_store->items().at(1).extractedFields->merchant, QStringLiteral("BetaY"))
        << "the old document's text never reaches the new one";
    EXPECT_EQ(m_store->items().at(0).extractedFields->merchant, QStringLiteral("AlphaX"));
}

// Typing in a field changes "Generated" above the fields, which may wrap to another number of
// lines; the fields must not move under the pointer meanwhile.
TEST_F(InspectorTest, FieldsStayInPlaceWhileGeneratedChangesItsLineCount)
{
    addProcessed({makeFile(QStringLiteral("a.pdf"))},
                 [](const QString &) { return suggestion(QStringLiteral("Shop")); });
    DocumentInspectorView &view = inspector();
    const QUuid id = m_store->items().at(0).id;
    MiddleTruncatedLabel *generated = nullptr;
    // The names share one label type, so the wanted one is recognised by its accessible name.
    for (MiddleTruncatedLabel *label : view.findChildren<MiddleTruncatedLabel *>())
        if (label->accessibleName() == QStringLiteral("Generated"))
            generated = label;
    ASSERT_NE(generated, nullptr);
    settle();
    const QList<int> before = fieldTops();

    // Collects the line counts that really occurred. Without it the test would pass for names that
    // never wrap and so could not have moved anything.
    QSet<qsizetype> lineCounts;
    // The names grow and then shrink back to one letter, so the fields are checked against being
    // pushed down and against moving up again.
    for (const QString &vendor :
         {QStringLiteral("Shop"), QStringLiteral("Bäckerei Huber und Söhne"),
          QStringLiteral("Bäckerei Huber und Söhne Feinkost am Marktplatz ") + QString(60, QLatin1Char('x')),
          QStringLiteral("S")}) {
        SCOPED_TRACE(qPrintable(vendor));
        m_store->updateField(id, RenameFieldKey::merchant(), vendor);
        settle();
        lineCounts.insert(generated->shownLines().size());
        EXPECT_EQ(fieldTops(), before);
    }
    EXPECT_GE(lineCounts.size(), 3) << "Generated took one, two and three lines";
}

// A rename fails while its document is on screen, perhaps as the pointer is on its way to a field:
// why it failed shows, and the fields stay where they were.
TEST_F(InspectorTest, AFailedRenameShowsWhyAndLeavesTheFieldsInPlace)
{
    addProcessed({makeFile(QStringLiteral("a.pdf"))},
                 [](const QString &) { return suggestion(QStringLiteral("Shop")); });
    DocumentInspectorView &view = inspector();
    // A copy, so the path and the id stay as they were while the store's own item changes to
    // failed.
    const PDFRenameItem item = m_store->items().at(0);
    settle();
    const QList<int> before = fieldTops();
    // With a missing field both lists would hold -1 at its place and could match without showing
    // anything about positions.
    ASSERT_FALSE(before.contains(-1));

    // The file is gone by the time it is renamed.
    ASSERT_TRUE(QFile::remove(item.fileURL));
    // The state is checked on the next line without a wait, so the rename must have failed by the
    // time this call returns.
    m_store->renameSingleItem(item.id);
    ASSERT_TRUE(m_store->items().at(0).state.is(PDFRenameItem::ProcessingState::Kind::failed));
    settle();
    EXPECT_EQ(view.shownItemID(), item.id);
    EXPECT_EQ(view.failureText(), m_store->items().at(0).state.failureMessage());
    EXPECT_FALSE(view.failureText().isEmpty());
    EXPECT_EQ(fieldTops(), before);

    // Found by its object name, which has to match the one the inspector gives the label.
    MiddleTruncatedLabel *reason = view.findChild<MiddleTruncatedLabel *>(QStringLiteral("inspectorFailure"));
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->isVisible());
    // The lower edge of the label in viewport coordinates, so its last line has to be in view and
    // not just its first.
    EXPECT_LT(reason->mapTo(view.viewport(), QPoint(0, reason->height())).y(), view.viewport()->height())
        << "the reason is in view without scrolling";
}

// A click on a field's row, on its title too, goes to its field; a click beside the rows leaves the
// focus where it was, so what is typed next is not lost.
TEST_F(InspectorTest, AClickOnAFieldsTitleFocusesItsFieldAndTheTypingReachesIt)
{
    addProcessed({makeFile(QStringLiteral("a.pdf"))},
                 [](const QString &) { return suggestion(QStringLiteral("Shop")); });
    DocumentInspectorView &view = inspector();
    InspectorFieldEdit *vendor = view.fieldEdit(RenameFieldKey::merchant());
    ASSERT_NE(vendor, nullptr);
    QLabel *title = nullptr;
    // Searches only the row that holds the vendor's editor, so the same word elsewhere in the
    // inspector is not picked up.
    for (QLabel *label : vendor->parentWidget()->findChildren<QLabel *>())
        if (label->text() == QStringLiteral("Vendor"))
            title = label;
    ASSERT_NE(title, nullptr);

    QTest::mouseClick(title, Qt::LeftButton, Qt::NoModifier, title->rect().center());
    ASSERT_TRUE(waitFor([&] { return vendor->hasFocus(); }));
    vendor->end(false);
    // The key goes to whichever widget has the focus, as real typing does. Sending it to the
    // editor directly would hide a click that did not work.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("s"));
    EXPECT_EQ(m_store->items().at(0).extractedFields->merchant, QStringLiteral("Shops"));

    QWidget *content = view.widget();
    // Three pixels above the content's lower edge, halfway across. The content has to leave free
    // space there for the click to miss the rows.
    QTest::mouseClick(content, Qt::LeftButton, Qt::NoModifier,
                      QPoint(content->width() / 2, content->height() - 3));
    EXPECT_TRUE(vendor->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("!"));
    EXPECT_EQ(m_store->items().at(0).extractedFields->merchant, QStringLiteral("Shops!"));
}

// A line edit takes any drop with text in it, and dragged files often bring their paths as text.
// The field must turn such a drop away, or a path would end up in the vendor's name.
TEST_F(InspectorTest, FieldsRefuseDropsThatCarryFileURLs)
{
    addProcessed({makeFile(QStringLiteral("a.pdf"))},
                 [](const QString &) { return suggestion(QStringLiteral("Shop")); });
    DocumentInspectorView &view = inspector();
    InspectorFieldEdit *vendor = view.fieldEdit(RenameFieldKey::merchant());

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(makeFile(QStringLiteral("dropped.pdf")))});
    // The text beside the URLs is what makes this a real trial: without it a plain line edit would
    // have nothing to accept.
    files.setText(QStringLiteral("/tmp/dropped.pdf"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vendor, &enter);
    EXPECT_FALSE(enter.isAccepted()) << "goes on to the window's drop target";
    // Sent although the entering drag was refused, so the field has to turn down the drop on its
    // own as well.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vendor, &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(vendor->text(), QStringLiteral("Shop"));

    // The same event with text alone must be accepted, which shows that it is the file URLs that
    // make the difference.
    QMimeData text;
    text.setText(QStringLiteral("plain"));
    QDragEnterEvent textEnter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vendor, &textEnter);
    EXPECT_TRUE(textEnter.isAccepted()) << "plain text may still be dropped into a field";
}

} // namespace
} // namespace DossioTest
