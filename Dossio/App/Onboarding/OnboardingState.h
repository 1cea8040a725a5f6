#pragma once

#include <QObject>

#include <functional>
#include <optional>

class Settings;

// Where the user is in onboarding: the step shown, whether the model download was skipped because
// the operating system's language model can be used, and whether onboarding has finished. Nothing
// here is persisted; skipping the download for the system model stores that provider choice in the
// settings. The application owns one for the process and gives it to the onboarding
// window (OnboardingWindow / OnboardingContainerView), the gate and the menu commands.
// Main thread; `currentStepChanged` and `didCompleteChanged` fire only on a change.
class OnboardingState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingState)

public:
    enum class Step { recap = 0, download = 1, video = 2 };
    // 0, 1 and 2 give a step; anything else none.
    static std::optional<Step> stepFromRawValue(int rawValue);

    // Both default to the platform rules (isSystemModelAvailable, hasGettingStartedVideo); tests
    // inject their own. They are asked at every advance.
    explicit OnboardingState(Settings &settings, std::function<bool()> isSystemModelAvailable = {},
                             std::function<bool()> hasVideo = {}, QObject *parent = nullptr);

    Step currentStep() const { return m_currentStep; }
    void setCurrentStep(Step step);
    bool didComplete() const { return m_didComplete; }
    void setDidComplete(bool done);
    bool skippedModelDownload() const { return m_skippedModelDownload; }
    void setSkippedModelDownload(bool skipped) { m_skippedModelDownload = skipped; }

    void advance();
    void finishOrShowVideo();
    void goBack();
    // Back to the recap, not finished, nothing skipped.
    void reset();

signals:
    void currentStepChanged(OnboardingState::Step step);
    void didCompleteChanged(bool done);

private:
    void finish();

    Settings &m_settings;
    std::function<bool()> m_isSystemModelAvailable;
    std::function<bool()> m_hasVideo;
    Step m_currentStep = Step::recap;
    bool m_didComplete = false;
    bool m_skippedModelDownload = false;
};
