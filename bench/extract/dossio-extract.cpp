// Runs the real suggestion pipeline on the files given as arguments, two at a time as the document
// store does, and prints one JSON object per file, in argument order:
//   {"file", "date", "merchant", "currency", "amount", "vat_percent", "vat_amount", "confidence",
//    "base_name", "ms": {"recognition", "model", "other", "total"}}
// Options (for measuring the recognition layer):
//   --jobs N            files read at once (default 2)
//   --languages a+b     Tesseract languages
//   --psm N             page segmentation mode
//   --min-side N        scale images whose shorter side is below N pixels up by whole factors
//   --threshold N       Tesseract binarisation method (0 Otsu, 1 LeptonicaOtsu, 2 Sauvola)
//   --trim 0|1          recognise only the inked part of the page
//   --tier small|medium|large|xLarge   model tier for every file (default: the stored choice)
//   --render-page PNG   write the first page of the (first) file as the recogniser is given it
//                       (upright, before trimming) and exit
//   --print-text        add "text": the document text the heuristics and the model read

#include "Extraction/ExtractionModelService.h"
#include "Extraction/RenameSuggestionService.h"
#include "Extraction/TesseractTextRecognizer.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Stage times of the run on the current thread: each file runs start to end on one thread.
thread_local double recognitionMs = 0;
thread_local double modelMs = 0;
thread_local QString documentText;

class TimedRecognizer final : public TextRecognizer
{
public:
    explicit TimedRecognizer(TesseractTextRecognizer::Settings settings)
        : m_inner(std::move(settings))
    {}

    std::optional<QList<TextObservation>> recognize(const PageImage &page) const override
    {
        QElapsedTimer timer;
        timer.start();
        auto result = m_inner.recognize(page);
        recognitionMs += timer.nsecsElapsed() / 1e6;
        return result;
    }

private:
    TesseractTextRecognizer m_inner;
};

QString jsonText(const std::optional<QString> &value)
{
    if (!value) {
        return QStringLiteral("null");
    }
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
                            LocalModelIntelligence::large, LocalModelIntelligence::xLarge}) {
        if (rawValue(tier) == text) {
            return tier;
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));

    QCommandLineParser parser;
    parser.addHelpOption();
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
    parser.addOptions({jobsOption, languagesOption, psmOption, minSideOption, thresholdOption, tierOption,
                       textOption, trimOption, renderOption});
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("PDFs or images."));
    parser.process(app);

    TesseractTextRecognizer::Settings settings = TesseractTextRecognizer().settings();
    if (parser.isSet(languagesOption)) {
        settings.languages = parser.value(languagesOption).split(u'+', Qt::SkipEmptyParts);
    }
    if (parser.isSet(psmOption)) {
        settings.pageSegmentationMode = parser.value(psmOption).toInt();
    }
    if (parser.isSet(minSideOption)) {
        settings.minimumShortSide = parser.value(minSideOption).toInt();
    }
    if (parser.isSet(thresholdOption)) {
        settings.thresholdingMethod = parser.value(thresholdOption).toInt();
    }
    if (parser.isSet(trimOption)) {
        settings.trimToContent = parser.value(trimOption) == QLatin1String("1");
    }
    std::optional<LocalModelIntelligence> tier;
    if (parser.isSet(tierOption)) {
        tier = tierFromText(parser.value(tierOption));
        if (!tier) {
            std::fprintf(stderr, "unknown tier\n");
            return 2;
        }
    }

    const ExtractionModelService models;
    const RenameSuggestionService service(
        PDFTextExtractor{}, VisionVendorExtractor(std::make_shared<TimedRecognizer>(settings)),
        [&models](const QString &text, const QString &file, const QList<CustomFilenameTemplateToken> &fields,
                  const FieldPromptOverrides &overrides, std::optional<LocalModelIntelligence> runTier) {
            QElapsedTimer timer;
            timer.start();
            documentText = text;
            auto suggestion = models.extractFields(text, file, fields, overrides, runTier);
            modelMs += timer.nsecsElapsed() / 1e6;
            return suggestion;
        });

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
    std::vector<QString> lines(files.size());
    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        for (qsizetype index = next++; index < files.size(); index = next++) {
            recognitionMs = 0;
            modelMs = 0;
            documentText.clear();
            QElapsedTimer timer;
            timer.start();
            const RenameSuggestion suggestion = service.suggestName(files.at(index), {}, {}, tier);
            const double totalMs = timer.nsecsElapsed() / 1e6;
            const RenameFields &fields = suggestion.fields;
            lines[size_t(index)] =
                QStringLiteral("{\"file\":%1,\"date\":%2,\"merchant\":%3,\"currency\":%4,\"amount\":%5,"
                               "\"vat_percent\":%6,\"vat_amount\":%7,\"confidence\":%8,\"base_name\":%9,")
                    .arg(jsonText(files.at(index)), jsonText(fields.date), jsonText(fields.merchant),
                         jsonText(fields.currency), jsonText(fields.amount), jsonText(fields.vatPercent),
                         jsonText(fields.vatAmount), number(suggestion.confidence, 3),
                         jsonText(suggestion.baseName)) +
                (parser.isSet(textOption) ? QStringLiteral("\"text\":%1,").arg(jsonText(documentText))
                                          : QString()) +
                QStringLiteral("\"ms\":{\"recognition\":%1,\"model\":%2,\"other\":%3,\"total\":%4}}")
                    .arg(number(recognitionMs, 1), number(modelMs, 1),
                         number(totalMs - recognitionMs - modelMs, 1), number(totalMs, 1));
        }
    };
    const int jobs = std::max(1, parser.value(jobsOption).toInt());
    std::vector<std::thread> workers;
    for (int i = 0; i < jobs; ++i) {
        workers.emplace_back(work);
    }
    for (std::thread &worker : workers) {
        worker.join();
    }
    for (const QString &line : lines) {
        std::printf("%s\n", line.toUtf8().constData());
    }
    return 0;
}
