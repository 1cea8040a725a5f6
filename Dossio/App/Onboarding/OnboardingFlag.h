#pragma once

#include <QObject>

class Settings;

// The persisted switch between onboarding and normal use: "hasCompletedOnboarding" in the
// settings, false when absent. The application makes one and hands it to the onboarding gate, the
// menu commands and the launch warm-up. Main thread; `changed` fires only when the value changes.
class OnboardingFlag final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingFlag)

public:
    // Reads the stored value once; later writes by others are not watched.
    explicit OnboardingFlag(Settings &settings, QObject *parent = nullptr);

    bool isCompleted() const { return m_completed; }
    // Persists at once.
    void setCompleted(bool completed);

signals:
    void changed(bool completed);

private:
    Settings &m_settings;
    bool m_completed = false;
};
