/*
 * Decides what a start does by getting the private temporary folder and running a SingleInstance
 * in it, then turning its role into an outcome and a message. Failing to get the folder or the
 * lock still ends in run, so neither can keep the user from a window. Only the first role hands
 * its SingleInstance to the caller; otherwise it is destroyed on return.
 */
#include "App/InstanceCheck.h"

#include "Common/PrivateTemporaryFolder.h"

InstanceCheck checkInstance(const QStringList &files, int handOverTimeoutMs)
{
    const auto cannotTell = [](const QString &why) {
        return InstanceCheck{
            InstanceCheck::Outcome::run, nullptr,
            QStringLiteral("Dossio cannot tell whether it is already running: %1\n").arg(why)};
    };
    const PrivateTemporaryFolderResult folder = privateTemporaryFolder();
    if (!folder.ok())
        return cannotTell(folder.errorDescription());

    auto instance = std::make_unique<SingleInstance>(*folder.path);
    switch (instance->start(files, handOverTimeoutMs)) {
    case SingleInstance::Role::first:
        return InstanceCheck{InstanceCheck::Outcome::run, std::move(instance), {}};
    case SingleInstance::Role::withoutLock:
        return cannotTell(instance->lockError());
    case SingleInstance::Role::handedOver:
        return InstanceCheck{InstanceCheck::Outcome::handedOver, nullptr, {}};
    case SingleInstance::Role::unanswered:
        // Leaves the switch with the instance still alive, because the message below needs its
        // handOverError().
        break;
    }
    return InstanceCheck{InstanceCheck::Outcome::unanswered, nullptr,
                         QStringLiteral("Could not reach the Dossio that is running: %1. %2\n")
                             .arg(instance->handOverError(),
                                  files.isEmpty()
                                      ? QStringLiteral("Try again, or quit it first.")
                                      : QStringLiteral("The files named here were not opened; try again, "
                                                       "or quit it first."))};
}
