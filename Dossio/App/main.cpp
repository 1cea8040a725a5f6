#include "BuildInfo.h"
#include "DossioApp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The GStreamer media backend can hang without its plugins; ffmpeg ships with Qt Multimedia.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Dossio"));
    QApplication::setApplicationName(QStringLiteral("Dossio"));
    // No display name: on X11 and Wayland Qt appends it to every window title, and the titles
    // ("Dossio", "Dossio Settings", "Dossio Onboarding") already name the application.
    QApplication::setDesktopFileName(QString::fromUtf8(Dossio::BuildInfo::bundleIdentifier));

    DossioApp app;
    app.launch();
    return QApplication::exec();
}
