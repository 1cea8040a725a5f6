#pragma once

#include "App/SingleInstance.h"

#include <QString>
#include <QStringList>

#include <memory>

// What a start does about the Dossio of the user that may be running, before it opens a window:
// it takes the lock in the private temporary folder (SingleInstance), or hands its files to the
// Dossio that holds it. When that folder cannot be had, or the lock cannot be made in it (the
// folder is full or read-only, say), the start cannot tell whether another Dossio runs: it opens
// its window at once all the same, and says why.
struct InstanceCheck
{
    enum class Outcome {
        // Go on and open the window.
        run,
        // The running Dossio took the files: end with success.
        handedOver,
        // A Dossio holds the lock but did not take the files in time: end with failure.
        unanswered,
    };

    Outcome outcome = Outcome::run;
    // For run: the instance that holds the lock, which answers later starts as long as it lives
    // and lets this process do what must happen once per user; null when it cannot tell.
    std::unique_ptr<SingleInstance> instance;
    // For standard error, one line ending in a line break: why it cannot tell, or why the running
    // Dossio could not be reached; empty when there is nothing to say.
    QString message;
};

// `files`: the absolute paths to hand over; `handOverTimeoutMs`: how long to keep trying to reach
// a Dossio that holds the lock. Blocking; main thread, before the event loop runs.
InstanceCheck checkInstance(const QStringList &files, int handOverTimeoutMs);
