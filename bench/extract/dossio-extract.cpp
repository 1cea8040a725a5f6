// Runs the real suggestion pipeline on the files given as arguments, two at a time as the document
// store does (documents read by the reader processes, with their limits), and prints one JSON object
// per file, in argument order, each as soon as it and every earlier file are done:
//   {"file", "date", "merchant", "currency", "amount", "vat_percent", "vat_amount", "confidence",
//    "base_name", "ms": {"recognition", "model", "other", "total"}}
// or, for a file that could not be read, {"file", "error", "ms": {...}}.
// Options (for measuring the recognition layer):
//   --jobs N            files read at once (default 2)
//   --languages a+b     Tesseract languages
//   --psm N             page segmentation mode
//   --min-side N        scale images whose shorter side is below N pixels up by whole factors
//   --threshold N       Tesseract binarisation method (0 Otsu, 1 LeptonicaOtsu, 2 Sauvola)
//   --trim 0|1          recognise only the inked part of the page
//   --tier small|medium|large|xLarge   model tier for every file (default: the stored choice)
//   --render-page PNG   write the first page of the (first) file as the recogniser is given it
//                       (upright, before trimming) and exit; this one reads in this process
//   --wall-seconds N, --cpu-seconds N, --memory-mb N   the readers' limits per document
//   --print-text        add "text": the document text the heuristics and the model read
// Without files, or with a number option given anything but a number it takes, it says so on
// standard error and exits with 1.

#include "Common/CommandLineFiles.h"
#include "Common/Settings.h"
#include "Extraction/DocumentReaderPool.h"
#include "Extraction/ExtractionModelService.h"
#include "Extraction/RenameSuggestionService.h"
#include "Extraction/TesseractTextRecognizer.h"
#include "Models/InferenceServerPool.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Stage times of the run on the current thread: each file runs start to end on one thread.
thread_local double recognitionMs = 0;
thread_local double modelMs = 0;
thread_local QString documentText;

// The reader processes, with the recognition time each reports kept for the file's line.
class TimedReader final : public DocumentReader
{
public:
    explicit TimedReader(std::shared_ptr<const DocumentReader> inner)
        : m_inner(std::move(inner))
    {}

    DocumentReadResult read(const QString &filePath, const DocumentReadOptions &options,
                            const std::atomic_bool *cancelled) const override
    {
        DocumentReadResult result = m_inner->read(filePath, options, cancelled);
        recognitionMs = result.reading ? result.reading->recognitionMilliseconds : 0;
        return result;
    }

private:
    std::shared_ptr<const DocumentReader> m_inner;
};

