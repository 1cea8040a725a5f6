// Measures the document store's main list operations at two list sizes and prints, per operation,
// the time at each size and the ratio of the two (10 for a cost linear in the list's length).

#include "Common/PrivateTemporaryFolder.h"
#include "Documents/DocumentStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <malloc.h>

namespace {

// Answers at once, so the measured costs are the store's own.
class InstantSuggestions final : public RenameSuggestionProviding
{
public:
    RenameSuggestionResult suggestName(const RenameSuggestionRequest &request) const override
    {
        const QString &filePath = request.filePath;
        RenameSuggestion suggestion;
        suggestion.fields.merchant = QStringLiteral("Vendor %1").arg(qHash(filePath) % 97);
        suggestion.fields.date = QStringLiteral("2024-03-15");
        suggestion.fields.currency = QStringLiteral("CHF");
        suggestion.fields.amount = QStringLiteral("1234.50");
        suggestion.confidence = 0.9;
        return suggestion;
    }
};

struct Timings
{
    double add = std::numeric_limits<double>::max();
    double recompose = std::numeric_limits<double>::max();
    double rename = std::numeric_limits<double>::max();
};

double millisecondsOf(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

bool measure(int count, Timings &best, QTextStream &err)
{
    const auto root = privateTemporarySubfolder(QStringLiteral("store-bench"));
    if (!root.ok()) {
        err << root.errorDescription() << "\n";
        return false;
    }
    QTemporaryDir folder(*root.path + QStringLiteral("/run-XXXXXX"));
    QStringList paths;
    paths.reserve(count);
    for (int i = 0; i < count; ++i) {
        paths.append(folder.filePath(QStringLiteral("Scan %1.pdf").arg(i)));
        QFile file(paths.last());
        if (!file.open(QIODevice::WriteOnly)) {
            err << "cannot create " << paths.last() << "\n";
            return false;
        }
    }

    Settings settings;
    DocumentStore store(settings, std::make_shared<InstantSuggestions>());
    best.add = std::min(best.add, millisecondsOf([&] { store.addFiles(paths); }));
    while (store.isProcessing())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    // A template whose fields every document has, so the change only recomposes.
    const QList<FilenameTemplatePart> parts = {FilenameTemplatePart::token(FilenameTemplateToken::vendor),
                                               FilenameTemplatePart::text(QStringLiteral(" ")),
                                               FilenameTemplatePart::token(FilenameTemplateToken::amount),
                                               FilenameTemplatePart::text(QStringLiteral(" ")),
                                               FilenameTemplatePart::token(FilenameTemplateToken::counter)};
    best.recompose = std::min(best.recompose, millisecondsOf([&] { store.setTemplateParts(parts); }));
    if (store.isProcessing()) {
        err << "the template change queued documents again\n";
        return false;
    }
    best.rename = std::min(best.rename, millisecondsOf([&] { store.renameAll(); }));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Keep freed memory in the process: otherwise every large run starts on fresh pages whose
    // faults (costly in a virtual machine) hide the store's own costs and bend the ratios.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    // Settings and application data of a throw-away home, never the user's own.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("DossioBench"));
    QCoreApplication::setApplicationName(QStringLiteral("dossio-store-bench"));
    QStandardPaths::setTestModeEnabled(true);

    QTextStream out(stdout);
    QTextStream err(stderr);
    constexpr int small = 1000;
    constexpr int large = 10000;
    constexpr int repetitions = 3;
    Timings atSmall;
    Timings atLarge;
    for (int i = 0; i < repetitions; ++i)
        if (!measure(small, atSmall, err) || !measure(large, atLarge, err))
            return EXIT_FAILURE;
    const auto report = [&](const char *name, double smallMs, double largeMs) {
        out << name << ": " << QString::number(smallMs, 'f', 2) << " ms at " << small << ", "
            << QString::number(largeMs, 'f', 2) << " ms at " << large << "\n";
        out << name << " ratio 10k/1k: " << QString::number(largeMs / smallMs, 'f', 1) << "\n";
    };
    report("add", atSmall.add, atLarge.add);
    report("recompose", atSmall.recompose, atLarge.recompose);
    report("rename", atSmall.rename, atLarge.rename);
    return EXIT_SUCCESS;
}
