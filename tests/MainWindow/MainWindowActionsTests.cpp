/*
 * Tests the window's shared commands: when they are enabled, what they are called and what they do
 * to the store. The commands watch the store and recompute their states as documents are added,
 * read, renamed or removed; the toolbar and the menus show the same actions, so one change reaches
 * them together. The first tests use a commands object alone with the store, the later ones the
 * whole window with real key presses. Dialogs, byte comparison and Quick Look are replaced by test
 * doubles, which lets a test wait for an answer or hold an operation halfway.
 */
#include "HeldByteComparison.h"
#include "MainWindowFixture.h"
#include "TestTime.h"

#include "MainWindow/DocumentList/DocumentTableView.h"
#include "MainWindow/DocumentList/FileContextMenu.h"
#include "MainWindow/DocumentList/FileListView.h"
#include "MainWindow/Inspector/DocumentInspectorView.h"
#include "MainWindow/Inspector/InspectorFieldEdit.h"
#include "MainWindow/MainWindowActions.h"
#include "MainWindow/MainWindowToolbar.h"
#include "MainWindow/Previews/QuickLookPresenting.h"
#include "MainWindow/RenameAllProgressButton.h"

#include <QAbstractItemView>
#include <QAction>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace DossioTest {
namespace {

using State = PDFRenameItem::ProcessingState;

// Enabled states, in the order of MainWindowActions::allActions: add files, export CSV, rename
// all, cancel or clear, delete, Quick Look, close Quick Look.
using Enabled = QList<bool>;

// Keeps the order in which the commands are listed, so an expected row is compared position by
// position. A command added to that list lengthens the result, and every expected row has to grow
// with it.
QList<bool> enabledStates(const MainWindowActions &commands)
{
    QList<bool> states;
    for (const QAction *action : commands.allActions())
        states.append(action->isEnabled());
    return states;
}

// One situation of the list and what the commands must show in it. The title of the
// cancel-or-clear command also settles whether it is expected to cancel.
struct StatesCase
{
    const char *name;
    // Brings the store (and the commands) into the case's situation.
    std::function<void(MainWindowActions &)> arrange;
    Enabled enabled;
    const char *cancelOrClear;
    const char *renameAllTitle;
    double renameProgress;
};

class MainWindowActionsTest : public MainWindowTest
{
protected:
    // Adds one document and returns once it has been read, so callers can use it as a ready one
    // straight away.
    void addReady(const QString &name)
    {
        addProcessed(
            {makeFile(name)}, [](const QString &) { return suggestion(QStringLiteral("Shop")); });
    }

    // The window shown and active, so that its shortcuts reach it.
    ContentView &activeWindow()
    {
        ContentView &shown = window();
        QApplication::setActiveWindow(&shown);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&shown, DossioTest::resultWaitMs()));
        return shown;
    }
};

