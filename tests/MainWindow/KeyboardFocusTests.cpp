/*
 * Sends Tab, arrow, Space and mouse input to the complete window and follows where the focus goes.
 * The fixture shows and activates the window with the inspector open, because Qt gives the focus
 * to a widget only when it is visible and its window active. The tests then walk the ring formed
 * by the document view, the inspector, the toolbar and the template editor, sending each further
 * key to whatever has the focus at that moment. A walk has an upper limit of presses, so a focus
 * that gets stuck ends as a failed check and not as an endless loop.
 */
#include "MainWindowFixture.h"
#include "TestTime.h"

#include "MainWindow/DocumentList/DocumentListView.h"
#include "MainWindow/DocumentList/DocumentTableView.h"
#include "MainWindow/DocumentList/FileListView.h"
#include "MainWindow/Inspector/DocumentInspectorView.h"
#include "MainWindow/Inspector/InspectorFieldEdit.h"
#include "MainWindow/MainWindowToolbar.h"

#include <QDockWidget>
#include <QLabel>
#include <QTest>
#include <QToolButton>

namespace DossioTest {
namespace {

// One way to leave a document view. The key is Tab in every case; Shift in the modifiers turns the
// direction round, while Control must make no difference to where the walk leads.
struct LeaveCase
{
    const char *name;
    FileListViewMode mode;
    Qt::KeyboardModifiers modifiers;
};

class KeyboardFocusTest : public MainWindowTest
{
protected:
    // The window shown and active with two processed documents and the inspector open, so every
    // control can take the focus.
    ContentView &activeWindow()
    {
        ContentView &shown = window();
        shown.setInspectorPresented(true);
        QApplication::setActiveWindow(&shown);
        // This function returns a reference, so it cannot use a fatal assertion: a window that
        // does not become active is recorded as a failure and still returned.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&shown, DossioTest::resultWaitMs()));
        return shown;
    }

