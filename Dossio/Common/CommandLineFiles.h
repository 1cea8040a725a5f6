#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

// Files whose names begin with "-" on a command line. Dossio's own names may (an empty first field
// gives "- Vendor.jpg"), so `dossio *.jpg` in such a folder must not read them as options.
namespace CommandLineFiles {

// The arguments (the first is the program as started) with every argument that begins with "-" and
// names an existing file or folder, relative to `workingDirectory`, written as "./" and the
// argument, so that a parser takes it for a file (and the path stays relative as given). Left as
// they are: the program, a spelling of one of `options` ("-h", "--help", "--jobs=2"), the value
// that follows an option taking one, and everything after "--". A file named exactly like an
// option still needs "--".
QStringList withDashFilesAsPaths(const QStringList &arguments, const QString &workingDirectory,
                                 const QList<QCommandLineOption> &options);

// The line an unknown option's message ends with: how to name a file that begins with "-" and is
// not there yet, or is named like an option.
QString doubleDashHint(const QString &programName);

} // namespace CommandLineFiles
