/*
 * Puts the onboarding pages into a window and shows the one that matches the current step. Button
 * clicks change only the OnboardingState; its currentStepChanged signal then leads to showStep(),
 * which switches the pages, so the state decides what is visible. The recap and download steps
 * stay alive for the life of the container, while the video page is created on entry and discarded
 * on leaving. The window around them tells a close by the user, which asks the application to
 * quit, from a close after completion.
 */
#include "App/Onboarding/OnboardingWindow.h"

#include "App/Onboarding/GettingStartedVideo.h"
#include "App/Onboarding/OnboardingState.h"
#include "App/Onboarding/OnboardingViews.h"
#include "App/Shell/ShellStyle.h"
#include "MainWindow/SymbolIcons.h"

#include "Documents/Analytics/Analytics.h"
#include "MainWindow/Bridges/WindowChromeConfigurator.h"
#include "Models/LocalModelStore.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// The members are initialized in the order the header declares them, and this list relies on it:
// the store must be in place before the two download views take a reference to it, and each
// stacked widget before the pages that get it as parent.
OnboardingContainerView::OnboardingContainerView(OnboardingState &state,
                                                 std::unique_ptr<LocalModelStore> modelStore, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_modelStore(std::move(modelStore))
    , m_pages(new QStackedWidget(this))
    , m_columnsPage(new QWidget(m_pages))
    , m_back(new QToolButton(m_columnsPage))
    , m_leftSteps(new QStackedWidget(m_columnsPage))
    , m_rightPanels(new QStackedWidget(m_columnsPage))
    , m_recap(new RecapStepView(state, m_leftSteps))
    , m_download(new ModelDownloadStepView(state, *m_modelStore, m_leftSteps))
    , m_recapImage(new OnboardingRecapImagePanel(m_rightPanels))
    , m_downloadPanel(new OnboardingModelDownloadPanel(*m_modelStore, m_rightPanels))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);

    auto *columns = new QHBoxLayout(m_columnsPage);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    auto *left = new QWidget(m_columnsPage);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(40, 72, 40, 16);
    m_back->setObjectName(QStringLiteral("back"));
    m_back->setAutoRaise(true);
    m_back->setText(QStringLiteral("Back"));
    m_back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6);
    m_back->setIcon(QIcon(
        SymbolIcons::ownPixmap(QStringLiteral("arrow.left"), secondary, QSize(14, 14), devicePixelRatioF())));
    ShellStyle::setSecondary(m_back);
    // The row keeps its height when "Back" is hidden, so the recap and download texts line up.
    QSizePolicy keep = m_back->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_back->setSizePolicy(keep);
    header->addWidget(m_back);
    header->addStretch(1);
    leftLayout->addLayout(header);
    auto *content = new QVBoxLayout;
    content->setContentsMargins(40, 0, 40, 32);
    content->addWidget(m_leftSteps);
    leftLayout->addLayout(content, 1);
    m_leftSteps->addWidget(m_recap);
    m_leftSteps->addWidget(m_download);
    m_rightPanels->addWidget(m_recapImage);
    m_rightPanels->addWidget(m_downloadPanel);
    // A faint tint of the text colour over the window background.
    QPalette panelPalette = m_downloadPanel->palette();
    const QColor window = palette().color(QPalette::Window);
    const QColor text = palette().color(QPalette::WindowText);
    // Moves each colour channel 6% of the way from the window colour to the text colour. White
    // (1.0) with black text (0.0) gives 1.0 + (0.0 - 1.0) * 0.06 = 0.94, a light grey; a dark
    // window with light text becomes slightly lighter instead.
    constexpr qreal tint = 0.06;
    panelPalette.setColor(QPalette::Window,
                          QColor::fromRgbF(window.redF() + (text.redF() - window.redF()) * tint,
                                           window.greenF() + (text.greenF() - window.greenF()) * tint,
                                           window.blueF() + (text.blueF() - window.blueF()) * tint));
    // Only the Window role differs from the panel's former palette. The panel fills its own
    // background, so this is the colour behind its content.
    m_downloadPanel->setPalette(panelPalette);
    columns->addWidget(left, 1);
    columns->addWidget(m_rightPanels, 1);
    m_pages->addWidget(m_columnsPage);

    connect(m_back, &QToolButton::clicked, this, [this] { m_state.goBack(); });
    connect(&m_state, &OnboardingState::currentStepChanged, this, &OnboardingContainerView::showStep);
    // Shows the step the state already has, since no signal announces it. Without this call a
    // window opened on a later step would show the wrong page.
    showStep();
}

