#include "App/DossioApp.h"

#include "App/Onboarding/GettingStartedVideo.h"
#include "App/Onboarding/OnboardingFlag.h"
#include "App/Onboarding/OnboardingGate.h"
#include "App/Onboarding/OnboardingState.h"
#include "App/Onboarding/OnboardingWindow.h"
#include "App/QtFileDialogs.h"
#include "App/Settings/SettingsWindow.h"
#include "App/Shell/LaunchModelWarmUp.h"
#include "App/Shell/MenuCommands.h"
#include "App/Shell/SettingsErrorPresenter.h"
#include "App/Shell/ShellStyle.h"
#include "App/Shell/ShellWindows.h"
#include "App/Shell/UpdaterViewModel.h"

#include "App/DossioServices.h"

#include "Documents/Analytics/Analytics.h"
#include "Documents/DocumentStore.h"
#include "Extraction/DocumentReaderPool.h"
#include "Extraction/RenameSuggestionService.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/Previews/QuickLookPreviewPresenter.h"
#include "MainWindow/StoreErrorPresenter.h"
#include "Models/LocalModelStore.h"

#include <QAction>
#include <QApplication>
#include <QEvent>

#include <utility>

namespace {

// Quits when the main window closes, whatever other windows are open.
class QuitOnClose final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close && event->isAccepted())
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                      Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }
};

const QString readerNotStartedTitle = QStringLiteral("Couldn\u2019t Start the Document Reader");

} // namespace

DossioApp::DossioApp()
    : DossioApp(std::make_unique<DossioServices>())
{}

DossioApp::DossioApp(std::shared_ptr<AnalyticsClient> analyticsClient)
    : DossioApp(std::make_unique<DossioServices>(std::move(analyticsClient)))
{}

