/*
 * Drives the launch gate, the window registry, the model warm-up and the menus with real Qt
 * widgets, and checks what a user would see at launch. OnboardingFlag is the state they share: the
 * gate, the warm-up and the menus are built over it, and the tests flip it and watch them react.
 * The fixtures build on ShellTest, which clears the settings first, so a test starts with
 * onboarding not completed unless it stores otherwise. Windows opened by the gate and warm-ups
 * come through the event loop and are waited for, while menu states are read straight after the
 * change.
 */
#include "ShellTestSupport.h"

#include "ControllableSuggestionService.h"
#include "EventLoopWait.h"
#include "FakeModelSnapshot.h"

#include "App/Onboarding/OnboardingFlag.h"
#include "App/Onboarding/OnboardingGate.h"
#include "App/Onboarding/OnboardingState.h"
#include "App/Onboarding/OnboardingViews.h"
#include "App/Onboarding/OnboardingWindow.h"
#include "App/Shell/LaunchModelWarmUp.h"
#include "App/Shell/MenuCommands.h"
#include "App/Shell/ShellWindows.h"
#include "App/Shell/UpdaterViewModel.h"

#include "Documents/DocumentStore.h"
#include "MainWindow/Bridges/WindowChromeConfigurator.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainWindowActions.h"
#include "MainWindow/MainWindowToolbar.h"
#include "Models/LocalModelStore.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

using ShellTest = DossioTest::ShellTest;

using Step = OnboardingState::Step;

// Members are destroyed in reverse order, so the gate goes before the state, the flag, the windows
// and the main window it was built over. Keep that order when adding members.
class GateTest : public DossioTest::ShellTest
{
protected:
    void SetUp() override
    {
        // The base clears the stored settings, so it has to run before the flag and the state are
        // built over them.
        ShellTest::SetUp();
        flag = std::make_unique<OnboardingFlag>(settings);
        // Both callbacks answer a fixed false, so the state gets the same answers on every
        // machine.
        state = std::make_unique<OnboardingState>(
            settings, [] { return false; }, [] { return false; });
        windows.setMainWindow(&main);
        // Counting inside the factory tells a second window from the same one raised again, which
        // a look at the screen could not.
        windows.setFactory(OnboardingWindow::identifier, [this] {
            ++onboardingWindowsMade;
            return new OnboardingWindow(*state, onboardingModelStore());
        });
        gate = std::make_unique<OnboardingGate>(windows, *flag, *state);
        // Replaces quitting with a counter, so a test can see that a quit was asked for and go on
        // running.
        gate->setQuitFunction([this] { ++quits; });
    }

    void TearDown() override
    {
        // The window was built over *state and has no parent to free it. It is deleted here, while
        // the state and the analytics session still exist.
        if (QWidget *onboarding = windows.window(OnboardingWindow::identifier))
            delete onboarding;
        ShellTest::TearDown();
    }

    // Looks the window up afresh on each call and gives null while none is open, so the tests can
    // poll it in a wait.
    QWidget *onboardingWindow() const { return windows.window(OnboardingWindow::identifier); }

    QMainWindow main;
    ShellWindows windows;
    std::unique_ptr<OnboardingFlag> flag;
    std::unique_ptr<OnboardingState> state;
    std::unique_ptr<OnboardingGate> gate;
    int onboardingWindowsMade = 0;
    int quits = 0;
};

