#pragma once

#include <QWidget>

#include <memory>

#include "Models/LocalModelStore.h"
class ModelDownloadStepView;
class OnboardingModelDownloadPanel;
class OnboardingState;
class QMenuBar;
class QStackedWidget;
class QToolButton;
class RecapStepView;
class GettingStartedVideoView;
class WindowChromeConfigurator;

// The onboarding window's content: the recap and download steps as two equal columns (text and
// controls on the left, picture or download panel on the right), the video step over the whole
// page. It owns a model store of its own for the download step (the application's store and this
// one meet only through the settings and the model folder). "onboarding_started" on every show.
class OnboardingContainerView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingContainerView)

public:
    // The model store is the container's own (the application makes it with its settings).
    OnboardingContainerView(OnboardingState &state, std::unique_ptr<LocalModelStore> modelStore,
                            QWidget *parent = nullptr);
    ~OnboardingContainerView() override;

    LocalModelStore &modelStore() const { return *m_modelStore; }
    RecapStepView *recapStep() const { return m_recap; }
    ModelDownloadStepView *downloadStep() const { return m_download; }
    OnboardingModelDownloadPanel *downloadPanel() const { return m_downloadPanel; }
    // Present only while the video step is shown (each visit gets a new player).
    GettingStartedVideoView *videoStep() const { return m_video; }
    QWidget *currentPage() const;
    bool showsBackButton() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showStep();

    OnboardingState &m_state;
    std::unique_ptr<LocalModelStore> m_modelStore;
    QStackedWidget *m_pages;
    QWidget *m_columnsPage;
    QToolButton *m_back;
    QStackedWidget *m_leftSteps;
    QStackedWidget *m_rightPanels;
    RecapStepView *m_recap;
    ModelDownloadStepView *m_download;
    QWidget *m_recapImage;
    OnboardingModelDownloadPanel *m_downloadPanel;
    GettingStartedVideoView *m_video = nullptr;
};

// The top-level window "onboarding" ("Dossio Onboarding", its content at least 920 x 720), in the
// `onboarding` window chrome. It keeps its window frame and close button: closing it while
// onboarding runs quits the application (which stops a running model download; it resumes from
// the partial files next time). The onboarding gate closes it with closeForCompletion, which does
// not quit. The main window and its menu bar stay hidden during onboarding, so the application
// gives this window a menu bar of its own (setMenuBar) with the commands that work then.
class OnboardingWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingWindow)

public:
    static const QString identifier;

    OnboardingWindow(OnboardingState &state, std::unique_ptr<LocalModelStore> modelStore,
                     QWidget *parent = nullptr);

    OnboardingContainerView *container() const { return m_container; }
    WindowChromeConfigurator *chrome() const { return m_chrome; }
    // Takes the menu bar, above the content.
    void setMenuBar(QMenuBar *menuBar);
    void closeForCompletion();

signals:
    // The user closed the window while onboarding ran; the application quits on it (the gate
    // connects it to QCoreApplication::quit).
    void quitRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    OnboardingContainerView *m_container;
    WindowChromeConfigurator *m_chrome;
    bool m_closingForCompletion = false;
};
