#pragma once

#include "Models/LocalModelCatalogEntry.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class LocalModelStore;
class QComboBox;
class QLabel;
#include <QMessageBox>
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The storage row of one model on the "Models" page: title and status, a progress bar while
// busy, that model's last download error while idle, and Download / Resume Download / Delete
// Files.
class SelectedModelStorageView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SelectedModelStorageView)

public:
    SelectedModelStorageView(LocalModelCatalogEntry entry, LocalModelStore &modelStore,
                             std::function<void()> onDelete, QWidget *parent = nullptr);

    const LocalModelCatalogEntry &entry() const { return m_entry; }
    QString statusText() const;
    // "%.0f GB" from 10 up, else "%.1f GB" (always with a point).
    static QString estimateText(double gigabytes);
    // Empty while busy (a spinner shows then).
    QString actionTitle() const;
    QPushButton *actionButton() const { return m_action; }
    bool showsProgress() const;
    QString errorText() const;

private:
    void refresh();

    LocalModelCatalogEntry m_entry;
    LocalModelStore &m_modelStore;
    std::function<void()> m_onDelete;
    QLabel *m_status;
    QPushButton *m_action;
    QProgressBar *m_spinner;
    QProgressBar *m_progress;
    QLabel *m_error;
};

// The "Models" settings page: the "Intelligence" tier picker over the application's model store,
// the explanation, and the storage row of the chosen tier's model. Choosing Small without the
// operating system's model shows "Small Isn't Available" and uses Medium. Deleting asks first.
// The alert and the confirmation are window-modal message boxes opened with open().
class ModelsSettings final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModelsSettings)

public:
    // Availability defaults to isSystemModelAvailable; tests inject it.
    explicit ModelsSettings(LocalModelStore &modelStore, std::function<bool()> isSystemModelAvailable = {},
                            QWidget *parent = nullptr);

    QComboBox *picker() const { return m_picker; }
    std::optional<LocalModelCatalogEntry> selectedModelEntry() const;
    SelectedModelStorageView *storageView() const { return m_storage; }
    QString footerText() const;
    std::optional<LocalModelCatalogEntry> modelPendingDeletion() const { return m_pendingDeletion; }
    QMessageBox *smallUnavailableAlert() const { return m_smallAlert; }
    QMessageBox *deleteConfirmation() const { return m_deleteConfirmation; }

    void handleAppear();
    void selectTier(LocalModelIntelligence tier);
    void requestDeletion(const LocalModelCatalogEntry &entry);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    LocalModelStore &m_modelStore;
    std::function<bool()> m_isSystemModelAvailable;
    QComboBox *m_picker;
    QLabel *m_explanation;
    QVBoxLayout *m_storageLayout;
    QLabel *m_smallText;
    SelectedModelStorageView *m_storage = nullptr;
    std::optional<LocalModelCatalogEntry> m_pendingDeletion;
    QPointer<QMessageBox> m_smallAlert;
    QPointer<QMessageBox> m_deleteConfirmation;
};
