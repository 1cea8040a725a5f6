#include "App/CommandLine.h"
#include "App/DossioApp.h"
#include "App/InstanceCheck.h"
#include "BuildInfo.h"

#include "Extraction/DocumentImageRenderer.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>

namespace {

// How long a later start tries to reach the Dossio that holds the lock.
constexpr int handOverTimeoutMs = 10000;

void setApplicationNames()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Dossio"));
    QCoreApplication::setApplicationName(QStringLiteral("Dossio"));
}

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// Help and version go to standard output, a wrong argument to standard error.
int finish(const CommandLineRequest &request)
{
    if (request.action == CommandLineRequest::Action::fail) {
        print(stderr, request.text);
        return EXIT_FAILURE;
    }
    print(stdout, request.text);
    return EXIT_SUCCESS;
}

bool onlyPrints(const CommandLineRequest &request)
{
    return request.action == CommandLineRequest::Action::printHelp ||
           request.action == CommandLineRequest::Action::printVersion;
}

} // namespace

int main(int argc, char *argv[])
{
    // The GStreamer media backend can hang without its plugins; ffmpeg ships with Qt Multimedia.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");

    // Help and version are answered without the window system, so they work without a display.
    // Qt's own options (-platform, ...) are unknown here; they matter only for a start.
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments.append(QString::fromLocal8Bit(argv[i]));
        if (onlyPrints(parseCommandLine(arguments, QDir::currentPath()))) {
            const QCoreApplication core(argc, argv);
            setApplicationNames();
            return finish(parseCommandLine(QCoreApplication::arguments(), QDir::currentPath()));
        }
    }

    QApplication application(argc, argv);
    setApplicationNames();
    // No display name: on X11 and Wayland Qt appends it to every window title, and the titles
    // ("Dossio", "Dossio Settings", "Dossio Onboarding") already name the application.
    QApplication::setDesktopFileName(QString::fromUtf8(Dossio::BuildInfo::bundleIdentifier));

    // A file name whose bytes are not UTF-8 does not survive arguments(): Qt puts U+FFFD for each
    // byte it cannot decode. The path is passed on as it is, and the list's rule (admitPath)
    // recognises it and says that the name cannot be read.
    const CommandLineRequest request = parseCommandLine(QApplication::arguments(), QDir::currentPath());
    if (request.action != CommandLineRequest::Action::run)
        return finish(request);
    for (const QString &warning : request.warnings)
        print(stderr, warning + QLatin1Char('\n'));

    InstanceCheck check = checkInstance(request.files, handOverTimeoutMs);
    if (!check.message.isEmpty())
        print(stderr, check.message);
    switch (check.outcome) {
    case InstanceCheck::Outcome::handedOver:
        return EXIT_SUCCESS;
    case InstanceCheck::Outcome::unanswered:
        return EXIT_FAILURE;
    case InstanceCheck::Outcome::run:
        break;
    }
    // Only the process that holds the lock may do this: another Dossio of the user would lose the
    // page images of the documents it is reading.
    if (check.instance)
        DocumentImageRenderer::removeLeftoverImages();

    DossioApp app;
    if (check.instance)
        QObject::connect(check.instance.get(), &SingleInstance::filesReceived, &app, &DossioApp::openFiles);
    app.launch();
    if (!request.files.isEmpty())
        app.openFiles(request.files);
    return QApplication::exec();
}
