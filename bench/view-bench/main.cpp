// Measures the list and table models over the real document store at two list sizes and prints,
// per operation, the time at each size and the ratio of the two.

#include "Common/PrivateTemporaryFolder.h"
#include "Documents/DocumentStore.h"
#include "MainWindow/DocumentList/DocumentItemModel.h"
#include "MainWindow/DocumentList/FileTableSortModel.h"
#include "MainWindow/RenameAllProgressButton.h"

#include <QApplication>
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

// Answers at once with varied vendors and amounts, so the measured costs are the views' own.
class InstantSuggestions final : public RenameSuggestionProviding
{
public:
    RenameSuggestionResult suggestName(const RenameSuggestionRequest &request) const override
    {
        const size_t hash = qHash(request.filePath);
        RenameSuggestion suggestion;
        suggestion.fields.merchant = QStringLiteral("Vendor %1").arg(hash % 97);
        suggestion.fields.date = QStringLiteral("2024-03-15");
        suggestion.fields.currency = QStringLiteral("CHF");
        suggestion.fields.amount =
            QStringLiteral("%1.%2").arg(hash % 5000).arg(hash % 100, 2, 10, QLatin1Char('0'));
        suggestion.fields.vatPercent = QStringLiteral("%1").arg(hash % 25);
        suggestion.fields.vatAmount =
            QStringLiteral("%1.%2").arg(hash % 500).arg(hash % 100, 2, 10, QLatin1Char('0'));
        suggestion.confidence = static_cast<double>(hash % 100) / 100.0;
        return suggestion;
    }
};

using Column = PDFRenameItemTableComparator::Column;
using Order = PDFRenameItemTableComparator::Order;

// Every column the table sorts by, in the order measured: each sort starts from another column's
// order, so its keys are made afresh. "name" and "amount" first, as measured before.
const QList<std::pair<const char *, Column::Kind>> sortColumns = {
    {"amount", Column::Kind::amount},
    {"name", Column::Kind::originalName},
    {"new filename", Column::Kind::newFilename},
    {"status", Column::Kind::statusIcon},
    {"date", Column::Kind::date},
    {"vendor", Column::Kind::vendor},
    {"currency", Column::Kind::currency},
    {"VAT %", Column::Kind::vatPercent},
    {"VAT amount", Column::Kind::vatAmount},
    {"state", Column::Kind::state},
    {"confidence", Column::Kind::confidence},
    {"file type", Column::Kind::fileType},
};

struct Timings
{
    double add = std::numeric_limits<double>::max();
    double rowChange = std::numeric_limits<double>::max();
    // By the index of sortColumns.
    QList<double> sortBy = QList<double>(sortColumns.size(), std::numeric_limits<double>::max());
    double renameAllState = std::numeric_limits<double>::max();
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
    const auto root = privateTemporarySubfolder(QStringLiteral("view-bench"));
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
    DocumentItemModel model(&store);
    FileTableSortModel table(&model);
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });

    // The store and the shared model take the rows; the table's order is built by the sorts below.
    best.add = std::min(best.add, millisecondsOf([&] { store.addFiles(paths); }));
    while (store.isProcessing())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    for (qsizetype i = 0; i < sortColumns.size(); ++i) {
        best.sortBy[i] = std::min(best.sortBy[i], millisecondsOf([&] {
                                      table.setSortOrder({{sortColumns.at(i).second, Order::forward}});
                                      // The proxy sorts when its rows are first asked for.
                                      (void)table.sourceRow(0);
                                  }));
    }
    table.setSortOrder({{Column::Kind::originalName, Order::forward}});
    if (model.item(table.sourceRow(1)).originalName != QStringLiteral("Scan 1.pdf")) {
        err << "the table is not in name order\n";
        return false;
    }

    // One field edit of one document, as the inspector makes per keystroke, with the table sorted
    // by name: the store recomposes that document, the model emits one dataChanged, the table
    // keeps its order.
    constexpr int edits = 200;
    const QUuid edited = store.items().at(count / 2).id;
    const double editTotal = millisecondsOf([&] {
        for (int i = 0; i < edits; ++i)
            store.updateField(edited, RenameFieldKey::merchant(), QStringLiteral("Edited %1").arg(i));
    });
    best.rowChange = std::min(best.rowChange, editTotal / edits);
    if (resets != 0) {
        err << "a row change reset the model\n";
        return false;
    }

    constexpr int refreshes = 20;
    qsizetype sink = 0;
    const double stateTotal = millisecondsOf([&] {
        for (int i = 0; i < refreshes; ++i) {
            const QList<PDFRenameItem> &items = store.items();
            sink += RenameAllProgressButton::renamableItemCount(items);
            sink += static_cast<qsizetype>(RenameAllProgressButton::renameProgress(items) * 10);
            sink += store.canRenameAll() ? 1 : 0;
        }
    });
    best.renameAllState = std::min(best.renameAllState, stateTotal / refreshes);
    return sink > 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Keep freed memory in the process, so large runs do not start on fresh pages (see store-bench).
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("DossioBench"));
    QCoreApplication::setApplicationName(QStringLiteral("dossio-view-bench"));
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
        out << name << ": " << QString::number(smallMs, 'f', 3) << " ms at " << small << ", "
            << QString::number(largeMs, 'f', 3) << " ms at " << large << "\n";
    };
    report("add", atSmall.add, atLarge.add);
    report("row change", atSmall.rowChange, atLarge.rowChange);
    for (qsizetype i = 0; i < sortColumns.size(); ++i)
        report(qPrintable(QStringLiteral("sort by %1").arg(QLatin1String(sortColumns.at(i).first))),
               atSmall.sortBy.at(i), atLarge.sortBy.at(i));
    report("rename-all state", atSmall.renameAllState, atLarge.renameAllState);
    const auto ratio = [&](const char *name, double smallMs, double largeMs) {
        out << name << " ratio 10k/1k: " << QString::number(largeMs / smallMs, 'f', 1) << "\n";
    };
    ratio("add", atSmall.add, atLarge.add);
    ratio("row change", atSmall.rowChange, atLarge.rowChange);
    for (qsizetype i = 0; i < sortColumns.size(); ++i)
        ratio(qPrintable(QStringLiteral("sort by %1").arg(QLatin1String(sortColumns.at(i).first))),
              atSmall.sortBy.at(i), atLarge.sortBy.at(i));
    ratio("rename-all state", atSmall.renameAllState, atLarge.renameAllState);
    return EXIT_SUCCESS;
}