TEST_F(MainWindowActionsTest, StatesFollowTheStoreAsTheTableSays)
{
    // Closing Quick Look stays possible even with an empty list. Holding the commands back
    // disables all seven but leaves the titles and the progress as the store gives them, so the
    // last case still says Rename 1 File.
    const QList<StatesCase> cases = {
        {"an empty list",
         [](MainWindowActions &) {},
         {true, false, false, false, false, false, true},
         "Clear List",
         "Rename 0 Files",
         0},
        {"a document being read",
         [&](MainWindowActions &) { m_store->addFiles({makeFile(QStringLiteral("reading.pdf"))}); },
         {true, true, false, true, true, true, true},
         "Cancel Processing",
         "Rename 0 Files",
         0},
        {"a ready document",
         [&](MainWindowActions &) { addReady(QStringLiteral("ready.pdf")); },
         {true, true, true, true, true, true, true},
         "Clear List",
         "Rename 1 File",
         1},
        {"a ready document whose name is blank",
         [&](MainWindowActions &) {
             addReady(QStringLiteral("blank.pdf"));
             // A name made of blanks takes the document out of the count of those that can be
             // renamed. It has still been read, so the progress stays at 1 while the title says 0
             // files.
             m_store->setEditableBaseName(m_store->items().at(0).id, QStringLiteral("   "));
         },
         {true, true, false, true, true, true, true},
         "Clear List",
         "Rename 0 Files",
         1},
        {"every document renamed",
         [&](MainWindowActions &) {
             addReady(QStringLiteral("renamed.pdf"));
             // The file has not been touched since it was read, so no bytes are compared and the
             // rename is done when the call returns.
             m_store->renameAll();
         },
         {true, true, false, true, true, true, true},
         "Clear List",
         "Rename 0 Files",
         1},
        {"a ready document while the shell holds the commands back",
         [&](MainWindowActions &commands) {
             addReady(QStringLiteral("held.pdf"));
             commands.setAvailable(false);
         },
         {false, false, false, false, false, false, false},
         "Clear List",
         "Rename 1 File",
         1},
    };
    for (const StatesCase &c : cases) {
        SCOPED_TRACE(c.name);
        m_store->clearList();
        // Made before the situation is arranged, so the states must follow the store's changes and
        // not just be read once at the start. A new object for each case also means that no
        // earlier hold on the commands carries over.
        MainWindowActions commands(m_store.get());
        c.arrange(commands);
        EXPECT_EQ(enabledStates(commands), c.enabled);
        EXPECT_EQ(commands.cancelOrClearAction()->text(), QString::fromLatin1(c.cancelOrClear));
        // The string view makes this a comparison of characters; two plain character pointers
        // would be compared by address.
        EXPECT_EQ(commands.cancelsProcessing(), c.cancelOrClear == std::string_view("Cancel Processing"));
        EXPECT_EQ(commands.renameAllAction()->iconText(), QString::fromLatin1(c.renameAllTitle));
        EXPECT_DOUBLE_EQ(commands.renameProgress(), c.renameProgress);
        // Answers the document that one case leaves in reading and waits for the end, so that no
        // processing runs on into the next case.
        for (const PDFRenameItem &item : m_store->items())
            m_service->release(item.fileURL, suggestion(QStringLiteral("Shop")));
        ASSERT_TRUE(waitFor([&] { return !m_store->isProcessing(); }));
    }
}

TEST_F(MainWindowActionsTest, CommandsActOnTheStoreAndDecideWhenTriggered)
{
    MainWindowActions commands(m_store.get());
    commands.addFilesAction()->trigger();
    EXPECT_EQ(m_dialogs->openCount, 1);
    // The dialog gives its answer later. It is waited for here so that it cannot arrive in the
    // middle of the next step.
    ASSERT_TRUE(waitFor([&] { return *m_dialogs->pendingAnswers == 0; }));

    const QString reading = makeFile(QStringLiteral("reading.pdf"));
    m_store->addFiles({reading});
    ASSERT_TRUE(m_store->isProcessing());
    // The same action is triggered twice in this stretch. It looks at the store at the moment of
    // the trigger: the first time a document is being read, the second time none is.
    commands.cancelOrClearAction()->trigger();
    EXPECT_FALSE(m_store->isProcessing()) << "while processing, the command cancels";
    ASSERT_EQ(m_store->items().size(), 1) << "and keeps the list";
    EXPECT_TRUE(m_store->items().at(0).state.is(State::Kind::failed));
    EXPECT_EQ(commands.cancelOrClearAction()->text(), QStringLiteral("Clear List"));
    commands.cancelOrClearAction()->trigger();
    EXPECT_TRUE(m_store->items().isEmpty()) << "then it clears";

    // This answer comes after its document was cancelled and cleared. It must not bring the
    // document back, since the lines below take the first item to be the ready one.
    m_service->release(reading, suggestion(QStringLiteral("Late")));
    addReady(QStringLiteral("ready.pdf"));
    // A blank name disables the rename command, and a disabled QAction ignores trigger(). Emitting
    // the signal directly gets past that, so the handler has to check for itself whether there is
    // anything to rename.
    m_store->setEditableBaseName(m_store->items().at(0).id, QStringLiteral(" "));
    // A trigger that comes although nothing can be renamed renames nothing.
    emit commands.renameAllAction()->triggered();
    EXPECT_TRUE(m_store->items().at(0).state.is(State::Kind::ready));
    m_store->setEditableBaseName(m_store->items().at(0).id, QStringLiteral("Shop"));
    commands.renameAllAction()->trigger();
    EXPECT_TRUE(m_store->items().at(0).state.is(State::Kind::renamed));

    // The save dialog of the test answers with this path. The file is looked for only after that
    // answer has been delivered.
    m_dialogs->nextSavePath = m_dir.filePath(QStringLiteral("list.csv"));
    commands.exportCSVAction()->trigger();
    ASSERT_TRUE(waitFor([&] { return *m_dialogs->pendingAnswers == 0; }));
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(QStringLiteral("list.csv"))));

    commands.deleteAction()->trigger();
    EXPECT_TRUE(m_store->items().isEmpty());
}