DossioApp::DossioApp(std::unique_ptr<DossioServices> services)
    : m_services(std::move(services))
{
    configureAnalytics();
    // Every window's icon, for window lists and frames (Wayland compositors take the desktop
    // entry's instead).
    QApplication::setWindowIcon(ShellStyle::applicationIcon());

    m_fileDialogs = std::make_shared<QtFileDialogs>();
    m_store =
        std::make_unique<DocumentStore>(m_services->settings(),
                                        std::make_shared<RenameSuggestionService>(
                                            m_services->documentReader(), m_services->inferenceServers()),
                                        DocumentStore::Collaborators{m_fileDialogs});
    m_modelStore = std::make_unique<LocalModelStore>(m_services->settings(), m_services->inferenceServers());

    m_mainWindow = new ContentView(m_store.get(), m_services->settings(), m_services->previewImages());
    m_mainWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    m_fileDialogs->setParentWindow(m_mainWindow);
    m_quickLook = std::make_unique<QuickLookPreviewPresenter>(m_services->previewImages());
    m_quickLook->setCurrentDocument(m_mainWindow->currentDocument());
    m_mainWindow->setQuickLookPresenter(m_quickLook.get());
    m_mainWindow->installEventFilter(new QuitOnClose(this));
    // The pools call from the thread that tried to start a reader; the destructor clears the
    // handlers before this object goes, and a call still queued goes with it.
    for (const std::shared_ptr<DocumentReaderPool> &readers :
         {m_services->documentReader(), m_services->previewReader()})
        readers->setStartFailureHandler([this](const QString &executable, const QString &reason) {
            QMetaObject::invokeMethod(
                this, [this, executable, reason] { reportReaderStartFailure(executable, reason); },
                Qt::QueuedConnection);
        });

    m_quitAction = new QAction(QStringLiteral("Quit Dossio"), this);
    // Spelled out: the standard Quit binding comes from the platform theme, and some have none.
    m_quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quitAction->setShortcutContext(Qt::ApplicationShortcut);
    m_quitAction->setMenuRole(QAction::QuitRole);
    connect(m_quitAction, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    installShell();
}

void DossioApp::installShell()
{
    m_windows = new ShellWindows(this);
    m_windows->setMainWindow(m_mainWindow);
    adoptWindow(QStringLiteral("main"), m_mainWindow);
    connect(m_windows, &ShellWindows::windowOpened, this, &DossioApp::adoptWindow);

    m_updater = new UpdaterViewModel(this);
    new UpdateAlertPresenter(*m_updater, m_mainWindow);
    m_onboardingFlag = new OnboardingFlag(m_services->settings(), this);
    m_onboardingState = new OnboardingState(m_services->settings(), {}, {}, this);
    m_settingsErrors =
        new SettingsErrorPresenter(m_services->settings(), *m_windows, *m_onboardingFlag, this);
    if (const std::optional<SettingsStartFault> &fault = m_services->settingsStartFault())
        m_settingsErrors->presentStartFault(*fault);

    m_windows->setFactory(
        OnboardingWindow::identifier,
        [this] {
            auto *window = new OnboardingWindow(
                *m_onboardingState,
                std::make_unique<LocalModelStore>(m_services->settings(), m_services->inferenceServers()));
            window->setMenuBar(m_menus->makeOnboardingMenuBar());
            return window;
        });
    m_windows->setFactory(
        SettingsWindow::identifier,
        [this] { return new SettingsWindow(*m_store, *m_modelStore, m_services->settings()); });
    m_windows->setFactory(GettingStartedVideoWindow::identifier,
                          [] { return new GettingStartedVideoWindow(); });

    m_gate = new OnboardingGate(*m_windows, *m_onboardingFlag, *m_onboardingState, this);

    // The main window's own requests (the file list's "Settings..." sends its event and stores the
    // Models tab first): a settings window that is already open turns to the stored tab too.
    m_mainWindow->setOpenWindowHandler([this](const QString &identifier) {
        openWindow(identifier);
        if (auto *settings = qobject_cast<SettingsWindow *>(m_windows->window(SettingsWindow::identifier));
            settings && identifier == SettingsWindow::identifier)
            settings->preferences()->setSelectedTab(storedSettingsTab(m_services->settings()));
    });

    MenuCommands::Actions actions;
    actions.openSettings = [this] { m_windows->openSettingsWindow(); };
    actions.openGettingStartedVideo = [this] { m_windows->openGettingStartedVideoWindow(); };
    actions.resetOnboarding = [this] { m_gate->resetOnboarding(); };
    actions.quitAction = m_quitAction;
    m_menus = new MenuCommands(*m_mainWindow, *m_mainWindow->windowActions(), *m_onboardingFlag, m_updater,
                               std::move(actions), hasGettingStartedVideo());

    m_warmUp = new LaunchModelWarmUp(*m_onboardingFlag, *m_store, *m_modelStore, this);

    connect(m_onboardingFlag, &OnboardingFlag::changed, this, [this](bool completed) {
        if (completed && !m_filesAwaitingOnboarding.isEmpty())
            m_mainWindow->addFilesAsDropped(std::exchange(m_filesAwaitingOnboarding, {}));
    });
}

DossioApp::~DossioApp()
{
    for (const std::shared_ptr<DocumentReaderPool> &readers :
         {m_services->documentReader(), m_services->previewReader()})
        readers->setStartFailureHandler({});
    // First: extractions and warm-ups waiting for a model end now, so the stores below need not
    // wait for them.
    m_services->shutdown();
    for (const QPointer<QWidget> &window : std::as_const(m_openedWindows))
        delete window.data();
    delete m_mainWindow;
    // The objects parented to this one hold references to the stores and the services, which end
    // with the members below, before QObject would delete its children: they go first.
    while (!children().isEmpty())
        delete children().constFirst();
}

void DossioApp::reportReaderStartFailure(const QString &executable, const QString &reason)
{
    // Every document and preview after the first fails the same way; one box says why.
    if (std::exchange(m_hasReportedReaderStartFailure, true))
        return;
    m_mainWindow->errorPresenter()->present(
        {readerNotStartedTitle,
         QStringLiteral("\u201c%1\u201d could not be started: %2. Documents and their previews cannot be "
                        "read until it can.")
             .arg(executable, reason)});
}

void DossioApp::adoptWindow(const QString &, QWidget *window)
{
    if (window != m_mainWindow)
        m_openedWindows.append(window);
    // Each window carries the quit command, so Ctrl+Q works whichever window is active.
    window->addAction(m_quitAction);
}

void DossioApp::setWindowFactory(const QString &identifier, WindowFactory factory)
{
    m_windows->setFactory(identifier, std::move(factory));
}

void DossioApp::openWindow(const QString &identifier)
{
    m_windows->openWindow(identifier);
}

void DossioApp::launch()
{
    // The main window never shows itself: with onboarding incomplete it stays hidden and the gate
    // opens the onboarding window instead.
    if (m_onboardingFlag->isCompleted())
        ShellWindows::front(m_mainWindow);
    m_gate->start();
    m_warmUp->start();
    captureAnalyticsEvent(QStringLiteral("app_opened"));
}

void DossioApp::openFiles(const QStringList &paths)
{
    if (!m_onboardingFlag->isCompleted()) {
        m_filesAwaitingOnboarding.append(paths);
        // Before the gate's first pass there is no onboarding window yet; the gate opens it.
        ShellWindows::front(m_windows->window(OnboardingWindow::identifier));
        return;
    }
    ShellWindows::front(m_mainWindow);
    m_mainWindow->addFilesAsDropped(paths);
}
