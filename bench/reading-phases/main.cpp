// dossio-reading-phases FILE...: reads each file in this process as a document reader does (the
// recogniser's measured settings, one OpenMP thread, two pooled threads) but without any limit or
// budget, and prints one JSON line per file: the outcome and the CPU time of each phase of the
// reading, on the process's CPU clock as the reader's budgets count it. Trusted files only: a
// hostile one runs here for as long as it takes.
//
// dossio-reading-phases --write-hostile DIR: writes into DIR the slow hostile files the tests build
// (at full size), to time them through dossio-extract.

#include "HeicFixture.h"
#include "HostileDocumentFixtures.h"

#include "Extraction/DocumentReading.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr std::array phases = {
    std::pair{DocumentReadPhase::opening, "opening"},
    std::pair{DocumentReadPhase::textLayer, "textLayer"},
    std::pair{DocumentReadPhase::rendering, "rendering"},
    std::pair{DocumentReadPhase::decoding, "decoding"},
    std::pair{DocumentReadPhase::recognition, "recognition"},
};

double cpuMilliseconds()
{
    timespec now = {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The CPU time of each phase of one document.
class PhaseClock final : public DocumentPhaseWatch
{
public:
    void phaseStarted(DocumentReadPhase) const override { m_started = cpuMilliseconds(); }
    void phaseEnded(DocumentReadPhase phase) const override
    {
        m_milliseconds[size_t(phase)] += cpuMilliseconds() - m_started;
    }
    void reset() const { m_milliseconds = {}; }
    double of(DocumentReadPhase phase) const { return m_milliseconds[size_t(phase)]; }

private:
    mutable double m_started = 0;
    mutable std::array<double, phases.size()> m_milliseconds = {};
};

int writeHostile(const QString &folder)
{
    using namespace HostileDocumentFixtures;
    if (!QDir().mkpath(folder))
        return 1;
    const QDir dir(folder);
    const bool written =
        writeManyScanJpeg(dir.filePath(QStringLiteral("many-scans.jpg")), QSize(8000, 6000), 30000) &&
        DossioTest::writeHeicGrid(dir.filePath(QStringLiteral("many-tiles.heic")), 141, 141) &&
        writePathOperatorPdf(dir.filePath(QStringLiteral("path-operators.pdf")), slowPathPaintings) &&
        writeMeshShadingPdf(dir.filePath(QStringLiteral("mesh-shading.pdf")), slowMeshPatches);
    return written ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // As the reader process has it (see DocumentReaderPool and the reader's main).
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    ::setenv("OMP_NUM_THREADS", "1", 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    const QStringList arguments = application.arguments().mid(1);
    if (arguments.size() == 2 && arguments.constFirst() == QLatin1String("--write-hostile"))
        return writeHostile(arguments.at(1));

    const PhaseClock clock;
    const InProcessDocumentReader reader(nullptr, true, &clock);
    for (const QString &file : arguments) {
        clock.reset();
        const double started = cpuMilliseconds();
        const DocumentReadResult result = reader.read(file, {}, nullptr);
        const double total = cpuMilliseconds() - started;
        QJsonObject times;
        for (const auto &[phase, name] : phases)
            times.insert(QLatin1String(name), qRound(clock.of(phase)));
        times.insert(QStringLiteral("total"), qRound(total));
        const QJsonObject line{
            {QStringLiteral("file"), file},
            {QStringLiteral("outcome"),
             result.ok() ? QStringLiteral("read") : documentReadFailureMessage(result.failure)},
            {QStringLiteral("cpu_ms"), times},
        };
        std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
    }
    return 0;
}
