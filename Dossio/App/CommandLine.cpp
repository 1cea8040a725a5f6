#include "App/CommandLine.h"

#include "BuildInfo.h"

#include "Common/CommandLineFiles.h"
#include "Documents/PathAdmission.h"

#include <QCommandLineParser>
#include <QDir>

CommandLineRequest parseCommandLine(const QStringList &arguments, const QString &workingDirectory)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Gives PDFs and images of receipts and invoices meaningful file names.\n"
                       "Files named here are added to the list; when Dossio is already running, "
                       "they are added to its list."));
    // Not addHelpOption(): it also offers --help-all, whose text helpText() cannot give.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays the version and exits."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(
        QStringLiteral("files"),
        QStringLiteral("PDFs or images to add. A name that begins with \u201c-\u201d is a file when the "
                       "file exists; after \u201c--\u201d every name is a file."),
        QStringLiteral("[--] [FILE...]"));

    CommandLineRequest request;
    const bool parsed =
        parser.parse(CommandLineFiles::withDashFilesAsPaths(arguments, workingDirectory, {help, version}));
    if (parser.isSet(help)) {
        request.action = CommandLineRequest::Action::printHelp;
        request.text = parser.helpText();
        return request;
    }
    if (parser.isSet(version)) {
        request.action = CommandLineRequest::Action::printVersion;
        request.text = QStringLiteral("Dossio %1 (%2)\n")
                           .arg(QString::fromUtf8(Dossio::BuildInfo::version),
                                QString::fromUtf8(Dossio::BuildInfo::buildNumber));
        return request;
    }
    if (!parsed) {
        request.action = CommandLineRequest::Action::fail;
        request.text = parser.errorText() + QLatin1Char('\n') +
                       CommandLineFiles::doubleDashHint(QStringLiteral("dossio")) +
                       QStringLiteral("\nTry --help for the options.\n");
        return request;
    }
    const QDir base(workingDirectory);
    for (const QString &argument : parser.positionalArguments()) {
        if (argument.isEmpty())
            continue;
        const QString path = QDir::cleanPath(base.absoluteFilePath(argument));
        request.files.append(path);
        const PathAdmission admission = admitPath(path);
        if (const auto *reason = std::get_if<LeftOutPath>(&admission))
            request.warnings.append(reason->message);
    }
    return request;
}