    // Picks the view that belongs to a mode without switching to it; callers set the mode first
    // and wait until the view is visible.
    QAbstractItemView *documentView(ContentView &shown, FileListViewMode mode)
    {
        if (mode == FileListViewMode::table)
            return shown.fileListView()->tableView();
        return shown.fileListView()->listView();
    }
};

TEST_F(KeyboardFocusTest, TabLeavesTheDocumentViewAndGoesRoundByTheTemplateEditorAndTheInspector)
{
    addProcessed({makeFile(QStringLiteral("a.pdf")), makeFile(QStringLiteral("b.pdf"))},
                 [](const QString &) { return suggestion(QStringLiteral("Migros")); });
    ContentView &shown = activeWindow();
    QWidget *templateEditor = shown.fileListView()->templateEditor();
    ASSERT_NE(templateEditor, nullptr);

    const LeaveCase cases[] = {
        {"Tab in the table", FileListViewMode::table, Qt::NoModifier},
        {"Ctrl+Tab in the table", FileListViewMode::table, Qt::ControlModifier},
        {"Shift+Tab in the table", FileListViewMode::table, Qt::ShiftModifier},
        {"Ctrl+Shift+Tab in the table", FileListViewMode::table, Qt::ControlModifier | Qt::ShiftModifier},
        {"Tab in the list", FileListViewMode::list, Qt::NoModifier},
        {"Ctrl+Tab in the list", FileListViewMode::list, Qt::ControlModifier},
        {"Shift+Tab in the list", FileListViewMode::list, Qt::ShiftModifier},
        {"Ctrl+Shift+Tab in the list", FileListViewMode::list, Qt::ControlModifier | Qt::ShiftModifier},
    };
    for (const LeaveCase &c : cases) {
        SCOPED_TRACE(c.name);
        shown.setViewMode(c.mode);
        QAbstractItemView *view = documentView(shown, c.mode);
        // The switch of mode may leave the view hidden for a moment, and a hidden widget does not
        // get the focus.
        ASSERT_TRUE(waitFor([&] { return view->isVisible(); }));
        view->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitFor([&] { return view->hasFocus(); }));
        // A Qt table by default uses Tab to step from cell to cell, so the index is kept to show
        // that the press did not do that.
        const QModelIndex current = view->currentIndex();

        QTest::keyClick(view, Qt::Key_Tab, c.modifiers);
        EXPECT_FALSE(view->hasFocus()) << "the first press leaves the view";
        EXPECT_EQ(view->currentIndex(), current) << "and does not step to another cell";
        // Control is ignored here: Ctrl+Tab has to go the way of Tab, and Ctrl+Shift+Tab the way
        // of Shift+Tab.
        const bool backward = c.modifiers & Qt::ShiftModifier;
        // Going backward, this is the widget right before the view in the Tab order, which the
        // last check of the loop needs.
        QWidget *afterFirstPress = QApplication::focusWidget();

        // Tab goes on round the window the same way and comes back to the view.
        bool reachedTemplateEditor = false;
        bool reachedInspector = false;
        QWidget *lastBeforeView = nullptr;
        // Forty presses are more than one round should take. If the view has not been reached by
        // then, the loop ends and the assertion after it fails.
        for (int press = 0; press < 40 && !view->hasFocus(); ++press) {
            // Noted before the press, so when the loop ends it holds the widget from which the
            // focus stepped into the view. The stop reached by the very first press is examined
            // too.
            lastBeforeView = QApplication::focusWidget();
            ASSERT_NE(lastBeforeView, nullptr);
            reachedTemplateEditor = reachedTemplateEditor || templateEditor->isAncestorOf(lastBeforeView);
            reachedInspector = reachedInspector || shown.inspector()->isAncestorOf(lastBeforeView);
            // From here on the presses carry Shift or nothing, so the Control variants concern
            // only the press made in the document view.
            QTest::keyClick(lastBeforeView, Qt::Key_Tab, backward ? Qt::ShiftModifier : Qt::NoModifier);
        }
        EXPECT_TRUE(reachedTemplateEditor);
        EXPECT_TRUE(reachedInspector);
        ASSERT_TRUE(view->hasFocus()) << "round the window and back";
        // The editor comes right before the view: Tab goes from it down to the documents.
        EXPECT_TRUE(templateEditor->isAncestorOf(backward ? afterFirstPress : lastBeforeView));
    }
}

TEST_F(KeyboardFocusTest, TheArrowKeysStillMoveWithinTheTable)
{
    addProcessed({makeFile(QStringLiteral("a.pdf")), makeFile(QStringLiteral("b.pdf"))},
                 [](const QString &) { return suggestion(QStringLiteral("Migros")); });
    ContentView &shown = activeWindow();
    shown.setViewMode(FileListViewMode::table);
    DocumentTableView *table = shown.fileListView()->tableView();
    table->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitFor([&] { return table->hasFocus(); }));
    // Starts from a known cell: Down leads from row 0 to row 1, the second of the two documents,
    // and Right from column 0 to column 1.
    table->setCurrentIndex(table->model()->index(0, 0));
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(table->currentIndex().row(), 1);
    QTest::keyClick(table, Qt::Key_Right);
    EXPECT_EQ(table->currentIndex().column(), 1);
    EXPECT_TRUE(table->hasFocus());
}