TEST_F(GateTest, FirstLaunchHidesMainAndOpensOnboardingOnce)
{
    // Shown first, so that the later check for a hidden window proves the gate hid it.
    main.show();
    gate->start();
    // The window does not have to be there when start() returns. This is an assertion because the
    // lines below dereference the window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return onboardingWindow() != nullptr; }, DossioTest::resultWaitMs()));
    EXPECT_FALSE(main.isVisible());
    EXPECT_TRUE(onboardingWindow()->isVisible());
    EXPECT_EQ(onboardingWindow()->windowTitle(), QStringLiteral("Dossio Onboarding"));
    EXPECT_EQ(onboardingWindow()->minimumSize(), QSize(920, 720));
    EXPECT_EQ(analytics->eventsNamed(QStringLiteral("onboarding_started")).size(), 1);
    // Its chrome: dragged by the background, with its title and close button (closing quits).
    WindowChromeConfigurator *chrome = qobject_cast<OnboardingWindow *>(onboardingWindow())->chrome();
    EXPECT_EQ(chrome->style(), WindowChromeConfigurator::Style::onboarding);
    // The chrome may be applied after the window appears, so the title and flags are checked again
    // once it has taken effect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chrome->dragsByBackground(); }, DossioTest::resultWaitMs()));
    EXPECT_EQ(onboardingWindow()->windowTitle(), QStringLiteral("Dossio Onboarding"));
    // In Qt this hint turns off the default title bar hints, so its absence keeps the title and
    // the close button.
    EXPECT_FALSE(onboardingWindow()->windowFlags().testFlag(Qt::CustomizeWindowHint));

    // Repeated passes while hidden neither show the main window nor open onboarding again.
    gate->start();
    // Lets queued work run before the negative checks; without it, a second window still on its
    // way would go unnoticed.
    ASSERT_TRUE(DossioTest::waitForQueuedWork());
    EXPECT_FALSE(main.isVisible());
    EXPECT_EQ(onboardingWindowsMade, 1);
    EXPECT_EQ(gate->appliedVisibility(), false);
    EXPECT_TRUE(gate->didRequestOnboarding());
}

TEST_F(GateTest, CompletingClosesOnboardingAndFrontsMainWithoutQuitting)
{
    gate->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return onboardingWindow() != nullptr; }, DossioTest::resultWaitMs()));
    // QPointer turns null when its widget is destroyed, so the wait below proves the window was
    // deleted and not merely hidden.
    QPointer<QWidget> onboarding = onboardingWindow();
    // A fresh state needs two advances: the second one completes onboarding, and the flag follows
    // without a wait.
    state->advance();
    state->advance();
    ASSERT_TRUE(state->didComplete());
    EXPECT_TRUE(flag->isCompleted());
    // Read through a separate QSettings to show that the completion was stored under this key,
    // where the next launch looks for it.
    EXPECT_TRUE(QSettings().value(QStringLiteral("hasCompletedOnboarding")).toBool());
    ASSERT_TRUE(QTest::qWaitFor([&] { return onboarding.isNull(); }, DossioTest::resultWaitMs()));
    EXPECT_TRUE(main.isVisible());
    // Closing by completion must not count as the user closing the window, which does quit, as
    // ClosingOnboardingQuits checks.
    EXPECT_EQ(quits, 0);
}

TEST_F(GateTest, ResetReopensOnboardingAtTheRecap)
{
    // Set before start(), so the gate takes the path of a later launch and shows the main window
    // without onboarding.
    flag->setCompleted(true);
    gate->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.isVisible(); }, DossioTest::resultWaitMs()));
    EXPECT_EQ(onboardingWindow(), nullptr);
    // Moves the three values away from what a reset gives, so that each check after
    // resetOnboarding() could fail.
    state->setCurrentStep(Step::download);
    state->setDidComplete(true);
    state->setSkippedModelDownload(true);
    gate->resetOnboarding();
    EXPECT_EQ(state->currentStep(), Step::recap);
    EXPECT_FALSE(state->didComplete());
    EXPECT_FALSE(state->skippedModelDownload());
    EXPECT_FALSE(QSettings().value(QStringLiteral("hasCompletedOnboarding")).toBool());
    EXPECT_EQ(analytics->eventsNamed(QStringLiteral("onboarding_reset")).size(), 1);
    // The state, the stored flag and the event are settled when resetOnboarding() returns, but the
    // swap of windows needs the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return onboardingWindow() != nullptr; }, DossioTest::resultWaitMs()));
    EXPECT_FALSE(main.isVisible());
    auto *window = qobject_cast<OnboardingWindow *>(onboardingWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->container()->currentPage(), static_cast<QWidget *>(window->container()->recapStep()));
}

TEST_F(GateTest, ClosingOnboardingQuits)
{
    gate->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return onboardingWindow() != nullptr; }, DossioTest::resultWaitMs()));
    onboardingWindow()->close();
    // Checked without a wait: the quit is asked for while close() is running.
    EXPECT_EQ(quits, 1);
}

