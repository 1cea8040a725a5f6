#include "TestEnvironment.h"
#include "TestRun.h"

#include <QApplication>

#include <cstdlib>

// For tests of the application through its real windows: on an X display when there is one
// (the test command runs them under xvfb-run), else headless.
int main(int argc, char **argv)
{
    const char *display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0')
        setenv("QT_QPA_PLATFORM", "xcb", 0);
    DossioTest::prepareProcessEnvironment();
#ifdef DOSSIO_DOCUMENT_READER_PATH
    // The document reader the application starts is the one built with it.
    qputenv("DOSSIO_DOCUMENT_READER", DOSSIO_DOCUMENT_READER_PATH);
#endif
    QApplication app(argc, argv);
    DossioTest::prepareApplication();
    return DossioTest::runAllTests(argc, argv);
}
