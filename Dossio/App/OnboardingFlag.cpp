/*
 * Keeps one yes/no flag in QSettings: read once at construction, written on each set, with
 * changed() emitted only when the value differs.
 */
#include "OnboardingFlag.h"

#include <QSettings>

const QString OnboardingFlag::settingsKey = QStringLiteral("hasCompletedOnboarding");

OnboardingFlag::OnboardingFlag(QObject *parent)
    : QObject(parent)
    , m_completed(QSettings().value(settingsKey, false).toBool())
{}

void OnboardingFlag::setCompleted(bool completed)
{
    QSettings().setValue(settingsKey, completed);
    if (completed == m_completed)
        return;
    m_completed = completed;
    emit changed(completed);
}