TEST_F(GateTest, OpeningAnOpenWindowRaisesIt)
{
    // The gate is not started here; the registry is used directly. The second call must find the
    // open window and leave the factory alone.
    QWidget *first = windows.openWindow(OnboardingWindow::identifier);
    QWidget *second = windows.openWindow(OnboardingWindow::identifier);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->objectName(), QStringLiteral("onboarding"));
    EXPECT_EQ(onboardingWindowsMade, 1);
    // An identifier without a factory gives null instead of failing.
    EXPECT_EQ(windows.openWindow(QStringLiteral("unknown")), nullptr);
    // The fixture gives its main window no name, so this one comes from the shell objects it was
    // handed to.
    EXPECT_EQ(main.objectName(), QStringLiteral("main"));
}

TEST_F(GateTest, ANewWindowOpensCentredOverTheMainWindowOrTheActiveOne)
{
    // Positions are taken relative to the available area, so the test also holds where a panel or
    // a second screen moves its origin.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    windows.setFactory(
        QStringLiteral("settings"),
        [] {
            auto *window = new QWidget(nullptr, Qt::Window);
            window->setAttribute(Qt::WA_DeleteOnClose);
            window->resize(300, 200);
            return window;
        });
    // Adds the horizontal and vertical distance between the two frames' centres. The limit of 4
    // used below leaves room for integer rounding and for differences in window frames.
    const auto offsetFrom = [](const QWidget *window, const QWidget *over) {
        return (window->frameGeometry().center() - over->frameGeometry().center()).manhattanLength();
    };

    // With the screen at (0, 0) and no frames, this window spans x 40 to 539 and y 30 to 429, so
    // its centre is (289, 229). A 300 by 200 window centred on it starts at (140, 130), well
    // inside the screen.
    main.setGeometry(QRect(screen.topLeft() + QPoint(40, 30), QSize(500, 400)));
    main.show();
    ASSERT_TRUE(DossioTest::waitUntil([&] { return main.isVisible(); }));
    QWidget *settingsWindow = windows.openWindow(QStringLiteral("settings"));
    ASSERT_NE(settingsWindow, nullptr);
    EXPECT_LE(offsetFrom(settingsWindow, &main), 4) << "over the main window";
    EXPECT_TRUE(screen.contains(settingsWindow->frameGeometry()));
    // While the old window exists, opening "settings" again would raise it and place nothing, so
    // it has to go first.
    delete settingsWindow;

    // During onboarding the main window is hidden: over the window the request came from.
    main.hide();
    QWidget other;
    // On the same screen this centre is (399, 299), which is 110 + 70 = 180 away from the main
    // window's. A window still centred over the hidden main window would therefore fail the limit
    // of 4.
    other.setGeometry(QRect(screen.topLeft() + QPoint(200, 150), QSize(400, 300)));
    other.show();
    QApplication::setActiveWindow(&other);
    // The active window is looked up when the request is made, so the activation must have arrived
    // by then.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, DossioTest::resultWaitMs()));
    settingsWindow = windows.openWindow(QStringLiteral("settings"));
    EXPECT_LE(offsetFrom(settingsWindow, &other), 4) << "over the active window";
    delete settingsWindow;
}

// The warm-up rule, with a 50 ms wait instead of 2 s.
struct WarmUpCase
{
    // Becomes the end of the test's name, so it must be unique and made of letters, digits and
    // underscores, as GoogleTest requires.
    const char *name;
    bool completedAtLaunch;
    // What the busy callback answers when the wait ends; true means the warm-up is skipped.
    bool processingWhenDue;
    bool completeLater;
    // Turns the flag off and on again within the wait. The expected count of 0 shows that
    // completing again does not revive the warm-up that was called off.
    bool resetWhileWaiting;
    int warmCount;
};

class WarmUpTest : public DossioTest::ShellTest, public ::testing::WithParamInterface<WarmUpCase>
{
};

