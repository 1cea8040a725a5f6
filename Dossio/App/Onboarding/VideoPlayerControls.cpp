/*
 * Shows a media player's state in a control bar and turns clicks and slider moves into calls on
 * that player. The buttons do not update themselves: they change the player or its audio output,
 * whose signals then lead to the show methods that redraw the bar. The slider works in both
 * directions, so updates coming from the player block its signals, and only the user's moves reach
 * seek(). Without a player the bar stays disabled at 0:00 / 0:00.
 */
#include "App/Onboarding/VideoPlayerControls.h"

#include "App/Shell/ShellStyle.h"
#include "MainWindow/SymbolIcons.h"

#include <QAudioOutput>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <limits>

namespace {

constexpr int iconSize = 16;

// A click on the groove moves the handle there, as a video's position bar does, instead of a
// page step.
class ClickToPositionStyle final : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // The slider asks the style which buttons jump straight to the clicked point. All other
        // hints go to the base style, so the slider otherwise looks and behaves as usual.
        if (hint == SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// A button's symbol and title; the title is also its tool tip and accessible name.
void showFace(QToolButton *button, const QString &symbol, const QString &title)
{
    // The symbol is drawn in the button's current text colour, which is why changeEvent() has to
    // call this again after a palette change.
    button->setIcon(QIcon(SymbolIcons::ownPixmap(symbol, button->palette().color(QPalette::ButtonText),
                                                 QSize(iconSize, iconSize), button->devicePixelRatioF())));
    button->setText(title);
    button->setToolTip(title);
    button->setAccessibleName(title);
}

// QSlider works with int while the player counts in qint64. Clamping keeps a very long or negative
// time from wrapping around to a wrong position.
int sliderValue(qint64 milliseconds)
{
    return int(std::clamp<qint64>(milliseconds, 0, std::numeric_limits<int>::max()));
}

} // namespace

// Drops the part below a second and adds hours only when needed. 3725900 ms is 3725 s, so 1 hour,
// 62 % 60 = 2 minutes and 5 seconds, giving "1:02:05"; 65000 ms gives "1:05". Negative times count
// as 0:00.
QString formattedVideoTime(qint64 milliseconds)
{
    const qint64 seconds = std::max<qint64>(milliseconds, 0) / 1000;
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const QString secondsText = QString::number(seconds % 60).rightJustified(2, QLatin1Char('0'));
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(QString::number(minutes).rightJustified(2, QLatin1Char('0')), secondsText);
    return QStringLiteral("%1:%2").arg(minutes).arg(secondsText);
}

VideoPlayerControls::VideoPlayerControls(QMediaPlayer *player, QWidget *parent)
    : QWidget(parent)
    , m_player(player)
    , m_playPause(new QToolButton(this))
    , m_position(new QSlider(Qt::Horizontal, this))
    , m_time(new QLabel(this))
    , m_mute(new QToolButton(this))
{
    setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(10);
    for (QToolButton *button : {m_playPause, m_mute}) {
        button->setAutoRaise(true);
        button->setIconSize(QSize(iconSize, iconSize));
    }
    m_playPause->setObjectName(QStringLiteral("playPause"));
    m_mute->setObjectName(QStringLiteral("mute"));
    m_position->setObjectName(QStringLiteral("position"));
    m_position->setAccessibleName(QStringLiteral("Position"));
    auto *style = new ClickToPositionStyle;
    // setStyle() does not take ownership, so the slider is made the parent and deletes the style
    // with itself.
    style->setParent(m_position);
    m_position->setStyle(style);
    // The slider's unit is the millisecond, so these are steps of 5 and 10 seconds.
    m_position->setSingleStep(5000);
    m_position->setPageStep(10000);
    m_time->setObjectName(QStringLiteral("time"));
    m_time->setFont(ShellStyle::font(m_time->font(), ShellStyle::TextStyle::callout));
    ShellStyle::setSecondary(m_time);
    layout->addWidget(m_playPause);
    layout->addWidget(m_position, 1);
    layout->addWidget(m_time);
    layout->addWidget(m_mute);

    connect(m_playPause, &QToolButton::clicked, this, &VideoPlayerControls::togglePlayback);
    // valueChanged covers dragging, clicks on the groove and the keyboard alike, so one connection
    // serves every way of seeking.
    connect(m_position, &QSlider::valueChanged, this, &VideoPlayerControls::seek);
    connect(m_mute, &QToolButton::clicked, this, [this] {
        if (m_audioOutput)
            m_audioOutput->setMuted(!m_audioOutput->isMuted());
    });
    if (m_player) {
        connect(m_player, &QMediaPlayer::playbackStateChanged, this, &VideoPlayerControls::showPlaybackState);
        connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &VideoPlayerControls::showPlaybackState);
        connect(m_player, &QMediaPlayer::durationChanged, this, &VideoPlayerControls::showDuration);
        connect(m_player, &QMediaPlayer::seekableChanged, this, &VideoPlayerControls::showDuration);
        connect(m_player, &QMediaPlayer::positionChanged, this, &VideoPlayerControls::showPosition);
        // The player can be given another audio output later, and the mute button has to follow
        // it.
        connect(m_player, &QMediaPlayer::audioOutputChanged, this,
                [this] { connectAudioOutput(m_player->audioOutput()); });
        connectAudioOutput(m_player->audioOutput());
    } else {
        connectAudioOutput(nullptr);
    }
    showPlaybackState();
    showDuration();
}