TEST_F(MainWindowActionsTest, StatesChangedFiresOnlyWhenAStateChanged)
{
    addReady(QStringLiteral("a.pdf"));
    addReady(QStringLiteral("b.pdf"));
    // Created when both documents are ready, so the signals of their reading are over before the
    // spy starts to count.
    MainWindowActions commands(m_store.get());
    QSignalSpy changes(&commands, &MainWindowActions::statesChanged);

    // None of these three steps alters a command: they are available already, one document is
    // selected before and after, and a new vendor still leaves two documents ready.
    commands.setAvailable(true);
    m_store->setSelectedItemID(m_store->items().at(1).id);
    m_store->updateField(m_store->items().at(0).id, RenameFieldKey::merchant(), QStringLiteral("Huber"));
    EXPECT_EQ(changes.count(), 0) << "nothing the commands show has changed";

    // Several actions change their state here, yet the signal comes once for the whole change.
    commands.setAvailable(false);
    EXPECT_EQ(changes.count(), 1);
    commands.setAvailable(true);
    EXPECT_EQ(changes.count(), 2);
    // The enabled states stay the same, as one document is still ready. The title alone goes from
    // two files to one, and that counts as a change of state too.
    m_store->renameSingleItem(m_store->items().at(0).id);
    EXPECT_EQ(changes.count(), 3) << "one ready document fewer";
    EXPECT_EQ(commands.renameAllAction()->iconText(), QStringLiteral("Rename 1 File"));
}

TEST_F(MainWindowActionsTest, TheToolbarShowsTheWindowsCommandsUnderItsOwnTitles)
{
    ContentView &view = window();
    MainWindowActions *commands = view.windowActions();
    MainWindowToolbar *toolbar = view.toolbar();
    // These are the same action objects, not copies with equal texts, so enabling or disabling a
    // command acts on the toolbar without further wiring.
    EXPECT_EQ(toolbar->addFilesAction(), commands->addFilesAction());
    EXPECT_EQ(toolbar->exportCSVAction(), commands->exportCSVAction());
    EXPECT_EQ(toolbar->cancelOrClearAction(), commands->cancelOrClearAction());

    // The action's own text serves the menu. The shorter title and the help are therefore read
    // from the toolbar's button and not from the action.
    struct TitleCase
    {
        QAction *command;
        const char *menuTitle;
        const char *toolbarTitle;
        const char *help;
    };
    const TitleCase titles[] = {
        {commands->addFilesAction(), "Add PDFs or Images...", "Add Files", "Add PDFs or images"},
        {commands->exportCSVAction(), "Export CSV...", "Export CSV", "Export CSV"},
        {commands->cancelOrClearAction(), "Clear List", "Clear List", "Clear list"},
    };
    for (const TitleCase &title : titles) {
        SCOPED_TRACE(title.menuTitle);
        auto *button = qobject_cast<QToolButton *>(toolbar->widgetForAction(title.command));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(title.command->text(), QString::fromLatin1(title.menuTitle));
        EXPECT_EQ(button->accessibleName(), QString::fromLatin1(title.toolbarTitle));
        EXPECT_EQ(button->toolTip(), QString::fromLatin1(title.help));
        EXPECT_FALSE(title.command->icon().isNull()) << "the toolbar gives it its symbol";
        EXPECT_FALSE(title.command->isIconVisibleInMenu()) << "a menu shows the title alone";
    }

    RenameAllProgressButton *renameAll = toolbar->renameAllButton();
    // The action keeps a fixed text for menus, while the button shows the title with the count,
    // which the action carries as its icon text.
    EXPECT_EQ(commands->renameAllAction()->text(), QStringLiteral("Rename All"));
    EXPECT_EQ(renameAll->toolTip(), QStringLiteral("Rename all files"));
    addReady(QStringLiteral("a.pdf"));
    EXPECT_EQ(renameAll->text(), QStringLiteral("Rename 1 File"));
    EXPECT_TRUE(renameAll->isEnabled());

    // Held back, the toolbar's controls are disabled with the commands.
    commands->setAvailable(false);
    // Held back, the button loses its fill as well. This differs from a rename under way, during
    // which it is disabled but keeps the fill.
    EXPECT_FALSE(renameAll->isEnabled());
    EXPECT_FALSE(renameAll->showsProgressFill());
    EXPECT_FALSE(toolbar->widgetForAction(commands->addFilesAction())->isEnabled());
    commands->setAvailable(true);
    EXPECT_TRUE(renameAll->isEnabled());
    EXPECT_TRUE(renameAll->showsProgressFill());
    EXPECT_TRUE(toolbar->widgetForAction(commands->addFilesAction())->isEnabled());
}

