// Drives the end-to-end strain test's batch through the real application and prints how long the
// main window's event loop was kept from a 20 ms timer at most, from the drop of two hundred files
// until all were read and renamed. Run it on an X display (`xvfb-run -a`), else it runs headless.
// Private home, settings and temporary folders, as in the tests; DOSSIO_E2E_SHOTS=FOLDER keeps the
// pictures.

#include "RecordingAnalyticsClient.h"
#include "StrainRun.h"
#include "TestEnvironment.h"

#include "App/DossioApp.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    const char *display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0')
        setenv("QT_QPA_PLATFORM", "xcb", 0);
    DossioTest::prepareProcessEnvironment();
    // The document reader built with this program.
    qputenv("DOSSIO_DOCUMENT_READER", DOSSIO_DOCUMENT_READER_PATH);
    qunsetenv("DOSSIO_VIDEO_URL");
    QApplication application(argc, argv);
    DossioTest::prepareApplication();
    // As in the test: analytics events are recorded in memory, never sent.
    const auto analytics = std::make_shared<DossioTest::RecordingAnalyticsClient>();

    DossioTest::StrainRun strain(DossioTest::testRootPath() + QStringLiteral("/strain"));
    const QStringList unprepared = strain.prepare();
    for (const QString &failure : unprepared)
        std::fprintf(stderr, "%s\n", qPrintable(failure));
    if (!unprepared.isEmpty())
        return 1;

    const std::unique_ptr<DossioApp> app = DossioTest::StrainRun::launchReturningUsersApp(analytics);
    DossioTest::ScreenShots shots(QStringLiteral("strain"));
    const DossioTest::StrainRun::Report report = strain.run(*app, shots);
    for (const QString &failure : report.failures)
        std::fprintf(stderr, "%s\n", qPrintable(failure));
    if (!report.completed)
        return 1;
    std::printf("files: %lld (platform %s)\n", static_cast<long long>(strain.planned().size()),
                qPrintable(QGuiApplication::platformName()));
    std::printf("largest event loop gap: %lld ms\n", static_cast<long long>(report.largestGapMilliseconds));
    std::printf("all read after: %lld ms\n", static_cast<long long>(report.processedAfterMilliseconds));
    std::printf("all renamed after: %lld ms\n", static_cast<long long>(report.renamedAfterMilliseconds));
    // A gap measured on a machine too busy to let the empty window settle says little of the window.
    if (!report.settledBeforeDrop)
        std::fprintf(stderr, "the window's event loop did not settle before the drop\n");
    return report.failures.isEmpty() && report.settledBeforeDrop ? 0 : 1;
}
