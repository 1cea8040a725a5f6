/*
 * Moves onboarding through its steps and announces each change by signal. advance() goes from the
 * recap to the download, or past it when the system model is available, then to the video if there
 * is one, and ends in finish(). goBack() walks the same path in reverse, using the skip flag to
 * know which step came before the video. The setters emit only on a real change, so listeners may
 * set a value again without causing a loop.
 */
#include "App/Onboarding/OnboardingState.h"

#include "App/Onboarding/GettingStartedVideo.h"

#include "Common/Settings.h"
#include "Documents/Analytics/Analytics.h"
#include "Models/LocalModelCatalogEntry.h"

std::optional<OnboardingState::Step> OnboardingState::stepFromRawValue(int rawValue)
{
    // Checked before the cast, because static_cast would also turn a number such as 3 into a Step
    // that no switch here handles.
    if (rawValue < 0 || rawValue > 2)
        return std::nullopt;
    return static_cast<Step>(rawValue);
}

OnboardingState::OnboardingState(Settings &settings, std::function<bool()> isSystemModelAvailable,
                                 std::function<bool()> hasVideo, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_isSystemModelAvailable(systemModelAvailabilityOrPlatformRule(std::move(isSystemModelAvailable)))
    , m_hasVideo(hasVideo ? std::move(hasVideo) : std::function<bool()>(&hasGettingStartedVideo))
{}

void OnboardingState::setCurrentStep(Step step)
{
    if (step == m_currentStep)
        return;
    m_currentStep = step;
    emit currentStepChanged(step);
}

void OnboardingState::setDidComplete(bool done)
{
    if (done == m_didComplete)
        return;
    m_didComplete = done;
    emit didCompleteChanged(done);
}

void OnboardingState::advance()
{
    switch (m_currentStep) {
    case Step::recap:
        if (m_isSystemModelAvailable()) {
            // Set before the step changes, so that goBack() from the video returns to the recap
            // and not to a download page the user never saw.
            m_skippedModelDownload = true;
            // The choice holds for this run also when it could not be saved (the settings announce
            // that).
            m_settings.save(Settings::localModelProvider, rawValue(LocalModelProviderKind::foundationModels));
            finishOrShowVideo();
        } else {
            m_skippedModelDownload = false;
            setCurrentStep(Step::download);
        }
        break;
    case Step::download:
        m_skippedModelDownload = false;
        finishOrShowVideo();
        break;
    case Step::video:
        finish();
        break;
    }
}

void OnboardingState::finishOrShowVideo()
{
    if (m_hasVideo())
        setCurrentStep(Step::video);
    else
        finish();
}

void OnboardingState::goBack()
{
    switch (m_currentStep) {
    case Step::recap:
        break;
    case Step::download:
        setCurrentStep(Step::recap);
        break;
    case Step::video:
        setCurrentStep(m_skippedModelDownload ? Step::recap : Step::download);
        break;
    }
}

void OnboardingState::reset()
{
    // Goes through the setters, so a listening window returns to the recap by itself.
    setCurrentStep(Step::recap);
    setDidComplete(false);
    m_skippedModelDownload = false;
}

void OnboardingState::finish()
{
    // A second press while the window is closing must not finish twice.
    if (m_didComplete)
        return;
    captureAnalyticsEvent(QStringLiteral("onboarding_completed"));
    setDidComplete(true);
}