// A rename whose files were touched since they were read compares their bytes first, which takes a
// while for a large file. Meanwhile the rename reads as under way: the commands that would start
// another are disabled, and the toolbar's button, its title kept, turns an arc where its symbol was,
// at full strength. Then the commands follow the store again.
TEST_F(MainWindowActionsTest, WhileARenameComparesBytesItsCommandsWaitAndTheButtonShowsItAtWork)
{
    // Stands in for the comparison of bytes and does not finish before release() is called, so the
    // state in the middle of a rename can be examined at leisure.
    HeldByteComparison comparison;
    DocumentStore::Collaborators with = collaborators();
    with.compareBytes = comparison.compare();
    // A store takes its collaborators when it is constructed, so it is made anew, before a
    // document is added or the window is asked for.
    m_store = std::make_unique<DocumentStore>(m_settings, m_service, std::move(with));
    addReady(QStringLiteral("a.pdf"));
    addReady(QStringLiteral("b.pdf"));
    // One touched file is enough to hold up the rename of both documents. Its bytes stay the same,
    // so the comparison succeeds in the end and the rename goes through.
    ASSERT_TRUE(touchKeepingTheBytes(m_store->items().at(0).fileURL));
    ContentView &view = window();
    MainWindowActions *commands = view.windowActions();
    RenameAllProgressButton *button = view.toolbar()->renameAllButton();
    // Taken before the rename begins; the picture of the busy button is compared with it pixel by
    // pixel further down.
    const QImage idle = button->grab().toImage();
    // The cursor the window hands to the windowing system with the pointer over the widget.
    const auto cursorOver = [&](QWidget *widget) {
        QTest::mouseMove(widget, widget->rect().center());
        return view.windowHandle()->cursor().shape();
    };
    // The pointer is over the viewport, the child that fills the inside of an item view, so the
    // cursor is asked for there. The hidden one of the two views is passed over.
    QWidget *list = nullptr;
    for (QAbstractItemView *shown : view.findChildren<QAbstractItemView *>())
        if (shown->isVisible())
            list = shown->viewport();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(cursorOver(list), Qt::ArrowCursor);
    EXPECT_EQ(cursorOver(button), Qt::PointingHandCursor);
    // A missing entry is reported with a non-fatal failure, because a fatal assertion cannot be
    // used in a function that returns a value.
    const auto renameFileEnabled = [&](FileContextMenu &menu) {
        for (const QAction *action : menu.actions())
            if (action->text() == QStringLiteral("Rename File"))
                return action->isEnabled();
        ADD_FAILURE() << "no Rename File";
        return false;
    };
    // This menu is created before the rename and the next one during it. The first must react to
    // the change while open, the second must start with the right state.
    FileContextMenu openBefore(m_store.get(), m_settings, m_store->items().at(1), {});
    EXPECT_TRUE(renameFileEnabled(openBefore));

    commands->renameAllAction()->trigger();
    ASSERT_TRUE(m_store->isRenaming());
    // The store counts as renaming as soon as the command is triggered, but the comparison may
    // begin a little later, so its start is waited for.
    ASSERT_TRUE(waitFor([&] { return comparison.started() == 1; }));
    EXPECT_FALSE(commands->renameAllAction()->isEnabled());
    EXPECT_TRUE(commands->isRenaming());
    FileContextMenu openedMeanwhile(m_store.get(), m_settings, m_store->items().at(1), {});
    EXPECT_FALSE(renameFileEnabled(openedMeanwhile));
    EXPECT_FALSE(renameFileEnabled(openBefore)) << "a menu that was open follows";
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(button->isBusy());
    // Neither document counts as renamed while the comparison is held, so the title still speaks
    // of two.
    EXPECT_EQ(button->text(), QStringLiteral("Rename 2 Files"));
    EXPECT_TRUE(button->showsProgressFill());
    EXPECT_EQ(button->accessibleDescription(), QStringLiteral("Renaming files"));
    EXPECT_EQ(cursorOver(list), Qt::BusyCursor);
    EXPECT_EQ(cursorOver(button), Qt::BusyCursor) << "also over the disabled button";
    const QImage busy = button->grab().toImage();
    ASSERT_EQ(busy.size(), idle.size());
    // The symbol's rectangle is in logical units, the grabbed image in device pixels. At a ratio
    // of 2, a symbol at x 10 and 16 wide is found at x 20 and 32 wide.
    const QRect symbol(button->symbolRect().topLeft() * busy.devicePixelRatio(),
                       button->symbolRect().size() * busy.devicePixelRatio());
    EXPECT_NE(busy.copy(symbol), idle.copy(symbol)) << "an arc, not the symbol";
    // A point halfway between the button's left edge and the symbol, at mid-height: with the
    // symbol at 20 this is x 10. It lies in the fill and clear of both symbol and title.
    const QPoint inFill(symbol.left() / 2, busy.height() / 2);
    EXPECT_EQ(busy.pixel(inFill), idle.pixel(inFill)) << "the fill at full strength, not faded";
    // The colour must come from the active or inactive group of the palette, although the button
    // is disabled; the disabled group would make the fill look faded.
    EXPECT_EQ(busy.pixel(inFill), button->palette()
                                      .color(button->isActiveWindow() ? QPalette::Active : QPalette::Inactive,
                                             QPalette::Highlight)
                                      .rgb());

    // Lets the comparison finish. The rest of the rename runs through the event loop, so its end
    // is waited for.
    comparison.release();
    ASSERT_TRUE(waitFor([&] { return !m_store->isRenaming(); }));
    EXPECT_TRUE(m_store->items().at(0).state.is(State::Kind::renamed));
    EXPECT_TRUE(m_store->items().at(1).state.is(State::Kind::renamed));
    EXPECT_FALSE(commands->isRenaming());
    EXPECT_FALSE(button->isBusy());
    EXPECT_EQ(button->text(), QStringLiteral("Rename 0 Files"));
    EXPECT_FALSE(commands->renameAllAction()->isEnabled()) << "nothing is left to rename";
    EXPECT_TRUE(button->accessibleDescription().isEmpty());
    EXPECT_EQ(cursorOver(list), Qt::ArrowCursor);
    // The pointing hand does not come back, because with both documents renamed there is nothing
    // left for the button to do.
    EXPECT_EQ(cursorOver(button), Qt::ArrowCursor);
}

