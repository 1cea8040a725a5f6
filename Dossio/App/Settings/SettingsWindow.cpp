/*
 * Builds the settings window around a two-page tab view and keeps the chosen page in the settings
 * store. The page is read back while the view is built, and later tab changes are written as text
 * through the same mapping that the reader compares against. The window also records itself in a
 * file-wide weak pointer, which the delayed refocus function consults when its timer fires.
 */
#include "App/Settings/SettingsWindow.h"

#include "App/Settings/CustomFieldsSettings.h"
#include "App/Settings/ModelsSettings.h"
#include "App/Shell/ShellStyle.h"
#include "MainWindow/SymbolIcons.h"

#include "MainWindow/Bridges/WindowLayoutSettings.h"

#include <QAction>
#include <QApplication>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Returns a reference so the window's constructor can assign to it. The QPointer turns null when
// the widget is destroyed, so a closed window leaves no dangling pointer; a newer window replaces
// an older one.
QPointer<QWidget> &rememberedWindow()
{
    static QPointer<QWidget> window;
    return window;
}
} // namespace

QString rawValue(SettingsTab tab)
{
    return tab == SettingsTab::models ? QStringLiteral("models") : QStringLiteral("customFields");
}

SettingsTab storedSettingsTab(const Settings &settings)
{
    return settings.value(Settings::settingsSelectedTab) == rawValue(SettingsTab::models)
               ? SettingsTab::models
               : SettingsTab::customFields;
}

PreferencesView::PreferencesView(DocumentStore &store, LocalModelStore &modelStore, Settings &settings,
                                 QWidget *parent)
    : QWidget(parent)
    , m_tabs(new QTabWidget(this))
    , m_fields(new CustomFieldsSettings(store, m_tabs))
    , m_models(new ModelsSettings(modelStore, {}, m_tabs))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(m_tabs);
    m_tabs->setDocumentMode(true);
    const QColor icon = palette().color(QPalette::WindowText);
    // The order of the two addTab calls fixes the indexes: Fields is 0 and Models is 1, which the
    // tab getter, the setter and the handler below rely on.
    m_tabs->addTab(m_fields,
                   QIcon(SymbolIcons::ownPixmap(QStringLiteral("text.badge.plus"), icon, QSize(16, 16),
                                                devicePixelRatioF())),
                   QStringLiteral("Fields"));
    m_tabs->addTab(
        m_models,
        QIcon(SymbolIcons::ownPixmap(QStringLiteral("cpu"), icon, QSize(16, 16), devicePixelRatioF())),
        QStringLiteral("Models"));
    // Runs before the connect. Adding the first tab already makes it current, so a handler
    // connected earlier would store "customFields" over a saved "models" before it was read.
    setSelectedTab(storedSettingsTab(settings));
    // The handler holds `settings` by reference, so that object must outlive this view.
    connect(m_tabs, &QTabWidget::currentChanged, this, [&settings](int index) {
        storeWindowLayout(settings, Settings::settingsSelectedTab,
                          rawValue(index == 1 ? SettingsTab::models : SettingsTab::customFields));
    });
}

SettingsTab PreferencesView::selectedTab() const
{
    return m_tabs->currentIndex() == 1 ? SettingsTab::models : SettingsTab::customFields;
}

void PreferencesView::setSelectedTab(SettingsTab tab)
{
    m_tabs->setCurrentIndex(tab == SettingsTab::models ? 1 : 0);
}

const QString SettingsWindow::identifier = QStringLiteral("settings");

SettingsWindow::SettingsWindow(DocumentStore &store, LocalModelStore &modelStore, Settings &settings,
                               QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_preferences(new PreferencesView(store, modelStore, settings, this))
{
    setObjectName(identifier);
    setWindowTitle(QStringLiteral("Dossio Settings"));
    // Needs a window created with new, since closing it deletes it.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(700, 540);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_preferences);
    auto *close = new QAction(QStringLiteral("Close"), this);
    close->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)});
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, this, &QWidget::close);
    // A shortcut works only once its action belongs to a widget; adding it here makes both keys
    // act while this window is active.
    addAction(close);
    rememberedWindow() = this;
}

QWidget *SettingsWindow::remembered()
{
    return rememberedWindow();
}

void refocusSettingsWindow(double seconds)
{
    // Seconds are rounded to whole milliseconds, so 0.25 waits 250. The pointer is looked up when
    // the timer fires, so a window opened during the wait is the one brought forward.
    QTimer::singleShot(
        qRound(seconds * 1000), qApp,
        [] {
            QWidget *window = rememberedWindow();
            if (!window)
                return;
            window->show();
            window->raise();
            window->activateWindow();
        });
}
