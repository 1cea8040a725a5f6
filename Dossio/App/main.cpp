#include <QApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dossio"));
    QTextStream(stderr)
        << "Dossio: the main window is not built yet; the core library and the token field are.\n";
    return 0;
}
