#pragma once

#include <QPointer>
#include <QWidget>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QSlider;
class QToolButton;

// "m:ss", or "h:mm:ss" from one hour on, of a time in milliseconds (negative counts as 0).
QString formattedVideoTime(qint64 milliseconds);

// The bar under a video: play/pause, the position (a slider, then the elapsed and the total time)
// and mute, over one player. It follows the player live: the button shows "Pause" while the video
// plays and "Play" otherwise; the slider follows the position, except while the user holds it,
// and moving it (dragging, clicking the groove, the arrow keys) seeks; it is disabled while the
// media cannot be sought (nothing loaded yet, a failed load). Mute follows the player's audio
// output and is disabled without one. Play at the end of the video starts it over.
// Main thread. The player is not owned; the bar does nothing once it is gone.
class VideoPlayerControls final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoPlayerControls)

public:
    explicit VideoPlayerControls(QMediaPlayer *player, QWidget *parent = nullptr);

    QToolButton *playPauseButton() const { return m_playPause; }
    QSlider *positionSlider() const { return m_position; }
    QLabel *timeLabel() const { return m_time; }
    QToolButton *muteButton() const { return m_mute; }

    // Pauses a playing video, else plays it (from the start once it has ended).
    void togglePlayback();

protected:
    void changeEvent(QEvent *event) override;

private:
    void connectAudioOutput(QAudioOutput *output);
    void showPlaybackState();
    void showDuration();
    void showPosition(qint64 position);
    void showMuted();
    void showTime(qint64 position);
    void seek(int position);

    QPointer<QMediaPlayer> m_player;
    QPointer<QAudioOutput> m_audioOutput;
    QToolButton *m_playPause;
    QSlider *m_position;
    QLabel *m_time;
    QToolButton *m_mute;
};
