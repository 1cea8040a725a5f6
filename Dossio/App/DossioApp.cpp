#include "DossioApp.h"

#include "QtFileDialogs.h"

#include "Documents/Analytics.h"
#include "Documents/DocumentStore.h"
#include "Extraction/RenameSuggestionService.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/QuickLookPreviewPresenter.h"
#include "Models/LocalModelStore.h"

#include <QAction>
#include <QApplication>
#include <QEvent>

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
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

DossioApp::DossioApp()
{
    configureAnalytics();

    m_fileDialogs = std::make_shared<QtFileDialogs>();
    m_store = std::make_unique<DocumentStore>(std::make_shared<RenameSuggestionService>(), m_fileDialogs);
    m_modelStore = std::make_unique<LocalModelStore>();

    m_mainWindow = new ContentView(m_store.get());
    m_mainWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    m_fileDialogs->setParentWindow(m_mainWindow);
    QuickLookPreviewPresenter::shared().setStore(m_store.get());
    m_mainWindow->setQuickLookPresenter(&QuickLookPreviewPresenter::shared());
    m_mainWindow->setOpenWindowHandler([this](const QString &identifier) { openWindow(identifier); });
    m_mainWindow->installEventFilter(new QuitOnClose(this));

    m_quitAction = new QAction(QStringLiteral("Quit Dossio"), this);
    m_quitAction->setShortcut(QKeySequence::Quit);
    m_quitAction->setShortcutContext(Qt::ApplicationShortcut);
    m_quitAction->setMenuRole(QAction::QuitRole);
    connect(m_quitAction, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    m_windows.insert(QStringLiteral("main"), m_mainWindow);
    adoptWindow(m_mainWindow);
    // The onboarding gate of the main window, the menu bar (m_mainWindow->setMenuBar), the launch
    // warm-up and the update checks are installed here by the application shell.
}

DossioApp::~DossioApp()
{
    for (const QPointer<QWidget> &window : std::as_const(m_windows)) {
        if (window && window != m_mainWindow)
            delete window;
    }
    delete m_mainWindow;
}

void DossioApp::adoptWindow(QWidget *window)
{
    // Each window carries the quit command, so Ctrl+Q works whichever window is active.
    window->addAction(m_quitAction);
}

void DossioApp::setWindowFactory(const QString &identifier, WindowFactory factory)
{
    m_factories.insert(identifier, std::move(factory));
}

void DossioApp::openWindow(const QString &identifier)
{
    QPointer<QWidget> window = m_windows.value(identifier);
    if (!window) {
        const auto factory = m_factories.constFind(identifier);
        if (factory == m_factories.constEnd() || !*factory)
            return;
        window = (*factory)();
        if (!window)
            return;
        window->setObjectName(identifier);
        adoptWindow(window);
        m_windows.insert(identifier, window);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void DossioApp::launch()
{
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
    captureAnalyticsEvent(QStringLiteral("app_opened"));
}
