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
    // For run: one line per file that the list will leave out (admitPath, PathAdmission.h), for
    // the terminal. Those files are still passed on: the list applies the same rule and names
    // them in the window.
    QStringList warnings;
    QString text;
};

// Parses the arguments (the first is the program as started). Help and version win over an
// unknown option, so `dossio --help` works whatever else is on the line. An argument that begins
// with "-" and names an existing file is that file (Dossio's own names may begin with "- "); "--"
// ends the options, for a file not there yet or named exactly like an option, and the message of
// an unknown option says so. Empty arguments are ignored.
CommandLineRequest parseCommandLine(const QStringList &arguments, const QString &workingDirectory);