QString jsonText(const std::optional<QString> &value)
{
    if (!value)
        return QStringLiteral("null");
    const QByteArray array = QJsonDocument(QJsonArray{*value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

std::optional<LocalModelIntelligence> tierFromText(const QString &text)
{
    for (const auto tier : {LocalModelIntelligence::small, LocalModelIntelligence::medium,
                            LocalModelIntelligence::large, LocalModelIntelligence::xLarge})
        if (rawValue(tier) == text)
            return tier;
    return std::nullopt;
}

// An option that takes a whole number, and the numbers it takes.
struct NumberOption
{
    const QCommandLineOption &option;
    int least;
    int most = std::numeric_limits<int>::max();
};

// Why the arguments cannot be used for a run, or nothing when they can: a run without files would
// read nothing, and a number option whose value is no number (such as a file given after it in
// place of the number) would be read as 0.
std::optional<QString> unusable(const QCommandLineParser &parser, std::initializer_list<NumberOption> numbers)
{
    for (const NumberOption &number : numbers) {
        if (!parser.isSet(number.option))
            continue;
        bool ok = false;
        const QString value = parser.value(number.option);
        const int given = value.toInt(&ok);
        if (ok && given >= number.least && given <= number.most)
            continue;
        const QString range = number.most == std::numeric_limits<int>::max()
                                  ? QStringLiteral("of at least %1").arg(number.least)
                                  : QStringLiteral("from %1 to %2").arg(number.least).arg(number.most);
        return QStringLiteral("--%1 needs a whole number %2, not \u201c%3\u201d")
            .arg(number.option.names().constFirst(), range, value);
    }
    if (parser.positionalArguments().isEmpty())
        return QStringLiteral("no files given");
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));

    QCommandLineParser parser;
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption jobsOption(QStringLiteral("jobs"), QStringLiteral("Files read at once."),
                                        QStringLiteral("n"), QStringLiteral("2"));
    const QCommandLineOption languagesOption(
        QStringLiteral("languages"), QStringLiteral("Tesseract languages (a+b)."), QStringLiteral("list"));
    const QCommandLineOption psmOption(QStringLiteral("psm"), QStringLiteral("Page segmentation mode."),
                                       QStringLiteral("n"));
    const QCommandLineOption minSideOption(
        QStringLiteral("min-side"), QStringLiteral("Upscale below this short side."), QStringLiteral("px"));
    const QCommandLineOption thresholdOption(QStringLiteral("threshold"),
                                             QStringLiteral("Binarisation method."), QStringLiteral("n"));
    const QCommandLineOption tierOption(QStringLiteral("tier"), QStringLiteral("Model tier for every file."),
                                        QStringLiteral("tier"));
    const QCommandLineOption trimOption(QStringLiteral("trim"), QStringLiteral("Trim to content: 0 or 1."),
                                        QStringLiteral("b"));
    const QCommandLineOption renderOption(
        QStringLiteral("render-page"), QStringLiteral("Write the first page as PNG."), QStringLiteral("png"));
    const QCommandLineOption textOption(QStringLiteral("print-text"),
                                        QStringLiteral("Add the document text."));
    const QCommandLineOption wallOption(QStringLiteral("wall-seconds"),
                                        QStringLiteral("Wall time per document."), QStringLiteral("s"));
    const QCommandLineOption cpuOption(QStringLiteral("cpu-seconds"),
                                       QStringLiteral("CPU time per document."), QStringLiteral("s"));
    const QCommandLineOption memoryOption(QStringLiteral("memory-mb"), QStringLiteral("Memory per document."),
                                          QStringLiteral("MiB"));
    parser.addOptions({jobsOption, languagesOption, psmOption, minSideOption, thresholdOption, tierOption,
                       textOption, trimOption, renderOption, wallOption, cpuOption, memoryOption});
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("PDFs or images."));
    QStringList givenArguments;
    for (int i = 0; i < argc; ++i)
        givenArguments.append(QString::fromLocal8Bit(argv[i]));
    // Corpus files and Dossio's own names may begin with "-".
    const QStringList arguments = CommandLineFiles::withDashFilesAsPaths(
        givenArguments, QDir::currentPath(),
        {helpOption, QCommandLineOption(QStringLiteral("help-all")), jobsOption, languagesOption, psmOption,
         minSideOption, thresholdOption, tierOption, textOption, trimOption, renderOption, wallOption,
         cpuOption, memoryOption});
    // Read before the application object exists, for the readers' settings; --help and errors are
    // handled once it does.
    const bool parsed = parser.parse(arguments);
    // Told before anything starts; --help needs nothing else.
    if (parsed && !parser.isSet(helpOption) && !parser.isSet(QStringLiteral("help-all"))) {
        const std::optional<QString> problem =
            unusable(parser, {{jobsOption, 1},
                              {psmOption, TesseractTextRecognizer::automaticPageSegmentation, 13},
                              {minSideOption, 0},
                              {thresholdOption, 0, 2},
                              {trimOption, 0, 1},
                              {wallOption, 1},
                              {cpuOption, 1},
                              {memoryOption, 1}});
        if (problem) {
            std::fprintf(stderr, "dossio-extract: %s\n", qUtf8Printable(*problem));
            return 1;
        }
    }

    TesseractTextRecognizer::Settings settings = TesseractTextRecognizer().settings();
    if (parser.isSet(languagesOption))
        settings.languages = parser.value(languagesOption).split(u'+', Qt::SkipEmptyParts);
    if (parser.isSet(psmOption))
        settings.pageSegmentationMode = parser.value(psmOption).toInt();
    if (parser.isSet(minSideOption))
        settings.minimumShortSide = parser.value(minSideOption).toInt();
    if (parser.isSet(thresholdOption))
        settings.thresholdingMethod = parser.value(thresholdOption).toInt();
    if (parser.isSet(trimOption))
        settings.trimToContent = parser.value(trimOption) == QLatin1String("1");
    std::optional<LocalModelIntelligence> tier;
    if (parser.isSet(tierOption)) {
        tier = tierFromText(parser.value(tierOption));
        if (!tier) {
            std::fprintf(stderr, "unknown tier\n");
            return 2;
        }
    }

    const int jobs = parser.value(jobsOption).toInt();
    DocumentReaderPool::Settings readerSettings;
    if (qEnvironmentVariableIsEmpty("DOSSIO_DOCUMENT_READER"))
        readerSettings.executable = QStringLiteral(DOSSIO_DOCUMENT_READER_PATH);
    readerSettings.keepWarm = jobs;
    if (parser.isSet(wallOption))
        readerSettings.limits.wallTime = std::chrono::seconds(parser.value(wallOption).toInt());
    if (parser.isSet(cpuOption))
        readerSettings.limits.cpuSeconds = parser.value(cpuOption).toUInt();
    if (parser.isSet(memoryOption))
        readerSettings.limits.memoryBytes = parser.value(memoryOption).toULongLong() * 1024 * 1024;
    // The readers start (and load their engines) while the application object and the rest of this
    // set-up are made, so that the files' times are reading rather than this tool's start.
    const auto readers = std::make_shared<DocumentReaderPool>(readerSettings);
    if (parsed && !parser.isSet(helpOption) && !parser.isSet(renderOption))
        readers->startWorkers();
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    if (!parsed) {
        std::fprintf(stderr, "dossio-extract: %s\n%s\n", qUtf8Printable(parser.errorText()),
                     qUtf8Printable(CommandLineFiles::doubleDashHint(QStringLiteral("dossio-extract"))));
        return 1;
    }
    parser.process(arguments);
    DocumentReadOptions readOptions;
    readOptions.recognition = settings;
    const ModelChoice choice = resolveModelChoice(Settings(), tier);

    const ExtractionModelService models(std::make_shared<InferenceServerPool>());
    const RenameSuggestionService service(
        std::make_shared<TimedReader>(readers),
        [&models](const QString &text, const QString &file, const QList<CustomFilenameTemplateToken> &fields,
                  const FieldPromptOverrides &overrides, const ModelChoice &model, const QByteArray &page) {
            QElapsedTimer timer;
            timer.start();
            documentText = text;
            auto suggestion = models.extractFields(text, file, fields, overrides, model, page);
            modelMs += timer.nsecsElapsed() / 1e6;
            return suggestion;
        },
        readOptions);

    const QStringList files = parser.positionalArguments();
    if (parser.isSet(renderOption)) {
        const auto page =
            files.isEmpty() ? std::nullopt : VisionVendorExtractor::pageImage(files.constFirst());
        if (!page || !TesseractTextRecognizer::uprightImage(page->image, page->orientation)
                          .save(parser.value(renderOption))) {
            std::fprintf(stderr, "no page image\n");
            return 1;
        }
        return 0;
    }
    // A file's line goes out once it and every earlier file are done, so one stuck file costs only
    // the lines after it, and only until its reader's time runs out.
    std::vector<std::optional<QString>> lines(size_t(files.size()));
    std::mutex printing;
    size_t printed = 0;
    const auto finish = [&](qsizetype index, QString line) {
        const std::lock_guard lock(printing);
        lines[size_t(index)] = std::move(line);
        while (printed < lines.size() && lines[printed]) {
            std::printf("%s\n", lines[printed]->toUtf8().constData());
            lines[printed].reset();
            ++printed;
        }
        std::fflush(stdout);
    };
    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        for (qsizetype index = next++; index < files.size(); index = next++) {
            recognitionMs = 0;
            modelMs = 0;
            documentText.clear();
            QElapsedTimer timer;
            timer.start();
            const RenameSuggestionResult result =
                service.suggestName({files.at(index), {}, {}, choice, nullptr});
            const double totalMs = timer.nsecsElapsed() / 1e6;
            const QString times =
                QStringLiteral("\"ms\":{\"recognition\":%1,\"model\":%2,\"other\":%3,\"total\":%4}}")
                    .arg(number(recognitionMs, 1), number(modelMs, 1),
                         number(totalMs - recognitionMs - modelMs, 1), number(totalMs, 1));
            if (!result.suggestion) {
                finish(index, QStringLiteral("{\"file\":%1,\"error\":%2,")
                                      .arg(jsonText(files.at(index)), jsonText(result.failureMessage)) +
                                  times);
                continue;
            }
            const RenameSuggestion &suggestion = *result.suggestion;
            const RenameFields &fields = suggestion.fields;
            finish(index,
                   QStringLiteral("{\"file\":%1,\"date\":%2,\"merchant\":%3,\"currency\":%4,\"amount\":%5,"
                                  "\"vat_percent\":%6,\"vat_amount\":%7,\"confidence\":%8,\"base_name\":%9,")
                           .arg(jsonText(files.at(index)), jsonText(fields.date), jsonText(fields.merchant),
                                jsonText(fields.currency), jsonText(fields.amount),
                                jsonText(fields.vatPercent), jsonText(fields.vatAmount),
                                number(suggestion.confidence, 3), jsonText(suggestion.baseName)) +
                       (parser.isSet(textOption) ? QStringLiteral("\"text\":%1,").arg(jsonText(documentText))
                                                 : QString()) +
                       times);
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < jobs; ++i)
        workers.emplace_back(work);
    for (std::thread &worker : workers)
        worker.join();
    return 0;
}
