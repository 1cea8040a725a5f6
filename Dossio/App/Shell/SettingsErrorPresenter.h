#pragma once

#include "Documents/DocumentStoreError.h"

#include <QList>
#include <QObject>

class OnboardingFlag;
class Settings;
class ShellWindows;
class StoreErrorPresenter;
class QWidget;
struct SettingsStartFault;

// Tells the user what went wrong with the settings, in the window they are in: what the start
// found (SettingsStartFault: a settings file that could not be read or cannot be written, or a
// folder that cannot hold one) and saves that fail without a word of their own
// (Settings::saveFailed: once for each reason in a run, nothing of a reason the start told,
// nothing at all while the start said that the settings are held in memory). A failed save is
// told of the settings as a whole, claiming no change of the user's: the value may be one Dossio
// writes by itself (the model choice it read at launch, the window layout).
//
// The window is the active one when it is one of the application's (the settings window, say);
// else the onboarding window while onboarding is not complete, and the main window once it is.
// The start's fault is told once, in the first of these, so the onboarding window tells it when
// that opens first. Each window tells through a StoreErrorPresenter: the main window's own, and
// one made for every other window as it opens; it opens the box once its window is on screen. A
// failed save is told on the next turn of the event loop, so that one made while the main window
// closes (its layout, as the application quits) finds that window gone and shows no box.
// Main thread; the application makes one once its windows and the onboarding flag exist.
class SettingsErrorPresenter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsErrorPresenter)

public:
    SettingsErrorPresenter(Settings &settings, ShellWindows &windows, OnboardingFlag &onboarding,
                           QObject *parent = nullptr);

    void presentStartFault(const SettingsStartFault &fault);

    // The box for a start fault, and a failed save's box ("Couldn’t Save the Settings", with the
    // file and the reason); a file that cannot be written at start gets the failed save's box.
    static DocumentStoreError startFaultError(const SettingsStartFault &fault);
    static DocumentStoreError failedSaveError(const FileError &error);

private:
    void present(const DocumentStoreError &error, bool fromActiveWindow);
    void adoptWindow(const QString &identifier, QWidget *window);
    static StoreErrorPresenter *presenterOf(QWidget *window);

    ShellWindows &m_windows;
    OnboardingFlag &m_onboarding;
    // Failures for the onboarding window before it opened.
    QList<DocumentStoreError> m_awaitingOnboarding;
};
