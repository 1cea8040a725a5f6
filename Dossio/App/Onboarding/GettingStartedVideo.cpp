/*
 * Builds the getting-started video for two places, an onboarding page and a window of its own,
 * around one shared panel. The configured address is checked and turned into a player, or into
 * null when it is unusable, and the panel either adopts that player or paints a placeholder. That
 * null is the single switch between the two looks, so the page and the window ask the panel
 * instead of checking the address again. Playback follows the panel's show and hide events, while
 * clicks on the video and the window's Space key both go through the controls' togglePlayback.
 */
#include "App/Onboarding/GettingStartedVideo.h"

#include "App/Onboarding/OnboardingPrimaryButton.h"
#include "App/Onboarding/OnboardingState.h"
#include "App/Onboarding/VideoPlayerControls.h"
#include "App/Shell/ShellStyle.h"
#include "MainWindow/SymbolIcons.h"

#include "Common/ConfigurationValue.h"
#include "MainWindow/Bridges/WindowChromeConfigurator.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QHBoxLayout>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPainter>
#include <QResizeEvent>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoWidget>

std::optional<QUrl> gettingStartedVideoURL()
{
    const std::optional<QString> text = configurationValue(QStringLiteral("DOSSIO_VIDEO_URL"));
    if (!text)
        return std::nullopt;
    // StrictMode refuses malformed text instead of repairing it. A bare "clip.mp4" fails for want
    // of a scheme and a web address without a host fails too, while a local file passes with an
    // empty host.
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || (url.host().isEmpty() && !url.isLocalFile()))
        return std::nullopt;
    return url;
}

bool hasGettingStartedVideo()
{
    return gettingStartedVideoURL().has_value();
}

QMediaPlayer *makeGettingStartedPlayer(QObject *parent)
{
    const std::optional<QUrl> url = gettingStartedVideoURL();
    if (!url)
        return nullptr;
    auto *player = new QMediaPlayer(parent);
    // Without a sound device the player plays the picture alone: Qt's FFmpeg backend (6.4)
    // crashes when it renders sound to an output that has no device.
    if (!QMediaDevices::defaultAudioOutput().isNull())
        player->setAudioOutput(new QAudioOutput(player));
    player->setSource(*url);
    return player;
}

OnboardingVideoPanel::OnboardingVideoPanel(QMediaPlayer *player, QWidget *parent)
    : QWidget(parent)
    , m_player(player)
{
    // Without a player nothing below is made: m_video and m_controls stay null, which eventFilter
    // and the window's constructor test for, and paintEvent draws the placeholder.
    if (!m_player)
        return;
    // The callers in this file make the player with no parent, so this is what gets it deleted
    // along with the panel.
    m_player->setParent(this);
    m_video = new QVideoWidget(this);
    // The picture is scaled until it covers the whole area and the excess is cut off. A 4:3
    // picture in an area of 960 by 540 becomes 960 by 720 and loses 180 of its height.
    m_video->setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
    m_player->setVideoOutput(m_video);
    m_controls = new VideoPlayerControls(m_player, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch of 1 gives spare height to the video; the controls, added without one, keep to
    // the height they ask for.
    layout->addWidget(m_video, 1);
    // The video surface may be a native window that covers sibling widgets, so the controls sit
    // under the video rather than over it.
    layout->addWidget(m_controls);

    // A click on the video plays or pauses it, and does not reach a window that moves when its
    // background is dragged.
    m_video->installEventFilter(this);
    m_video->setCursor(Qt::PointingHandCursor);
    m_video->setToolTip(QStringLiteral("Click to play or pause"));
}

bool OnboardingVideoPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_video && m_controls) {
        // The press is swallowed and the toggle waits for the release. A double click arrives as
        // press, release, double click, release, so it toggles twice and leaves playback as it
        // was.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            m_controls->togglePlayback();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OnboardingVideoPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_player)
        m_player->play();
}

void OnboardingVideoPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Pausing rather than stopping keeps the position, so a panel that is shown again goes on from
    // where it was hidden.
    if (m_player)
        m_player->pause();
}

void OnboardingVideoPanel::paintEvent(QPaintEvent *)
{
    if (m_player)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().color(QPalette::AlternateBase));
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6);
    const QPixmap icon = SymbolIcons::ownPixmap(QStringLiteral("play.rectangle"), secondary, QSize(42, 42),
                                                devicePixelRatioF());
    const QFont headline = ShellStyle::font(font(), ShellStyle::TextStyle::headline);
    const QString text = QStringLiteral("Video unavailable");
    const int textHeight = QFontMetrics(headline).height();
    // Centres the icon (42), a gap of 10 and one line of text as a single block. With a height of
    // 540 and a text height of 20, top is (540 - 72) / 2 = 234 and the text starts at 286.
    const int top = (height() - (42 + 10 + textHeight)) / 2;
    painter.drawPixmap((width() - 42) / 2, top, icon);
    painter.setFont(headline);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(0, top + 42 + 10, width(), textHeight), Qt::AlignHCenter, text);
}

