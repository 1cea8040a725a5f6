#include "App/Onboarding/OnboardingFlag.h"

#include "Common/Settings.h"

OnboardingFlag::OnboardingFlag(Settings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_completed(settings.value(Settings::hasCompletedOnboarding))
{}

void OnboardingFlag::setCompleted(bool completed)
{
    // The flag holds for this run also when it could not be saved (the settings announce that).
    m_settings.save(Settings::hasCompletedOnboarding, completed);
    if (completed == m_completed)
        return;
    m_completed = completed;
    emit changed(completed);
}