OnboardingContainerView::~OnboardingContainerView() = default;

// In the two-column layout the left side stands for the page, since the right side only
// accompanies it.
QWidget *OnboardingContainerView::currentPage() const
{
    if (m_pages->currentWidget() != m_columnsPage)
        return m_pages->currentWidget();
    return m_leftSteps->currentWidget();
}

bool OnboardingContainerView::showsBackButton() const
{
    // The video covers the columns without hiding the button itself, so the page has to be checked
    // as well.
    return m_pages->currentWidget() == m_columnsPage && !m_back->isHidden();
}

void OnboardingContainerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restoring a minimized window sends a spontaneous show event, which must not count as another
    // start.
    if (!event->spontaneous())
        captureAnalyticsEvent(QStringLiteral("onboarding_started"));
}

// Reads the step from the state and ignores the signal's argument, so the constructor can call it
// too. Repeating it for the same step changes nothing, and a video that is already open keeps its
// player.
void OnboardingContainerView::showStep()
{
    const OnboardingState::Step step = m_state.currentStep();
    if (step == OnboardingState::Step::video) {
        if (!m_video) {
            m_video = makeVideoStepView(m_state, m_pages);
            m_pages->addWidget(m_video);
        }
        m_pages->setCurrentWidget(m_video);
        return;
    }
    if (m_video) {
        // A later visit of the video step starts the video over with a new player.
        m_pages->removeWidget(m_video);
        // Deletion waits for the event loop, because the video page was given the state and may
        // itself have caused this change of step. Clearing the pointer at once lets the next visit
        // create a new page.
        m_video->deleteLater();
        m_video = nullptr;
    }
    m_pages->setCurrentWidget(m_columnsPage);
    const bool recap = step == OnboardingState::Step::recap;
    m_back->setVisible(!recap);
    // The casts give both branches of the conditional a common type, which two unrelated widget
    // classes do not have.
    m_leftSteps->setCurrentWidget(recap ? static_cast<QWidget *>(m_recap) : m_download);
    m_rightPanels->setCurrentWidget(recap ? m_recapImage : static_cast<QWidget *>(m_downloadPanel));
}

const QString OnboardingWindow::identifier = QStringLiteral("onboarding");

OnboardingWindow::OnboardingWindow(OnboardingState &state, std::unique_ptr<LocalModelStore> modelStore,
                                   QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_container(new OnboardingContainerView(state, std::move(modelStore), this))
    , m_chrome(new WindowChromeConfigurator(WindowChromeConfigurator::Style::onboarding, this))
{
    setObjectName(identifier);
    setWindowTitle(QStringLiteral("Dossio Onboarding"));
    // Closing the window deletes it, so it must be created with new, and pointers to it are not
    // valid after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    // The minimum is the content's; a menu bar comes on top of it.
    m_container->setMinimumSize(920, 720);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_container);
    resize(920, 720);
    m_chrome->attachToWindow(this);
}

void OnboardingWindow::setMenuBar(QMenuBar *menuBar)
{
    menuBar->setParent(this);
    layout()->setMenuBar(menuBar);
    // The menu bar adds to the minimum height, so the window grows if it is now too low, and never
    // shrinks. With a menu bar of 22 a window 720 high becomes 742, while one of 800 stays as it
    // is.
    resize(width(), std::max(height(), minimumSizeHint().height()));
}

void OnboardingWindow::closeForCompletion()
{
    // Must be set before close(), which runs closeEvent() before it returns. Otherwise finishing
    // onboarding would quit the application.
    m_closingForCompletion = true;
    close();
}

void OnboardingWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (!m_closingForCompletion)
        emit quitRequested();
}