TEST_F(KeyboardFocusTest, TabGoesDownTheInspectorFieldsInTheirOrder)
{
    // Added before the window is asked for, unlike Country below. Qt's default Tab order is the
    // order of creation, so a row made late would end up behind the other controls if its place
    // were not set explicitly.
    m_store->addCustomTemplateToken(QStringLiteral("Project"), {});
    ContentView &shown = activeWindow();
    addProcessed({makeFile(QStringLiteral("a.pdf"))},
                 [](const QString &) { return suggestion(QStringLiteral("Migros")); });
    // A row made after the window's other controls comes after Project all the same.
    m_store->addCustomTemplateToken(QStringLiteral("Country"), {});
    DocumentInspectorView *inspector = shown.inspector();
    // Eight built-in fields and the two custom ones.
    ASSERT_EQ(inspector->fieldTitles().size(), 10);
    // Tab passes over hidden widgets, so the walk waits for the rows to be visible. The condition
    // also holds for an empty list, which is why the vendor field is checked for null afterwards.
    ASSERT_TRUE(waitFor([&] {
        const QList<InspectorFieldEdit *> edits = inspector->findChildren<InspectorFieldEdit *>();
        return std::all_of(edits.cbegin(), edits.cend(),
                           [](const QWidget *edit) { return edit->isVisible(); });
    }));
    QWidget *vendor = inspector->fieldEdit(RenameFieldKey::merchant());
    ASSERT_NE(vendor, nullptr);
    vendor->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitFor([&] { return vendor->hasFocus(); }));

    // The name is noted before each press. The list therefore begins with the vendor field, where
    // the focus was put, and the tenth press leaves the last field without adding a name.
    QStringList reached;
    for (int press = 0; press < inspector->fieldTitles().size(); ++press) {
        reached.append(QApplication::focusWidget()->accessibleName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(reached, inspector->fieldTitles());
}

// A click on a field's row, on its title too, moves the focus to its field from wherever it was:
// left in the table, the focus would take what is typed next, and Backspace there removes the
// document.
TEST_F(KeyboardFocusTest, AClickOnAFieldsRowTakesTheFocusFromTheTable)
{
    // The token's id is needed below to build the key of its field, so the optional result is
    // checked before use.
    const std::optional<CustomFilenameTemplateToken> project =
        m_store->addCustomTemplateToken(QStringLiteral("Project"), {});
    ASSERT_TRUE(project);
    addProcessed({makeFile(QStringLiteral("a.pdf")), makeFile(QStringLiteral("b.pdf"))},
                 [](const QString &) { return suggestion(QStringLiteral("Migros")); });
    ContentView &shown = activeWindow();
    shown.setViewMode(FileListViewMode::table);
    DocumentTableView *table = shown.fileListView()->tableView();
    DocumentInspectorView *inspector = shown.inspector();
    // The edits are read back from the store under this id, which is that of the document the
    // window shows.
    const QUuid id = shown.currentDocument()->item()->id;

    // The expected value is what the store holds after End, Backspace and a typed 7, that is, the
    // old value with its last character replaced.
    struct Case
    {
        const char *name;
        RenameFieldKey key;
        bool onTitle;
        QString edited;
    };
    // Migros becomes Migro7 and a date ending in 15 ends in 17, while a field with nothing in it
    // holds just 7. The cases share one document but use different fields, so one edit does not
    // spoil the next.
    const QList<Case> cases = {
        {"the title of the first field", RenameFieldKey::merchant(), true, QStringLiteral("Migro7")},
        {"the title of a field further down", RenameFieldKey::amount(), true, QStringLiteral("12.57")},
        {"the title of a custom field", RenameFieldKey::custom(project->id), true, QStringLiteral("7")},
        {"the row between its title and its field", RenameFieldKey::date(), false,
         QStringLiteral("2024-03-17")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InspectorFieldEdit *edit = inspector->fieldEdit(c.key);
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(waitFor([&] { return edit->isVisible(); }));
        // The focus goes back to the table for each case; otherwise it would still be in the field
        // edited before, and the click would prove nothing.
        table->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitFor([&] { return table->hasFocus(); }));

        // The row is the field's parent, and its title is recognised by having the field's
        // accessible name as its text.
        QWidget *row = edit->parentWidget();
        QLabel *title = nullptr;
        for (QLabel *label : row->findChildren<QLabel *>())
            if (label->text() == edit->accessibleName())
                title = label;
        ASSERT_NE(title, nullptr);
        if (c.onTitle) {
            QTest::mouseClick(title, Qt::LeftButton, Qt::NoModifier, title->rect().center());
        } else {
            // Halfway between the title's right edge and the field's left edge: 99 and 109 would
            // give 104. Both edges are read as positions in the row, so title and field must be
            // its direct children. The assertion catches a layout in which they leave no gap.
            const int between = (title->geometry().right() + edit->geometry().left()) / 2;
            ASSERT_EQ(row->childAt(between, row->height() / 2), nullptr) << "a point of the row itself";
            QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(between, row->height() / 2));
        }
        ASSERT_TRUE(waitFor([&] { return edit->hasFocus(); }));

        // The keys go to the widget that has the focus, not to the expected field, so that a focus
        // left in the table would show up as a removed document.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
        EXPECT_EQ(m_store->items().size(), 2) << "Backspace reached the field, not the table";
        EXPECT_EQ(m_store->fieldValue(id, c.key).value_or(QString()), c.edited);
    }
}

