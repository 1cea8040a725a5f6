/*
 * Fills the main window's menu bar and keeps its commands enabled or disabled in step with
 * onboarding and the updater. Menu entries call the handlers passed in, and an entry whose handler
 * is empty does nothing, except Quit, which then ends the application itself. One method
 * recomputes the enabled states, first at the end of construction and then on each change signal.
 * The onboarding menu bar reuses the same action objects, so their state and behavior are shared
 * between both bars.
 */
#include "App/Shell/MenuCommands.h"

#include "App/Onboarding/OnboardingFlag.h"
#include "App/Shell/AboutDialog.h"
#include "App/Shell/UpdaterViewModel.h"

#include "MainWindow/MainWindowActions.h"

#include <QActionEvent>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

namespace {

// Shows the View menu only while it holds something.
class HideWhenEmpty final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionRemoved) {
            auto *menu = static_cast<QMenu *>(watched);
            const qsizetype count = menu->actions().size() + (event->type() == QEvent::ActionAdded ? 0 : -1);
            menu->menuAction()->setVisible(count > 0);
        }
        // Returning false passes the event on to the menu, which still has to take in the change
        // to its actions.
        return false;
    }
};

} // namespace

// The window becomes the QObject parent, so this object is destroyed with it. The flag and the
// commands are held by reference and must outlive it.
MenuCommands::MenuCommands(QMainWindow &window, MainWindowActions &commands, OnboardingFlag &flag,
                           UpdaterViewModel *updater, Actions actions, bool hasGettingStartedVideo)
    : QObject(&window)
    , m_window(&window)
    , m_commands(commands)
    , m_flag(flag)
    , m_updater(updater)
    , m_actions(std::move(actions))
    , m_hasVideo(hasGettingStartedVideo)
{
    QMenuBar *bar = window.menuBar();

    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->addActions({commands.addFilesAction(), commands.renameAllAction(), commands.exportCSVAction()});
    file->addSeparator();
    // A supplied quit action is used as it is, keeping its own shortcut and role; Ctrl+Q and the
    // quit role are set only on the one created here.
    if (m_actions.quitAction) {
        m_quit = m_actions.quitAction;
        file->addAction(m_quit);
    } else {
        m_quit = file->addAction(QStringLiteral("&Quit"), this, [this] {
            if (m_actions.quit)
                m_actions.quit();
            else
                QCoreApplication::quit();
        });
        m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        m_quit->setMenuRole(QAction::QuitRole);
    }

    QMenu *edit = bar->addMenu(QStringLiteral("&Edit"));
    m_settings = edit->addAction(QStringLiteral("Settings..."), this, [this] {
        // Calling an empty std::function throws, so each handler is tested before the call.
        if (m_actions.openSettings)
            m_actions.openSettings();
    });
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_settings->setMenuRole(QAction::PreferencesRole);

    m_viewMenu = bar->addMenu(QStringLiteral("&View"));
    // The menu starts empty and no action event has arrived yet, so it has to be hidden by hand
    // here. The filter below takes over from the first added action, and being the menu's child it
    // is deleted with it.
    m_viewMenu->menuAction()->setVisible(false);
    m_viewMenu->installEventFilter(new HideWhenEmpty(m_viewMenu));

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    m_video = help->addAction(QStringLiteral("Watch Getting Started Video..."), this, [this] {
        if (m_actions.openGettingStartedVideo)
            m_actions.openGettingStartedVideo();
    });
    help->addSeparator();
    m_resetOnboarding = help->addAction(QStringLiteral("Reset Onboarding"), this, [this] {
        if (m_actions.resetOnboarding)
            m_actions.resetOnboarding();
    });
    help->addSeparator();
    m_about = help->addAction(QStringLiteral("About Dossio"), this, &MenuCommands::showAbout);
    m_about->setMenuRole(QAction::AboutRole);
    m_checkForUpdates = help->addAction(QStringLiteral("Check for Updates..."), this, [this] {
        if (m_updater)
            m_updater->checkForUpdates();
    });

    connect(&m_flag, &OnboardingFlag::changed, this, &MenuCommands::updateEnabledStates);
    if (m_updater)
        connect(m_updater, &UpdaterViewModel::canCheckForUpdatesChanged, this,
                &MenuCommands::updateEnabledStates);
    // Must come after all the actions exist, because the method dereferences them. The signals
    // report only later changes, so the initial state has to be set here.
    updateEnabledStates();
}

// Settings and Reset Onboarding wait for completed onboarding, while the video depends only on
// whether there is one. For example, with onboarding unfinished, a video present and no updater,
// only the video entry among those set here is enabled.
void MenuCommands::updateEnabledStates()
{
    const bool completed = m_flag.isCompleted();
    m_commands.setAvailable(completed);
    m_settings->setEnabled(completed);
    m_video->setEnabled(m_hasVideo);
    m_resetOnboarding->setEnabled(completed);
    m_checkForUpdates->setEnabled(m_updater && m_updater->canCheckForUpdates());
}

QAction *MenuCommands::addFilesAction() const
{
    return m_commands.addFilesAction();
}

QAction *MenuCommands::renameAllAction() const
{
    return m_commands.renameAllAction();
}

QAction *MenuCommands::exportCSVAction() const
{
    return m_commands.exportCSVAction();
}

// The returned bar has no parent, so the caller must take ownership. Adding an action to a menu
// does not transfer the action, so deleting this bar leaves the main window's entries intact.
QMenuBar *MenuCommands::makeOnboardingMenuBar() const
{
    auto *bar = new QMenuBar;
    bar->addMenu(QStringLiteral("&File"))->addAction(m_quit);
    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->addAction(m_video);
    help->addSeparator();
    help->addAction(m_about);
    help->addAction(m_checkForUpdates);
    return bar;
}

void MenuCommands::showAbout()
{
    // Over the window the command came from: during onboarding the main window is hidden.
    QWidget *over = QApplication::activeWindow();
    // With no active window in the application, the main window serves as parent. open() returns
    // at once, and the dialog frees itself on closing, so no pointer is kept.
    auto *box = new AboutDialog(over ? over : m_window.data());
    box->open();
}
