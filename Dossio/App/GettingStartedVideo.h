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

// The getting-started video: its address is the setting "DOSSIO_VIDEO_URL" (environment, then
// build-time information; empty by default). Without a usable address there is no video step in
// onboarding and "Watch Getting Started Video..." is disabled.
std::optional<QUrl> gettingStartedVideoURL();
bool hasGettingStartedVideo();
// A new player (with its own audio output) for the address, owned by `parent`; none without one.
QMediaPlayer *makeGettingStartedPlayer(QObject *parent);

// Plays the video edge to edge, cropping to fill; a placeholder ("Video unavailable") without a
// player. Plays each time it is shown, pauses each time it is hidden; never loops. A click on the
// video plays or pauses it, since the video widget brings no controls.
class OnboardingVideoPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingVideoPanel)

public:
    // The panel keeps the player it is given for its whole life (it becomes the player's parent).
    explicit OnboardingVideoPanel(QMediaPlayer *player, QWidget *parent = nullptr);

    QMediaPlayer *player() const { return m_player; }
    bool showsPlaceholder() const { return m_player == nullptr; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMediaPlayer *m_player;
    QVideoWidget *m_video = nullptr;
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

// The window "getting-started-video": only the video, edge to edge. It deletes itself when
// closed, so reopening starts the video over; closing pauses it first.
class GettingStartedVideoWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GettingStartedVideoWindow)

public:
    static const QString identifier;

    explicit GettingStartedVideoWindow(QMediaPlayer *player = nullptr, QWidget *parent = nullptr);

    OnboardingVideoPanel *panel() const { return m_panel; }

private:
    OnboardingVideoPanel *m_panel;
};