// The toolbar's controls are in the window's Tab order after the inspector, left to right, and
// Space presses the one with the focus: the view switch and the inspector need no pointer.
TEST_F(KeyboardFocusTest, TabReachesTheToolbarFromTheTableAndSpacePressesItsButtons)
{
    addProcessed({makeFile(QStringLiteral("a.pdf")), makeFile(QStringLiteral("b.pdf"))},
                 [](const QString &) { return suggestion(QStringLiteral("Migros")); });
    ContentView &shown = activeWindow();
    MainWindowToolbar *toolbar = shown.toolbar();
    // A toolbar returns null for an action it does not contain, hence the checks before these
    // buttons are used.
    QWidget *listSwitch = toolbar->widgetForAction(toolbar->listModeAction());
    QWidget *tableSwitch = toolbar->widgetForAction(toolbar->tableModeAction());
    QWidget *inspectorToggle = toolbar->widgetForAction(toolbar->inspectorAction());
    ASSERT_NE(listSwitch, nullptr);
    ASSERT_NE(tableSwitch, nullptr);
    ASSERT_NE(inspectorToggle, nullptr);

    // Both directions run in the same window, so each round first sets the view mode and the
    // inspector to a known state.
    for (const bool backward : {false, true}) {
        SCOPED_TRACE(backward ? "Shift+Tab" : "Tab");
        shown.setViewMode(FileListViewMode::table);
        shown.setInspectorPresented(true);
        DocumentTableView *table = shown.fileListView()->tableView();
        ASSERT_TRUE(waitFor([&] { return table->isVisible(); }));
        table->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitFor([&] { return table->hasFocus(); }));

        // Tabs round the window until the focus is on `target`; gives the toolbar's stops passed.
        const auto tabTo = [&](QWidget *target) {
            // If the target already has the focus, no key is sent and the list stays empty.
            // Otherwise a stop is added after each press that lands on the toolbar, so the target
            // itself is the last entry.
            QList<QWidget *> onToolbar;
            for (int press = 0; press < 40 && !target->hasFocus(); ++press) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                                backward ? Qt::ShiftModifier : Qt::NoModifier);
                if (toolbar->isAncestorOf(QApplication::focusWidget()))
                    onToolbar.append(QApplication::focusWidget());
            }
            EXPECT_TRUE(target->hasFocus()) << qPrintable(target->accessibleName());
            return onToolbar;
        };
        // A key press goes to the focus widget, as a user's does.
        const auto pressSpace = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); };

        const QList<QWidget *> passed = tabTo(inspectorToggle);
        // Going backward would meet the buttons from right to left, so the order is checked in the
        // forward round only. The count of five includes the inspector button where the walk ends.
        if (!backward) {
            EXPECT_GE(passed.size(), 5) << "every button of the toolbar on the way";
            // Neighbours are compared from the second entry on. Mapping to the toolbar gives
            // positions that can be compared even for buttons nested in a container.
            for (qsizetype i = 1; i < passed.size(); ++i)
                EXPECT_LT(passed.at(i - 1)->mapTo(toolbar, QPoint()).x(),
                          passed.at(i)->mapTo(toolbar, QPoint()).x())
                    << "left to right";
        }
        pressSpace();
        EXPECT_FALSE(shown.isInspectorPresented());
        EXPECT_FALSE(shown.inspectorPanel()->isVisible());
        // This works only if the button keeps the focus while the inspector closes, since the
        // second Space goes to whatever has the focus then.
        pressSpace();
        EXPECT_TRUE(shown.isInspectorPresented());

        // The walk starts from the inspector button, so it goes on round the window until it meets
        // the toolbar again.
        tabTo(listSwitch);
        pressSpace();
        EXPECT_EQ(shown.viewMode(), FileListViewMode::list);
        tabTo(tableSwitch);
        pressSpace();
        EXPECT_EQ(shown.viewMode(), FileListViewMode::table);
    }
}

} // namespace
} // namespace DossioTest
