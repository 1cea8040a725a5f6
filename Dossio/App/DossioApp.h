#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class AnalyticsClient;
class ContentView;
class DocumentStore;
class DossioServices;
class LaunchModelWarmUp;
class LocalModelStore;
class MenuCommands;
class OnboardingFlag;
class OnboardingGate;
class OnboardingState;
class QAction;
class QuickLookPreviewPresenter;
class SettingsErrorPresenter;
class QtFileDialogs;
class ShellWindows;
class UpdaterViewModel;

// The application: the long-lived objects of the process and its windows.
//
// Order at construction: the services of the run (DossioServices) first, and their analytics
// session is configured at once, before any store or window exists; then the document store
// (with the real suggestion pipeline and Qt file dialogs), the local model store, the main
// window and its Quick Look presenter (both given the services' preview source), the updater, the
// onboarding flag and state, what tells the settings' failures, and the shell around them: the windows by
// identifier ("main", "onboarding", "settings", "getting-started-video"; opening one that exists raises it),
// the onboarding gate, the menu bars (the main window's, and the onboarding window's with the commands that
// work during onboarding) and the launch warm-up. Closing the main window quits, closing the onboarding
// window quits through the gate, and Ctrl+Q quits from any window. The settings' own failures (what the start
// found, and saves that fail) are told in the window the user is in (SettingsErrorPresenter); the main
// window's box also tells, once, of a document reader that could not be started. Main thread; lives as long
// as the event loop.
class DossioApp final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DossioApp)

public:
    // Builds a window on demand; the application keeps it and raises it on later requests.
    using WindowFactory = std::function<QWidget *()>;

    // Analytics over the JSON client of AnalyticsHttpClient.h.
    DossioApp();
    explicit DossioApp(std::shared_ptr<AnalyticsClient> analyticsClient);
    ~DossioApp() override;

    DossioServices &services() const { return *m_services; }
    DocumentStore &store() const { return *m_store; }
    LocalModelStore &modelStore() const { return *m_modelStore; }
    ContentView &mainWindow() const { return *m_mainWindow; }
    // The one Quick Look presenter, the main window's.
    QuickLookPreviewPresenter &quickLook() const { return *m_quickLook; }
    // The quit command (Ctrl+Q), also the menu bar's File > Quit.
    QAction *quitAction() const { return m_quitAction; }
    ShellWindows &windows() const { return *m_windows; }
    OnboardingFlag &onboardingFlag() const { return *m_onboardingFlag; }
    OnboardingState &onboardingState() const { return *m_onboardingState; }
    OnboardingGate &onboardingGate() const { return *m_gate; }
    MenuCommands &menuCommands() const { return *m_menus; }
    UpdaterViewModel &updater() const { return *m_updater; }

    // Registers how the window with this identifier is built (replacing the shell's own).
    void setWindowFactory(const QString &identifier, WindowFactory factory);
    // Shows the window with the identifier (building it the first time), raises it and activates
    // it. Unknown identifiers do nothing.
    void openWindow(const QString &identifier);

    // Starts the onboarding gate (the main window shows at once when onboarding is complete, else
    // the onboarding window opens on the next turn), the launch warm-up, and sends "app_opened".
    void launch();

    // Files named on the command line or handed over by a later start (absolute paths; none when
    // that start only asks to be shown): added as a drop adds them, and the main window comes to
    // the front. While onboarding is incomplete the files are kept and the onboarding window comes
    // to the front instead; they are added when onboarding completes, since the main window and
    // its list appear only then.
    void openFiles(const QStringList &paths);

private:
    explicit DossioApp(std::unique_ptr<DossioServices> services);

    void adoptWindow(const QString &identifier, QWidget *window);
    // Says once per run, in the main window's box, that a document reader could not be started.
    void reportReaderStartFailure(const QString &executable, const QString &reason);
    void installShell();

    // First in, last out: everything below may use the services until it is destroyed.
    std::unique_ptr<DossioServices> m_services;
    std::shared_ptr<QtFileDialogs> m_fileDialogs;
    std::unique_ptr<DocumentStore> m_store;
    std::unique_ptr<LocalModelStore> m_modelStore;
    // Made with the previews' source and ended before the services that hold it.
    std::unique_ptr<QuickLookPreviewPresenter> m_quickLook;
    ContentView *m_mainWindow = nullptr;
    QAction *m_quitAction = nullptr;
    ShellWindows *m_windows = nullptr;
    OnboardingFlag *m_onboardingFlag = nullptr;
    OnboardingState *m_onboardingState = nullptr;
    UpdaterViewModel *m_updater = nullptr;
    OnboardingGate *m_gate = nullptr;
    MenuCommands *m_menus = nullptr;
    SettingsErrorPresenter *m_settingsErrors = nullptr;
    LaunchModelWarmUp *m_warmUp = nullptr;
    QStringList m_filesAwaitingOnboarding;
    bool m_hasReportedReaderStartFailure = false;
    // The windows made by factories, deleted with the application if still open.
    QList<QPointer<QWidget>> m_openedWindows;
};
