#include "App/Shell/LaunchModelWarmUp.h"

#include "App/Onboarding/OnboardingFlag.h"

#include "Documents/DocumentStore.h"
#include "Models/LocalModelStore.h"

#include <QPointer>

LaunchModelWarmUp::LaunchModelWarmUp(OnboardingFlag &flag, DocumentStore &store, LocalModelStore &modelStore,
                                     QObject *parent)
    : LaunchModelWarmUp(
          flag, [store = QPointer<DocumentStore>(&store)] { return store && store->isProcessing(); },
          [modelStore = QPointer<LocalModelStore>(&modelStore)] {
              if (modelStore)
                  modelStore->warmActiveModelAtLaunch();
          },
          parent)
{}

LaunchModelWarmUp::LaunchModelWarmUp(OnboardingFlag &flag, std::function<bool()> isProcessing,
                                     std::function<void()> warm, QObject *parent)
    : QObject(parent)
    , m_flag(flag)
    , m_isProcessing(std::move(isProcessing))
    , m_warm(std::move(warm))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(2000);
    connect(&m_timer, &QTimer::timeout, this, &LaunchModelWarmUp::fire);
    connect(&m_flag, &OnboardingFlag::changed, this, [this] {
        // The flag is the run's identity: a change cancels the waiting run and starts a new one.
        m_timer.stop();
        run();
    });
}

void LaunchModelWarmUp::start()
{
    run();
}

void LaunchModelWarmUp::run()
{
    if (!m_flag.isCompleted() || m_didSchedule)
        return;
    // Set before the wait, so a cancelled or skipped run uses up the process's chance.
    m_didSchedule = true;
    m_timer.start();
}

void LaunchModelWarmUp::fire()
{
    if (m_isProcessing && m_isProcessing())
        return;
    if (m_warm)
        m_warm();
}
