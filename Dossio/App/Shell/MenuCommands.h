#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class MainWindowActions;
class OnboardingFlag;
class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;
class UpdaterViewModel;

// The application's menu bar, installed on the main window:
//   File: "Add PDFs or Images..." Ctrl+O, "Rename All" Ctrl+R, "Export CSV..." Ctrl+Shift+E, Quit Ctrl+Q
//   Edit: "Settings..." Ctrl+,
//   View: empty and hidden until the main window adds its own items (viewMenu())
//   Help: "Watch Getting Started Video...", "Reset Onboarding", About Dossio, "Check for Updates..."
// The first three are the main window's own commands (MainWindowActions), shared with its toolbar
// and shortcuts, which follow the document store themselves. Every item but the video, updates,
// About and Quit is disabled until onboarding is complete: the menus hold the window's commands
// back (MainWindowActions::setAvailable) while the flag is false. Enabled states follow the
// onboarding flag and the updater live. The main window is hidden during onboarding, so the
// onboarding window gets a menu bar of its own with those four (makeOnboardingMenuBar): the same
// actions, in a second set of menus.
// Wiring: construct after the main window, with its commands (ContentView::windowActions), the
// application's flag and updater (may be null), and the three window actions
// (ShellWindows::openSettingsWindow, ShellWindows::openGettingStartedVideoWindow,
// OnboardingGate::resetOnboarding). The commands outlive the menus.
class MenuCommands final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MenuCommands)

public:
    struct Actions
    {
        std::function<void()> openSettings;
        std::function<void()> openGettingStartedVideo;
        std::function<void()> resetOnboarding;
        // QCoreApplication::quit when empty; unused when quitAction is given.
        std::function<void()> quit;
        // The application's own quit command (Ctrl+Q), shown as File > Quit so the process has one
        // Ctrl+Q; without it the menu makes its own.
        QAction *quitAction = nullptr;
    };

    MenuCommands(QMainWindow &window, MainWindowActions &commands, OnboardingFlag &flag,
                 UpdaterViewModel *updater, Actions actions, bool hasGettingStartedVideo);

    QMenu *viewMenu() const { return m_viewMenu; }
    // A new menu bar (the caller takes it) holding the items that work during onboarding:
    //   File: Quit
    //   Help: "Watch Getting Started Video...", About Dossio, "Check for Updates..."
    QMenuBar *makeOnboardingMenuBar() const;

    QAction *addFilesAction() const;
    QAction *renameAllAction() const;
    QAction *exportCSVAction() const;
    QAction *quitAction() const { return m_quit; }
    QAction *settingsAction() const { return m_settings; }
    QAction *videoAction() const { return m_video; }
    QAction *resetOnboardingAction() const { return m_resetOnboarding; }
    QAction *aboutAction() const { return m_about; }
    QAction *checkForUpdatesAction() const { return m_checkForUpdates; }

private:
    void updateEnabledStates();
    void showAbout();

    QPointer<QMainWindow> m_window;
    MainWindowActions &m_commands;
    OnboardingFlag &m_flag;
    QPointer<UpdaterViewModel> m_updater;
    Actions m_actions;
    bool m_hasVideo;
    QMenu *m_viewMenu = nullptr;
    QAction *m_quit = nullptr;
    QAction *m_settings = nullptr;
    QAction *m_video = nullptr;
    QAction *m_resetOnboarding = nullptr;
    QAction *m_about = nullptr;
    QAction *m_checkForUpdates = nullptr;
};