GettingStartedVideoView::GettingStartedVideoView(const QString &buttonTitle, std::function<void()> onBack,
                                                 std::function<void()> action, QMediaPlayer *player,
                                                 QWidget *parent)
    : QWidget(parent)
    , m_panel(new OnboardingVideoPanel(player, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_panel);

    auto *text = new QWidget(this);
    auto *textLayout = new QVBoxLayout(text);
    textLayout->setContentsMargins(48, 28, 48, 36);
    textLayout->setSpacing(8);
    textLayout->addWidget(ShellStyle::label(QStringLiteral("Here's how it works"),
                                            ShellStyle::TextStyle::largeTitle, text, QFont::Bold));
    // The menu that holds the command on Linux is Help.
    textLayout->addWidget(ShellStyle::label(
        QStringLiteral("Add PDFs or images, review suggested filenames, and rename them locally. You can "
                       "always watch this video again from the Help menu."),
        ShellStyle::TextStyle::body, text, QFont::Normal, true));
    textLayout->addSpacing(18);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(16);
    auto *button = new OnboardingPrimaryButton(buttonTitle, true, text);
    button->setFixedWidth(240);
    // Calling an empty std::function throws, so an empty action is tested for and the click then
    // does nothing.
    connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    buttonRow->addWidget(button);
    buttonRow->addStretch(1);
    textLayout->addLayout(buttonRow);
    layout->addWidget(text);
    // Takes the height left over, so the text stays right under the video in a tall window.
    layout->addStretch(1);

    // An empty onBack means no "Back" button at all, which is why the click handler can call it
    // without a test. The test has to come before the move into that handler.
    if (onBack) {
        auto *back = new QToolButton(this);
        back->setObjectName(QStringLiteral("back"));
        back->setAutoRaise(true);
        back->setText(QStringLiteral("Back"));
        back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        back->setFont(ShellStyle::font(back->font(), ShellStyle::TextStyle::title3, QFont::DemiBold));
        QColor secondary = palette().color(QPalette::WindowText);
        secondary.setAlphaF(0.6);
        back->setIcon(QIcon(SymbolIcons::ownPixmap(QStringLiteral("arrow.left"), secondary, QSize(16, 16),
                                                   devicePixelRatioF())));
        ShellStyle::setSecondary(back);
        connect(back, &QToolButton::clicked, this, [onBack = std::move(onBack)] { onBack(); });
        // Over the placeholder the button belongs to no layout, so it is placed by hand and has to
        // be raised above the panel.
        if (m_panel->showsPlaceholder()) {
            back->move(40, 72);
            back->raise();
        } else {
            // A playing video is a native surface nothing can be drawn over: "Back" goes beside
            // the primary button instead.
            buttonRow->insertWidget(0, back);
        }
        m_back = back;
    }
}

void GettingStartedVideoView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The panel's height follows from the width alone: 960 gives 540, and 700 gives 393.75,
    // rounded to 394. A relayout that changes only the height therefore sets the same value again
    // and does not go round in circles. The height is that of the whole panel, controls included.
    m_panel->setFixedHeight(qRound(width() * 9.0 / 16.0));
    if (m_back && m_panel->showsPlaceholder())
        m_back->raise();
}

GettingStartedVideoView *makeVideoStepView(OnboardingState &state, QWidget *parent)
{
    // The callbacks hold a guarded pointer because the view does not own the state: once the state
    // is gone, both buttons do nothing.
    QPointer<OnboardingState> guarded(&state);
    auto *view = new GettingStartedVideoView(
        QStringLiteral("Continue"),
        [guarded] {
            if (guarded)
                guarded->goBack();
        },
        [guarded] {
            if (guarded)
                guarded->advance();
        },
        makeGettingStartedPlayer(nullptr), parent);
    return view;
}

const QString GettingStartedVideoWindow::identifier = QStringLiteral("getting-started-video");

// A null player means one is made for the configured address. That can give null as well, and the
// window then shows the placeholder.
GettingStartedVideoWindow::GettingStartedVideoWindow(QMediaPlayer *player, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_panel(new OnboardingVideoPanel(player ? player : makeGettingStartedPlayer(nullptr), this))
    , m_chrome(new WindowChromeConfigurator(WindowChromeConfigurator::Style::video, this))
{
    setObjectName(identifier);
    setWindowTitle(QStringLiteral("Getting Started Video"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Both the minimum and the initial size are 16:9.
    setMinimumSize(640, 360);
    resize(960, 540);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);
    // The placeholder has no controls, so Space is bound only when there is something to play. The
    // window context makes it work whichever child has the focus.
    if (VideoPlayerControls *controls = m_panel->controls()) {
        auto *playPause = new QShortcut(QKeySequence(Qt::Key_Space), this);
        playPause->setContext(Qt::WindowShortcut);
        connect(playPause, &QShortcut::activated, controls, &VideoPlayerControls::togglePlayback);
    }
    m_chrome->attachToWindow(this);
}
