#include "GettingStartedVideo.h"

#include "OnboardingPrimaryButton.h"
#include "OnboardingState.h"
#include "ShellStyle.h"

#include "Common/ConfigurationValue.h"

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QMediaPlayer>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoWidget>

std::optional<QUrl> gettingStartedVideoURL()
{
    const std::optional<QString> text = configurationValue(QStringLiteral("DOSSIO_VIDEO_URL"));
    if (!text)
        return std::nullopt;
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
    player->setAudioOutput(new QAudioOutput(player));
    player->setSource(*url);
    return player;
}

OnboardingVideoPanel::OnboardingVideoPanel(QMediaPlayer *player, QWidget *parent)
    : QWidget(parent)
    , m_player(player)
{
    if (!m_player)
        return;
    m_player->setParent(this);
    m_video = new QVideoWidget(this);
    m_video->setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
    m_player->setVideoOutput(m_video);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_video);

    auto *toggle = new QToolButton(this);
    toggle->setObjectName(QStringLiteral("playPause"));
    toggle->setAutoRaise(true);
    toggle->setIconSize({18, 18});
    toggle->setAccessibleName(QStringLiteral("Play or pause"));
    const auto refresh = [this, toggle] {
        const bool playing = m_player->playbackState() == QMediaPlayer::PlayingState;
        toggle->setIcon(QIcon(ShellStyle::symbol(playing ? QStringLiteral("pause.fill")
                                                         : QStringLiteral("play.fill"),
                                                 18, Qt::white, devicePixelRatioF())));
    };
    refresh();
    connect(m_player, &QMediaPlayer::playbackStateChanged, toggle, refresh);
    connect(toggle, &QToolButton::clicked, this, [this] {
        if (m_player->playbackState() == QMediaPlayer::PlayingState)
            m_player->pause();
        else
            m_player->play();
    });
    toggle->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,110); border-radius: 6px; padding: 4px; }"));
    m_toggle = toggle;
}

void OnboardingVideoPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_toggle) {
        m_toggle->move(12, height() - m_toggle->sizeHint().height() - 12);
        m_toggle->raise();
    }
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
    const QPixmap icon = ShellStyle::symbol(QStringLiteral("play.rectangle"), 42, secondary, devicePixelRatioF());
    const QFont headline = ShellStyle::font(font(), ShellStyle::TextStyle::headline);
    const QString text = QStringLiteral("Video unavailable");
    const int textHeight = QFontMetrics(headline).height();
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
    auto *button = new OnboardingPrimaryButton(buttonTitle, true, text);
    button->setFixedWidth(240);
    connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    textLayout->addWidget(button);
    layout->addWidget(text);
    layout->addStretch(1);

    if (onBack) {
        auto *back = new QToolButton(this);
        back->setObjectName(QStringLiteral("back"));
        back->setAutoRaise(true);
        back->setText(QStringLiteral("Back"));
        back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        back->setFont(ShellStyle::font(back->font(), ShellStyle::TextStyle::title3, QFont::DemiBold));
        QColor secondary = palette().color(QPalette::WindowText);
        secondary.setAlphaF(0.6);
        back->setIcon(QIcon(ShellStyle::symbol(QStringLiteral("arrow.left"), 16, secondary, devicePixelRatioF())));
        ShellStyle::setSecondary(back);
        connect(back, &QToolButton::clicked, this, [onBack = std::move(onBack)] { onBack(); });
        back->move(40, 72);
        back->raise();
        m_back = back;
    }
}

void GettingStartedVideoView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_panel->setFixedHeight(qRound(width() * 9.0 / 16.0));
    if (m_back)
        m_back->raise();
}

GettingStartedVideoView *makeVideoStepView(OnboardingState &state, QWidget *parent)
{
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

GettingStartedVideoWindow::GettingStartedVideoWindow(QMediaPlayer *player, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_panel(new OnboardingVideoPanel(player ? player : makeGettingStartedPlayer(nullptr), this))
{
    setObjectName(identifier);
    setWindowTitle(QStringLiteral("Getting Started Video"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(640, 360);
    resize(960, 540);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);
}