TEST_F(MainWindowActionsTest, EveryShortcutOfTheWindowBelongsToOneCommand)
{
    ContentView &view = window();
    // Qt fires neither of two actions that answer to the same key in the same place, so each key
    // must lead to one action. The sets hold pointers, so an action added to several widgets
    // counts once.
    QHash<QKeySequence, QSet<QAction *>> owners;
    QList<QWidget *> widgets = view.findChildren<QWidget *>();
    // The search covers the descendants only, so the window's own actions have to be added by
    // hand.
    widgets.append(&view);
    for (QWidget *widget : std::as_const(widgets))
        for (QAction *action : widget->actions())
            for (const QKeySequence &shortcut : action->shortcuts())
                owners[shortcut].insert(action);
    const QList<QKeySequence> expected = {
        QKeySequence(QStringLiteral("Ctrl+O")),    QKeySequence(QStringLiteral("Ctrl+Shift+E")),
        QKeySequence(QStringLiteral("Ctrl+R")),    QKeySequence(QKeySequence::Delete),
        QKeySequence(QStringLiteral("Backspace")), QKeySequence(QStringLiteral("Escape"))};
    for (const QKeySequence &shortcut : expected) {
        SCOPED_TRACE(qPrintable(shortcut.toString()));
        // A key that nobody owns gives an empty set, so this check fails for a missing shortcut as
        // well as for a doubled one.
        EXPECT_EQ(owners.value(shortcut).size(), 1);
    }
    // Goes over all the shortcuts found, including those not in the list of expected ones.
    for (auto it = owners.cbegin(); it != owners.cend(); ++it)
        EXPECT_EQ(it.value().size(), 1) << qPrintable(it.key().toString()) << " is ambiguous";
}