// Follows one table row through launch, wait and a repeated attempt. For IncompleteThenCompleted,
// start() schedules nothing, the later completion starts the 50 ms wait and one warm-up runs. For
// FilesBeingProcessed the wait does start, but the callback answers true at its end and the count
// stays 0.
TEST_P(WarmUpTest, WarmsAtMostOncePerProcess)
{
    const WarmUpCase &c = GetParam();
    // Stored before the flag is built, so the flag finds it as a real launch would.
    QSettings().setValue(QStringLiteral("hasCompletedOnboarding"), c.completedAtLaunch);
    OnboardingFlag flag(settings);
    int warms = 0;
    bool processing = c.processingWhenDue;
    LaunchModelWarmUp warmUp(
        flag, [&] { return processing; }, [&] { ++warms; });
    // Set before start(), which may begin the wait at once.
    warmUp.setDelay(50);
    warmUp.start();
    EXPECT_EQ(warmUp.didScheduleLaunchModelWarm(), c.completedAtLaunch);
    if (c.completeLater)
        flag.setCompleted(true);
    if (c.resetWhileWaiting) {
        flag.setCompleted(false);
        flag.setCompleted(true);
    }
    // Passes immediately when no wait was started, as in NeverCompleted.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !warmUp.isWaiting(); }, DossioTest::resultWaitMs()));
    // Once a run was scheduled, a later completion or another start never waits again.
    if (warmUp.didScheduleLaunchModelWarm()) {
        flag.setCompleted(false);
        flag.setCompleted(true);
        warmUp.start();
        EXPECT_FALSE(warmUp.isWaiting());
    }
    // Counted after the extra toggling and the second start(), so a repeat they set off at once
    // would show here.
    EXPECT_EQ(warms, c.warmCount);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WarmUpTest,
    ::testing::Values(WarmUpCase{"CompletedAtLaunch", true, false, false, false, 1},
                      WarmUpCase{"FilesBeingProcessed", true, true, false, false, 0},
                      WarmUpCase{"IncompleteThenCompleted", false, false, true, false, 1},
                      WarmUpCase{"ResetWhileWaiting", true, false, false, true, 0},
                      WarmUpCase{"NeverCompleted", false, false, false, false, 0}),
    [](const ::testing::TestParamInfo<WarmUpCase> &info) { return std::string(info.param.name); });

// Repeats the rule with a real DocumentStore and LocalModelStore in place of plain callbacks, once
// with a file added during the wait and once without.
TEST_F(ShellTest, WarmUpSkipsWhenFilesWereAddedAndWarmsTheAppStoreOtherwise)
{
    QSettings().setValue(QStringLiteral("hasCompletedOnboarding"), true);
    QSettings().setValue(QStringLiteral("localModelProvider"), QStringLiteral("mlxLocal"));
    // This service holds its suggestions back until released, so an added file is still in work
    // when the wait ends.
    auto service = std::make_shared<DossioTest::ControllableSuggestionService>();
    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("a.pdf"));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    file.close();
    // Each round builds its own stores, flag and warm-up, so having scheduled a run in the first
    // does not block the second.
    for (const bool addFiles : {true, false}) {
        DocumentStore store(settings, service);
        int warmUps = 0;
        // The store gets no downloader and a task runner that only counts. The future it returns
        // is already finished and holds no failure, so the warm-up succeeds without loading a
        // model.
        LocalModelStore models(
            settings, {}, [&](const LocalModelCatalogEntry &, MLXLocalModelRuntime::ModelProgressHandler) {
                ++warmUps;
                return QtFuture::makeReadyFuture(std::optional<ModelRuntimeFailure>());
            });
        OnboardingFlag flag(settings);
        LaunchModelWarmUp warmUp(flag, store, models);
        warmUp.setDelay(50);
        warmUp.start();
        if (addFiles)
            store.addFiles({pdf});
        // Installed by the time the wait ends, so a warm-up that runs loads it.
        DossioTest::FakeModelSnapshot::write(medium(), DossioTest::FakeModelSnapshot::completeFiles());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !warmUp.isWaiting(); }, DossioTest::resultWaitMs()));
        // Gives a warm-up queued at the end of the wait the chance to run before it is counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(warmUps, addFiles ? 0 : 1) << (addFiles ? "files added" : "idle");
        // The held suggestions are let go and processing is cancelled while the store still
        // exists. Removing the snapshot then lets the next round begin without an installed model.
        service->releaseAll();
        store.cancelProcessing();
        DossioTest::FakeModelSnapshot::remove(medium());
    }
}

