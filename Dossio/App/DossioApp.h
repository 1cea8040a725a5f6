#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class ContentView;
class DocumentStore;
class LocalModelStore;
class QAction;
class QtFileDialogs;

// The application: the long-lived objects of the process and its windows.
//
// Order at construction: analytics is configured first, before any store or window exists; then
// the document store (with the real suggestion pipeline and Qt file dialogs), the local model
// store and the main window. The windows are top-level widgets whose object names are their
// identifiers ("main", "onboarding", "settings", "getting-started-video"); opening one that
// exists raises it. Closing the main window quits, and Ctrl+Q quits from any window this object
// opened. Main thread; lives as long as the event loop.
class DossioApp final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DossioApp)

public:
    // Builds a window on demand; the application keeps it and raises it on later requests.
    using WindowFactory = std::function<QWidget *()>;

    DossioApp();
    ~DossioApp() override;

    DocumentStore &store() const { return *m_store; }
    LocalModelStore &modelStore() const { return *m_modelStore; }
    ContentView &mainWindow() const { return *m_mainWindow; }
    // The quit command (Ctrl+Q); a menu bar may show it as its "Quit" entry.
    QAction *quitAction() const { return m_quitAction; }

    // Registers how the window with this identifier is built (the shell's onboarding, settings
    // and video windows).
    void setWindowFactory(const QString &identifier, WindowFactory factory);
    // Shows the window with the identifier (building it the first time), raises it and activates
    // it. Unknown identifiers do nothing.
    void openWindow(const QString &identifier);

    // Shows the main window, activates the application and sends "app_opened".
    void launch();

private:
    void adoptWindow(QWidget *window);

    std::shared_ptr<QtFileDialogs> m_fileDialogs;
    std::unique_ptr<DocumentStore> m_store;
    std::unique_ptr<LocalModelStore> m_modelStore;
    ContentView *m_mainWindow = nullptr;
    QAction *m_quitAction = nullptr;
    QHash<QString, WindowFactory> m_factories;
    QHash<QString, QPointer<QWidget>> m_windows;
};
