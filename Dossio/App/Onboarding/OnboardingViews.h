#pragma once

#include <QWidget>

class LocalModelStore;
class OnboardingPrimaryButton;
class OnboardingState;
class QLabel;
class QProgressBar;
struct LocalModelCatalogEntry;

// The pieces of the onboarding window's recap and download pages. OnboardingContainerView builds
// them; nothing else needs to.

// The "OnboardingRecap" picture, scaled to fill its panel and cropped; decorative.
class OnboardingRecapImagePanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingRecapImagePanel)

public:
    explicit OnboardingRecapImagePanel(QWidget *parent = nullptr);
    bool hasImage() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// "Let's begin", what Dossio does, and "Continue", which advances onboarding.
class RecapStepView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecapStepView)

public:
    explicit RecapStepView(OnboardingState &state, QWidget *parent = nullptr);
    OnboardingPrimaryButton *continueButton() const { return m_continue; }

private:
    OnboardingPrimaryButton *m_continue;
};

// The download step: title, message, the model's last download error and the primary button over
// the default catalog entry's state in the onboarding window's own model store. Follows the store
// live.
class ModelDownloadStepView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModelDownloadStepView)

public:
    ModelDownloadStepView(OnboardingState &state, LocalModelStore &modelStore, QWidget *parent = nullptr);

    QString stepTitle() const;
    QString stepMessage() const;
    // Empty while busy (no button then).
    QString primaryButtonTitle() const;
    // Refresh, select the default model when it is installed, "onboarding_model_download_viewed".
    void prepareModelDownload();
    void startModelDownload();

    OnboardingPrimaryButton *primaryButton() const { return m_button; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool isInstalled() const;
    bool isBusy() const;
    void refresh();

    OnboardingState &m_state;
    LocalModelStore &m_modelStore;
    QLabel *m_title;
    QLabel *m_message;
    QLabel *m_error;
    OnboardingPrimaryButton *m_button;
};

// The download page's right panel: a checkmark and "Downloaded", or the symbol with, while busy,
// the progress bar and the status line.
class OnboardingModelDownloadPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingModelDownloadPanel)

public:
    explicit OnboardingModelDownloadPanel(LocalModelStore &modelStore, QWidget *parent = nullptr);

    QString symbolName() const { return m_symbolName; }
    QString statusText() const;
    bool showsProgress() const;
    int progressValue() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    LocalModelStore &m_modelStore;
    QString m_symbolName;
    QLabel *m_symbol;
    QLabel *m_caption;
    QProgressBar *m_progress;
    QLabel *m_status;
};
