#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

// The application's windows by identifier ("main", "onboarding", "settings",
// "getting-started-video"; each window's objectName is its identifier). Opening a window that
// exists raises it; otherwise its factory makes it and places it centred over the main window
// (WindowPlacement), or over the active window while the main window is hidden. The application
// registers the main window and one factory per other window at start, then every command opens
// windows through here.
// Main thread. Windows are not owned: the factories' windows delete themselves on close.
class ShellWindows final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShellWindows)

public:
    using Factory = std::function<QWidget *()>;

    explicit ShellWindows(QObject *parent = nullptr);

    void setMainWindow(QWidget *window);
    QWidget *mainWindow() const { return m_main; }
    void setFactory(const QString &identifier, Factory factory);

    // The open window with the identifier, or none.
    QWidget *window(const QString &identifier) const;
    // Shows and fronts the window, making it first when needed; none without a factory.
    QWidget *openWindow(const QString &identifier);

    // "settings_opened" / "getting_started_video_opened" with "source", then open.
    void openSettingsWindow(const QString &source = QStringLiteral("app_menu"));
    void openGettingStartedVideoWindow(const QString &source = QStringLiteral("app_menu"));

    // Restores a minimised window, shows, raises and asks for activation (the window system may
    // refuse focus). Does nothing for none.
    static void front(QWidget *window);

signals:
    void windowOpened(const QString &identifier, QWidget *window);

private:
    QPointer<QWidget> m_main;
    QHash<QString, Factory> m_factories;
    QHash<QString, QPointer<QWidget>> m_windows;
};
