#include "App/CommandLine.h"
#include "App/DossioApp.h"
#include "App/SingleInstance.h"
#include "BuildInfo.h"

#include "Common/PrivateTemporaryFolder.h"
#include "Extraction/DocumentImageRenderer.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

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

    std::unique_ptr<SingleInstance> instance;
    const PrivateTemporaryFolderResult folder = privateTemporaryFolder();
    if (folder.ok()) {
        instance = std::make_unique<SingleInstance>(*folder.path);
        switch (instance->start(request.files, handOverTimeoutMs)) {
        case SingleInstance::Role::handedOver:
            return EXIT_SUCCESS;
        case SingleInstance::Role::unanswered:
            print(stderr, QStringLiteral("Could not reach the Dossio that is running: %1. %2\n")
                              .arg(instance->handOverError(),
                                   request.files.isEmpty()
                                       ? QStringLiteral("Try again, or quit it first.")
                                       : QStringLiteral("The files named here were not opened; try again, "
                                                        "or quit it first.")));
            return EXIT_FAILURE;
        case SingleInstance::Role::first:
            // Only the first process of the user may do this: a second one would delete the page
            // images of documents the first is reading.
            DocumentImageRenderer::removeLeftoverImages();
            break;
        }
    } else {
        print(stderr, QStringLiteral("Dossio cannot tell whether it is already running: %1\n")
                          .arg(folder.errorDescription()));
    }

    DossioApp app;
    if (instance)
        QObject::connect(instance.get(), &SingleInstance::filesReceived, &app, &DossioApp::openFiles);
    app.launch();
    if (!request.files.isEmpty())
        app.openFiles(request.files);
    return QApplication::exec();
}