// Menu enabled states over the flag, the list and the updater.
class MenuTest : public DossioTest::ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        service = std::make_shared<DossioTest::ControllableSuggestionService>();
        store = std::make_unique<DocumentStore>(settings, service);
        flag = std::make_unique<OnboardingFlag>(settings);
    }
    void TearDown() override
    {
        // Pending suggestions are released before the store goes, and the store goes before the
        // base ends the analytics session.
        service->releaseAll();
        store.reset();
        ShellTest::TearDown();
    }

    // Shared with the store, so a test can decide when a suggestion arrives.
    std::shared_ptr<DossioTest::ControllableSuggestionService> service;
    std::unique_ptr<DocumentStore> store;
    std::unique_ptr<OnboardingFlag> flag;
};

TEST_F(MenuTest, EnabledStatesFollowTheFlagTheListAndTheUpdater)
{
    QMainWindow window;
    int settingsOpened = 0;
    int resets = 0;
    // Without a key and a feed address the updater cannot check, so its menu entry stays disabled
    // in every expectation below.
    UpdaterViewModel updater(std::nullopt, std::nullopt, QStringLiteral("1"));
    MainWindowActions commands(store.get());
    MenuCommands menus(window, commands, *flag, &updater,
                       {[&] { ++settingsOpened; }, [] {}, [&] { ++resets; }, [] {}}, true);
    // Reads the states in a fixed order: add, rename all, export, settings, video, reset, updates.
    // The lists below are compared column by column.
    const auto enabled = [&] {
        return QList<bool>{
            menus.addFilesAction()->isEnabled(),       menus.renameAllAction()->isEnabled(),
            menus.exportCSVAction()->isEnabled(),      menus.settingsAction()->isEnabled(),
            menus.videoAction()->isEnabled(),          menus.resetOnboardingAction()->isEnabled(),
            menus.checkForUpdatesAction()->isEnabled()};
    };
    // Before onboarding is completed, only the video entry, the fifth, can be used.
    EXPECT_EQ(enabled(), (QList<bool>{false, false, false, false, true, false, false}));
    EXPECT_EQ(menus.addFilesAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(menus.renameAllAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
    EXPECT_EQ(menus.exportCSVAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+E")));
    EXPECT_EQ(menus.settingsAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_EQ(menus.quitAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    // The menu's own action decides whether it shows in the menu bar, so that is what is checked.
    EXPECT_FALSE(menus.viewMenu()->menuAction()->isVisible());

    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("invoice.pdf"));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    file.close();
    // Added while onboarding is unfinished, to separate the two conditions for exporting: a filled
    // list and a completed flag.
    store->addFiles({pdf});
    EXPECT_FALSE(menus.exportCSVAction()->isEnabled()) << "disabled during onboarding even with documents";

    flag->setCompleted(true);
    // Export is on because the list holds a document. Rename All is still off because the service
    // has not released that document's suggestion.
    EXPECT_EQ(enabled(), (QList<bool>{true, false, true, true, true, true, false}));
    RenameSuggestion suggestion;
    suggestion.fields.merchant = QStringLiteral("ACME");
    service->release(pdf, suggestion);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->canRenameAll(); }, DossioTest::resultWaitMs()));
    EXPECT_TRUE(menus.renameAllAction()->isEnabled());
    store->clearList();
    // An empty list switches off both renaming and exporting, while adding files stays possible.
    EXPECT_EQ(enabled(), (QList<bool>{true, false, false, true, true, true, false}));

    menus.settingsAction()->trigger();
    menus.resetOnboardingAction()->trigger();
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(resets, 1);

    QMainWindow second;
    // Built without an updater and with video turned off: both entries exist but are disabled,
    // though the flag is completed.
    MenuCommands noVideo(second, commands, *flag, nullptr, {}, false);
    EXPECT_FALSE(noVideo.videoAction()->isEnabled());
    EXPECT_FALSE(noVideo.checkForUpdatesAction()->isEnabled());
}

TEST_F(MenuTest, TheFileMenuShowsTheMainWindowsOwnCommandsUnderTheMenusTitles)
{
    ContentView view(store.get(), settings, nullptr);
    MainWindowActions &commands = *view.windowActions();
    MenuCommands menus(view, commands, *flag, nullptr, {}, false);
    QMenu *file = view.menuBar()->actions().at(0)->menu();
    ASSERT_NE(file, nullptr);
    const QList<QAction *> items = file->actions();
    ASSERT_GE(items.size(), 3);
    // Compares pointers: sharing the action objects gives menu and toolbar one enabled state and
    // one shortcut.
    EXPECT_EQ(items.mid(0, 3), (QList<QAction *>{view.toolbar()->addFilesAction(), commands.renameAllAction(),
                                                 view.toolbar()->exportCSVAction()}))
        << "the toolbar's actions, not copies";
    EXPECT_EQ(items[0]->text(), QStringLiteral("Add PDFs or Images..."));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Rename All"));
    EXPECT_EQ(items[2]->text(), QStringLiteral("Export CSV..."));

    // Every shortcut of the window, menus included, belongs to one action.
    QHash<QKeySequence, QSet<QAction *>> owners;
    // findChildren leaves out the view itself, so it is appended. Owners are kept in a set because
    // one action may sit in both a menu and the toolbar and must count once. Two different actions
    // on one shortcut make it ambiguous in Qt, and then neither is triggered.
    QList<QWidget *> widgets = view.findChildren<QWidget *>();
    widgets.append(&view);
    for (QWidget *widget : std::as_const(widgets))
        for (QAction *action : widget->actions())
            for (const QKeySequence &shortcut : action->shortcuts())
                owners[shortcut].insert(action);
    for (auto it = owners.cbegin(); it != owners.cend(); ++it)
        EXPECT_EQ(it.value().size(), 1) << qPrintable(it.key().toString()) << " is ambiguous";
    // Keeps the loop above from passing merely because no shortcuts were found.
    EXPECT_TRUE(owners.contains(QKeySequence(QStringLiteral("Ctrl+O"))));

    // During onboarding the window is hidden and its commands are held back, the toolbar's too.
    EXPECT_FALSE(view.toolbar()->widgetForAction(commands.addFilesAction())->isEnabled());
    flag->setCompleted(true);
    EXPECT_TRUE(view.toolbar()->widgetForAction(commands.addFilesAction())->isEnabled());

    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("invoice.pdf"));
    QFile document(pdf);
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.write("%PDF-1.4\n");
    document.close();
    // Exporting needs a document in the list; with the action disabled, the key press below would
    // do nothing.
    store->addFiles({pdf});
    view.show();
    QApplication::setActiveWindow(&view);
    // Qt matches window shortcuts against the active window, so the key is sent once activation
    // has arrived.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, DossioTest::resultWaitMs()));
    QSignalSpy exports(commands.exportCSVAction(), &QAction::triggered);
    QTest::keyClick(&view, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(exports.count(), 1) << "the menu's shortcut is the toolbar command's";
}

TEST_F(MenuTest, SettingsAndVideoCommandsSendTheirEventsEveryTime)
{
    ShellWindows windows;
    int made = 0;
    windows.setFactory(QStringLiteral("settings"), [&] {
        ++made;
        auto *window = new QWidget(nullptr, Qt::Window);
        window->setAttribute(Qt::WA_DeleteOnClose);
        return window;
    });
    // The second call raises the window made by the first, yet it is reported again: one window,
    // two events.
    windows.openSettingsWindow();
    windows.openSettingsWindow();
    // No factory is registered here for the video window, and its event is recorded all the same.
    windows.openGettingStartedVideoWindow();
    EXPECT_EQ(made, 1);
    const auto opened = analytics->eventsNamed(QStringLiteral("settings_opened"));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.first().properties.value(QStringLiteral("source")).toString(),
              QStringLiteral("app_menu"));
    EXPECT_EQ(analytics->eventsNamed(QStringLiteral("getting_started_video_opened")).size(), 1);
    // The window is not closed in this test, so WA_DeleteOnClose does not free it.
    delete windows.window(QStringLiteral("settings"));
}

} // namespace
