#include "TestEnvironment.h"
#include "TestRun.h"

#include <QApplication>

int main(int argc, char **argv)
{
    DossioTest::prepareProcessEnvironment();
#ifdef DOSSIO_DOCUMENT_READER_PATH
    // The application's reader processes are the ones just built, not whatever lies beside the test.
    qputenv("DOSSIO_DOCUMENT_READER", DOSSIO_DOCUMENT_READER_PATH);
#endif
    QApplication app(argc, argv);
    DossioTest::prepareApplication();
    return DossioTest::runAllTests(argc, argv);
}