void VideoPlayerControls::togglePlayback()
{
    if (!m_player)
        return;
    if (m_player->playbackState() == QMediaPlayer::PlayingState) {
        m_player->pause();
        return;
    }
    // At the end of the video "Play" starts it over from the beginning.
    if (m_player->mediaStatus() == QMediaPlayer::EndOfMedia)
        m_player->setPosition(0);
    m_player->play();
}

void VideoPlayerControls::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        showPlaybackState();
        showMuted();
    }
}

void VideoPlayerControls::connectAudioOutput(QAudioOutput *output)
{
    // Drops the connections to the former output first, so its mute changes no longer redraw the
    // button. A null output is allowed and leaves the button disabled.
    if (m_audioOutput)
        disconnect(m_audioOutput, nullptr, this, nullptr);
    m_audioOutput = output;
    if (m_audioOutput)
        connect(m_audioOutput, &QAudioOutput::mutedChanged, this, &VideoPlayerControls::showMuted);
    showMuted();
}

void VideoPlayerControls::showPlaybackState()
{
    const bool playing = m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
    showFace(m_playPause, playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
             playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    // Playing needs a source that has not turned out to be invalid. The media status can change
    // without the playback state, which is why both signals lead here.
    m_playPause->setEnabled(m_player && !m_player->source().isEmpty() &&
                            m_player->mediaStatus() != QMediaPlayer::InvalidMedia);
    // The slider depends on the media status too, so it is brought up to date along with the
    // button.
    showDuration();
}

void VideoPlayerControls::showDuration()
{
    const qint64 duration = m_player ? m_player->duration() : 0;
    {
        // A shorter range makes the slider pull its value back and report the change. With the
        // handle at 90000 and a new duration of 60000, that would reach seek() and move the
        // player.
        const QSignalBlocker blocker(m_position);
        m_position->setRange(0, sliderValue(duration));
    }
    m_position->setEnabled(m_player && duration > 0 && m_player->isSeekable() &&
                           m_player->mediaStatus() != QMediaPlayer::InvalidMedia);
    showPosition(m_player ? m_player->position() : 0);
}

void VideoPlayerControls::showPosition(qint64 position)
{
    // The user's hold on the handle wins over the playing video.
    if (m_position->isSliderDown())
        return;
    {
        // Without the blocker each position reported by the player would come back through seek()
        // as a request to jump there.
        const QSignalBlocker blocker(m_position);
        m_position->setValue(sliderValue(position));
    }
    showTime(position);
}

void VideoPlayerControls::showTime(qint64 position)
{
    const qint64 duration = m_player ? m_player->duration() : 0;
    m_time->setText(formattedVideoTime(position) + QStringLiteral(" / ") + formattedVideoTime(duration));
}

// Updates the time first, so the label follows the handle during a drag, when showPosition()
// leaves both alone. The player is moved only if the media can be sought.
void VideoPlayerControls::seek(int position)
{
    showTime(position);
    if (m_player && m_player->isSeekable())
        m_player->setPosition(position);
}

// The title names what a click will do, not the present state: "Unmute" while the sound is off.
// With no audio output it reads "Mute" and is disabled.
void VideoPlayerControls::showMuted()
{
    const bool muted = m_audioOutput && m_audioOutput->isMuted();
    showFace(m_mute, muted ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill"),
             muted ? QStringLiteral("Unmute") : QStringLiteral("Mute"));
    m_mute->setEnabled(m_audioOutput != nullptr);
}
