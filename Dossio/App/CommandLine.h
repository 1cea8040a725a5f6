#pragma once

#include <QString>
#include <QStringList>

// What the program was asked to do by its arguments: `dossio [FILE...]`, `--help`, `--version`.
struct CommandLineRequest
{
    enum class Action {
        // Start (or hand the files to the Dossio already running).
        run,
        // Print `text` to standard output and end with exit code 0.
        printHelp,
        printVersion,
        // Print `text` to standard error and end with exit code 1.
        fail,
    };

    Action action = Action::run;
    // For run: every file argument as an absolute, cleaned path, in the given order. Relative
    // paths are resolved against the working directory of the process that was started, since a
    // running Dossio that receives them has a working directory of its own.
    QStringList files;
    // For run: one line per file that the list will leave out (not a PDF or image, missing, a
    // folder, ...), for the terminal; those files are still passed on, and the list applies its
    // own rules to them.
    QStringList warnings;
    QString text;
};

// Parses the arguments (the first is the program as started). Help and version win over an
// unknown option, so `dossio --help` works whatever else is on the line; "--" ends the options,
// for a file whose name starts with "-". Empty arguments are ignored.
CommandLineRequest parseCommandLine(const QStringList &arguments, const QString &workingDirectory);
