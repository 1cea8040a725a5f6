/*
 * Turns settings failures into message texts and routes each to the window that should show it. A
 * start fault or a failed save becomes a DocumentStoreError, and present() then hands it to the
 * StoreErrorPresenter of a chosen window or holds it in m_awaitingOnboarding. That list is emptied
 * when the onboarding window opens or when onboarding completes, whichever comes first. Windows
 * opened through ShellWindows get their presenter in adoptWindow(), so this object has to exist
 * before they open.
 */
#include "App/Shell/SettingsErrorPresenter.h"

#include "App/Onboarding/GettingStartedVideo.h"
#include "App/Onboarding/OnboardingFlag.h"
#include "App/Onboarding/OnboardingWindow.h"
#include "App/Settings/SettingsWindow.h"
#include "App/Shell/ShellWindows.h"

#include "Common/Settings.h"
#include "MainWindow/StoreErrorPresenter.h"

#include <QWidget>

#include <utility>

SettingsErrorPresenter::SettingsErrorPresenter(Settings &settings, ShellWindows &windows,
                                               OnboardingFlag &onboarding, QObject *parent)
    : QObject(parent)
    , m_windows(windows)
    , m_onboarding(onboarding)
{
    connect(&settings, &Settings::saveFailed, this, [this](const FileError &error) {
        // The text is built now and captured by value, because the signal's error is only a
        // reference and the queued call runs after it is gone. With this as the context, the call
        // is dropped if the presenter is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, error = failedSaveError(error)] { present(error, true); }, Qt::QueuedConnection);
    });
    connect(&m_windows, &ShellWindows::windowOpened, this, &SettingsErrorPresenter::adoptWindow);
    // Onboarding completed before its window opened: the main window is the first one seen.
    connect(&m_onboarding, &OnboardingFlag::changed, this, [this](bool completed) {
        // std::exchange empties the member before the loop, so the loop walks a list of its own
        // and no error is told twice.
        if (completed)
            for (const DocumentStoreError &error : std::exchange(m_awaitingOnboarding, {}))
                present(error, false);
    });
}

void SettingsErrorPresenter::presentStartFault(const SettingsStartFault &fault)
{
    present(startFaultError(fault), false);
}

DocumentStoreError SettingsErrorPresenter::startFaultError(const SettingsStartFault &fault)
{
    // The fault is recast as a failed save, so both cases share one text.
    if (fault.kind == SettingsStartFault::Kind::unwritableFile)
        return failedSaveError(FileError{FileErrorCode::notSaved, fault.path, {}, 0, fault.reason});
    if (fault.kind == SettingsStartFault::Kind::unusableFolder)
        return {QStringLiteral("Couldn\u2019t Use the Settings Folder"),
                QStringLiteral(
                    "\u201c%1\u201d can\u2019t hold the settings: %2. Nothing there is changed: Dossio "
                    "starts with the default settings and keeps the changes of this run in memory, "
                    "saving none of them until the folder can be used and Dossio is started again.")
                    .arg(fault.path, fault.reason)};
    const QString title = QStringLiteral("Couldn\u2019t Read the Settings");
    const QString notRead =
        QStringLiteral("\u201c%1\u201d couldn\u2019t be read: %2.").arg(fault.path, fault.reason);
    // Here arg() binds to the second literal only, not to the joined text, so a "%1" inside the
    // path already placed in notRead stays as it is.
    if (!fault.movedTo.isEmpty())
        return {title, notRead + QStringLiteral(" It was moved to \u201c%1\u201d, and Dossio starts with the "
                                                "default settings.")
                                     .arg(fault.movedTo)};
    return {title,
            notRead + QStringLiteral(" It couldn\u2019t be moved aside (%1), so it is left as it is: Dossio "
                                     "starts with the default settings and saves no change to them until "
                                     "the file is moved or deleted and Dossio is started again.")
                          .arg(fault.moveFailure)};
}

DocumentStoreError SettingsErrorPresenter::failedSaveError(const FileError &error)
{
    // Said of the settings as a whole, since it is told once for every save that fails alike, and
    // the value that failed may be one Dossio keeps by itself, not a change of the user's.
    return {
        QStringLiteral("Couldn\u2019t Save the Settings"),
        QStringLiteral("Dossio can\u2019t save its settings in \u201c%1\u201d: %2. Until it can, settings "
                       "changed in this run apply only until Dossio quits.")
            .arg(error.path, fileErrorReason(error))};
}

void SettingsErrorPresenter::present(const DocumentStoreError &error, bool fromActiveWindow)
{
    if (fromActiveWindow) {
        // The first window that both has a presenter and is active wins. presenterOf() gives null
        // for a window that isn't open, and the test stops there before using the window.
        for (const QString &identifier : {SettingsWindow::identifier, GettingStartedVideoWindow::identifier,
                                          OnboardingWindow::identifier, QStringLiteral("main")}) {
            QWidget *window = m_windows.window(identifier);
            if (StoreErrorPresenter *presenter = presenterOf(window); presenter && window->isActiveWindow()) {
                presenter->present(error);
                return;
            }
        }
    }
    // Once onboarding is complete nothing is queued: if the main window is gone, the error is
    // dropped.
    if (m_onboarding.isCompleted()) {
        if (StoreErrorPresenter *presenter = presenterOf(m_windows.mainWindow()))
            presenter->present(error);
        return;
    }
    if (StoreErrorPresenter *presenter = presenterOf(m_windows.window(OnboardingWindow::identifier)))
        presenter->present(error);
    else
        m_awaitingOnboarding.append(error);
}

// Runs while openWindow() is still at work, before the window is brought to the front, so the
// presenter is in place by then.
void SettingsErrorPresenter::adoptWindow(const QString &identifier, QWidget *window)
{
    if (window == m_windows.mainWindow() || presenterOf(window))
        return;
    auto *presenter = new StoreErrorPresenter(nullptr, window);
    if (identifier != OnboardingWindow::identifier)
        return;
    for (const DocumentStoreError &error : std::exchange(m_awaitingOnboarding, {}))
        presenter->present(error);
}

StoreErrorPresenter *SettingsErrorPresenter::presenterOf(QWidget *window)
{
    // Direct children only, so a presenter belonging to a nested child window isn't taken for this
    // window's own.
    return window ? window->findChild<StoreErrorPresenter *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}
