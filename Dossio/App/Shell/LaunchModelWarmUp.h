#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class DocumentStore;
class LocalModelStore;
class OnboardingFlag;

// Warms the chosen local model once per process, 2 s after the main window is in use: started at
// start() and again on every change of the onboarding flag (a change cancels a waiting run). A run
// ends at once while onboarding is incomplete or when an earlier run was scheduled; otherwise it
// uses up the process's one chance, waits, and warms the application's model store unless
// documents are being processed by then.
// Wiring: construct with the application's stores (not the onboarding window's model store) and
// call start() when the main window is shown.
class LaunchModelWarmUp final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LaunchModelWarmUp)

public:
    LaunchModelWarmUp(OnboardingFlag &flag, DocumentStore &store, LocalModelStore &modelStore,
                      QObject *parent = nullptr);
    // The same rule over given checks (tests).
    LaunchModelWarmUp(OnboardingFlag &flag, std::function<bool()> isProcessing, std::function<void()> warm,
                      QObject *parent = nullptr);

    void setDelay(int milliseconds) { m_timer.setInterval(milliseconds); }
    void start();

    bool didScheduleLaunchModelWarm() const { return m_didSchedule; }
    bool isWaiting() const { return m_timer.isActive(); }

private:
    void run();
    void fire();

    OnboardingFlag &m_flag;
    std::function<bool()> m_isProcessing;
    std::function<void()> m_warm;
    QTimer m_timer;
    bool m_didSchedule = false;
};