TEST_F(MainWindowActionsTest, DeleteAndBackspaceRemoveTheSelectedDocumentButNotInATextField)
{
    addReady(QStringLiteral("a.pdf"));
    addReady(QStringLiteral("b.pdf"));
    addReady(QStringLiteral("c.pdf"));
    ContentView &shown = activeWindow();
    shown.setInspectorPresented(true);
    DocumentTableView *table = shown.fileListView()->tableView();
    table->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitFor([&] { return table->hasFocus(); }));

    // After a removal another document has to become the selected one, or the second key would
    // find nothing to delete: three documents, then two, then one.
    QTest::keyClick(table, Qt::Key_Delete);
    EXPECT_EQ(m_store->items().size(), 2) << "one document per press";
    QTest::keyClick(table, Qt::Key_Backspace);
    EXPECT_EQ(m_store->items().size(), 1);

    InspectorFieldEdit *vendor = shown.inspector()->fieldEdit(RenameFieldKey::merchant());
    ASSERT_NE(vendor, nullptr);
    ASSERT_TRUE(waitFor([&] { return vendor->isVisible(); }));
    vendor->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitFor([&] { return vendor->hasFocus(); }));
    // Puts the cursor behind the last letter without selecting anything, so Backspace takes one
    // character and Shop becomes Sho. Backspace is a window shortcut too, so the field has to
    // claim the key before the shortcut does.
    vendor->end(false);
    QTest::keyClick(vendor, Qt::Key_Backspace);
    EXPECT_EQ(m_store->items().size(), 1) << "the field keeps Backspace";
    EXPECT_EQ(vendor->text(), QStringLiteral("Sho"));

    m_store->clearList();
    EXPECT_FALSE(shown.windowActions()->deleteAction()->isEnabled()) << "nothing to delete";
}

TEST_F(MainWindowActionsTest, SpaceInTheTableTogglesQuickLookAndEscapeClosesItInTableModeOnly)
{
    addReady(QStringLiteral("a.pdf"));
    addReady(QStringLiteral("b.pdf"));
    ContentView &shown = activeWindow();
    RecordingQuickLook quickLook;
    // The window gets a pointer to a local object, which is why the presenter is set back to null
    // at the end, before that object is destroyed.
    shown.setQuickLookPresenter(&quickLook);
    DocumentTableView *table = shown.fileListView()->tableView();
    table->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitFor([&] { return table->hasFocus(); }));
    const QString selected = m_store->selectedItem()->fileURL;
    // Counts only the openings reported with the Space key as their source, so an opening by
    // another route does not alter the number.
    const auto spaceKeyOpenings = [&] {
        const auto opened = m_analytics->eventsNamed(QStringLiteral("quicklook_opened"));
        return std::count_if(opened.cbegin(), opened.cend(), [](const auto &event) {
            return event.properties.value(QStringLiteral("source")).toString() == QStringLiteral("space_key");
        });
    };

    // The first Space opens the panel and brings the count to 1; the second closes it and the
    // count stays there.
    QTest::keyClick(table, Qt::Key_Space);
    EXPECT_TRUE(quickLook.visible);
    EXPECT_EQ(quickLook.shown, QStringList{selected});
    EXPECT_EQ(spaceKeyOpenings(), 1);
    QTest::keyClick(table, Qt::Key_Space);
    EXPECT_FALSE(quickLook.visible) << "a second Space closes it";
    EXPECT_EQ(spaceKeyOpenings(), 1) << "closing sends nothing";

    QTest::keyClick(table, Qt::Key_Space);
    ASSERT_TRUE(quickLook.visible);
    QTest::keyClick(table, Qt::Key_Escape);
    EXPECT_FALSE(quickLook.visible);

    shown.setViewMode(FileListViewMode::list);
    // Opened by a direct call, as this part is about Escape alone. The key then goes to the
    // content shown in list mode, where it must not reach the command that closes the panel.
    shown.openQuickLook(m_store->items().at(0));
    ASSERT_TRUE(quickLook.visible);
    QTest::keyClick(shown.fileListView()->currentContent(), Qt::Key_Escape);
    EXPECT_TRUE(quickLook.visible) << "in list mode the panel stays open";
    shown.setQuickLookPresenter(nullptr);
}

} // namespace
} // namespace DossioTest
