#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class CustomFieldsSettings;
class DocumentStore;
class LocalModelStore;
class ModelsSettings;
class QTabWidget;
class Settings;

// The two settings pages, persisted under "settingsSelectedTab" ("customFields" default, "models").
enum class SettingsTab { customFields, models };
QString rawValue(SettingsTab tab);
// Anything but "models" reads as customFields.
SettingsTab storedSettingsTab(const Settings &settings);

// The settings content: tabs "Fields" and "Models" over the application's two stores, opening on
// the tab stored in `settings` and storing every change of tab there.
class PreferencesView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreferencesView)

public:
    PreferencesView(DocumentStore &store, LocalModelStore &modelStore, Settings &settings,
                    QWidget *parent = nullptr);

    SettingsTab selectedTab() const;
    void setSelectedTab(SettingsTab tab);
    CustomFieldsSettings *fieldsPage() const { return m_fields; }
    ModelsSettings *modelsPage() const { return m_models; }

private:
    QTabWidget *m_tabs;
    CustomFieldsSettings *m_fields;
    ModelsSettings *m_models;
};

// The window "settings" ("Dossio Settings", 700 x 540). It remembers itself weakly so the field
// sheet can bring it back after a reset or removal (refocusSettingsWindow). Ctrl+W and Escape close
// it; it deletes itself on close.
// Wiring: the "settings" factory of ShellWindows makes one with the application's two stores and
// settings.
class SettingsWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsWindow)

public:
    static const QString identifier;

    SettingsWindow(DocumentStore &store, LocalModelStore &modelStore, Settings &settings,
                   QWidget *parent = nullptr);

    PreferencesView *preferences() const { return m_preferences; }
    // The settings window remembered last, or none once it is gone.
    static QWidget *remembered();

private:
    PreferencesView *m_preferences;
};

// After `seconds`, fronts and activates the remembered settings window; nothing once it is gone.
void refocusSettingsWindow(double seconds);
