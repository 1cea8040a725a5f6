#include "App/Onboarding/OnboardingFlag.h"

#include "Common/Settings.h"

OnboardingFlag::OnboardingFlag(Settings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_completed(settings.value(Settings::hasCompletedOnboarding))
{}

void OnboardingFlag::setCompleted(bool completed)
{
    // A failed write is not told: the flag holds for this run, and the next launch asks for
    // onboarding again, which costs the user nothing they made.
    [[maybe_unused]] const std::optional<FileError> dropped =
        m_settings.setValue(Settings::hasCompletedOnboarding, completed);
    if (completed == m_completed)
        return;
    m_completed = completed;
    emit changed(completed);
}
