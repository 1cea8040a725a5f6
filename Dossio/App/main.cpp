#include "DossioApp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Dossio"));
    QApplication::setApplicationName(QStringLiteral("Dossio"));
    QApplication::setApplicationDisplayName(QStringLiteral("Dossio"));
    QApplication::setDesktopFileName(QStringLiteral("com.tyndrel.Dossio"));

    DossioApp app;
    app.launch();
    return QApplication::exec();
}
