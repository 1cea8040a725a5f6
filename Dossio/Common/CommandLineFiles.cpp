/*
 * Rewrites a command line before a parser sees it, so that existing files whose names begin with
 * "-" come out as "./-name". A single pass over the arguments carries two pieces of state: whether
 * the next argument is an option's value, and whether "--" has gone by. What counts as an option
 * is decided from the caller's list alone, before the disk is looked at.
 */
#include "Common/CommandLineFiles.h"

#include <QDir>
#include <QFileInfo>

namespace CommandLineFiles {
namespace {

// How an argument spells an option: "-x" for a one-letter name, "--name" for a longer one.
QString spelling(const QString &name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

struct OptionSpelling
{
    bool isOption = false;
    // Written without "=value": the next argument is the value.
    bool valueFollows = false;
};

OptionSpelling spellingOf(const QString &argument, const QList<QCommandLineOption> &options)
{
    for (const QCommandLineOption &option : options) {
        const bool takesValue = !option.valueName().isEmpty();
        for (const QString &name : option.names()) {
            const QString spelled = spelling(name);
            if (argument == spelled)
                return {true, takesValue};
            // With an option "jobs" that takes a value, "--jobs=2" matches here and leaves nothing
            // pending, while a bare "--jobs" matched above claims the next argument.
            if (takesValue && argument.startsWith(spelled + QLatin1Char('=')))
                return {true, false};
        }
    }
    return {};
}

} // namespace

QStringList withDashFilesAsPaths(const QStringList &arguments, const QString &workingDirectory,
                                 const QList<QCommandLineOption> &options)
{
    QStringList result;
    result.reserve(arguments.size());
    const QDir base(workingDirectory);
    bool valueNext = false;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // Must be read before valueNext is cleared below, which limits the exemption to one
        // argument. In "--jobs -- -a.jpg" the "--" is the value of "--jobs", so it does not end
        // the options and "-a.jpg" is still examined.
        const bool examined = i > 0 && !optionsEnded && !valueNext;
        valueNext = false;
        if (!examined || !argument.startsWith(QLatin1Char('-'))) {
            result.append(argument);
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            result.append(argument);
            continue;
        }
        const OptionSpelling known = spellingOf(argument, options);
        if (known.isOption) {
            valueNext = known.valueFollows;
            result.append(argument);
            continue;
        }
        // Never absolute (it begins with "-"), so "./" names the same file and is no option.
        result.append(QFileInfo::exists(base.absoluteFilePath(argument)) ? QStringLiteral("./") + argument
                                                                         : argument);
    }
    return result;
}

QString doubleDashHint(const QString &programName)
{
    return QStringLiteral("Names after \u201c--\u201d are files, also those that begin with \u201c-\u201d: "
                          "%1 -- FILE...")
        .arg(programName);
}

} // namespace CommandLineFiles
