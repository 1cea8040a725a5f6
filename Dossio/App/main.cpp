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
    QApplication::setApplicationDisplayName(QStringLiteral("Dossio"));
    QApplication::setDesktopFileName(QStringLiteral("com.tyndrel.Dossio"));

    DossioApp app;
    app.launch();
    return QApplication::exec();
}
