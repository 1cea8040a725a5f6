#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class OnboardingState;
class QMediaPlayer;
class QStackedLayout;
class QVideoWidget;
class VideoPlayerControls;
class WindowChromeConfigurator;

// The getting-started video: its address is the setting "DOSSIO_VIDEO_URL" (environment, then
// build-time information; empty by default). Without a usable address there is no video step in
// onboarding and "Watch Getting Started Video..." is disabled.
std::optional<QUrl> gettingStartedVideoURL();
bool hasGettingStartedVideo();
// A new player for the address, owned by `parent`, with an audio output of its own when the
// system has a sound device; none without an address.
QMediaPlayer *makeGettingStartedPlayer(QObject *parent);

// Plays the video edge to edge, cropping to fill, above a bar of controls (play/pause, position,
// mute); a placeholder ("Video unavailable") without a player. Plays each time it is shown, pauses
// each time it is hidden; never loops. A click on the video plays or pauses it too.
class OnboardingVideoPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingVideoPanel)

public:
    // The panel keeps the player it is given for its whole life (it becomes the player's parent).
    explicit OnboardingVideoPanel(QMediaPlayer *player, QWidget *parent = nullptr);

    QMediaPlayer *player() const { return m_player; }
    // None without a player.
    VideoPlayerControls *controls() const { return m_controls; }
    bool showsPlaceholder() const { return m_player == nullptr; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMediaPlayer *m_player;
    QVideoWidget *m_video = nullptr;
    VideoPlayerControls *m_controls = nullptr;
};

// The onboarding video step's page: the video W wide and W x 9 / 16 high, an optional "Back" over
// its top-leading corner, then the title, the explanation and a 240-wide primary button.
class GettingStartedVideoView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GettingStartedVideoView)

public:
    GettingStartedVideoView(const QString &buttonTitle, std::function<void()> onBack,
                            std::function<void()> action, QMediaPlayer *player, QWidget *parent = nullptr);

    OnboardingVideoPanel *panel() const { return m_panel; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    OnboardingVideoPanel *m_panel;
    QWidget *m_back = nullptr;
};

// The video step: "Continue" advances (finishing onboarding), "Back" goes back.
GettingStartedVideoView *makeVideoStepView(OnboardingState &state, QWidget *parent = nullptr);

// The window "getting-started-video": only the video and its controls, edge to edge, in the
// `video` window chrome. It deletes itself when closed, so reopening starts the video over;
// closing pauses it first. Space plays or pauses.
class GettingStartedVideoWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GettingStartedVideoWindow)

public:
    static const QString identifier;

    explicit GettingStartedVideoWindow(QMediaPlayer *player = nullptr, QWidget *parent = nullptr);

    OnboardingVideoPanel *panel() const { return m_panel; }
    WindowChromeConfigurator *chrome() const { return m_chrome; }

private:
    OnboardingVideoPanel *m_panel;
    WindowChromeConfigurator *m_chrome;
};
