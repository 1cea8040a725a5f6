// Runs files through the real suggestion pipeline with each local tier whose model is completely
// downloaded, and prints one JSON object per file and tier: the fields, the base name, the time of
// the whole suggestion and of the model's part alone, and whether the model answered (without an
// answer the fields are the heuristics'). The first file of a tier includes the server's
// start and the model's load; the rest find it warm.
//
//   dossio-mlx-real [--tier medium|large|xLarge]... FILE...

#include "Common/Settings.h"
#include "Extraction/ExtractionModelService.h"
#include "Extraction/RenameSuggestionService.h"
#include "Models/InferenceServerPool.h"
#include "Models/MLXLocalModelRuntime.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <thread>

namespace {

QJsonValue optionalText(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QList<LocalModelIntelligence> tiers;
    QStringList files;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--tier") && i + 1 < arguments.size()) {
            const std::optional<LocalModelIntelligence> tier =
                localModelIntelligenceFromRawValue(arguments[++i]);
            if (!tier || *tier == LocalModelIntelligence::small) {
                std::fprintf(stderr, "unknown local tier %s\n", qPrintable(arguments[i]));
                return 2;
            }
            tiers.append(*tier);
        } else {
            files.append(QFileInfo(arguments[i]).absoluteFilePath());
        }
    }
    if (tiers.isEmpty()) {
        tiers = {LocalModelIntelligence::medium, LocalModelIntelligence::large,
                 LocalModelIntelligence::xLarge};
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: dossio-mlx-real [--tier medium|large|xLarge]... FILE...\n");
        return 2;
    }

    // One pool for the whole run: a model's server stays up between its files.
    const auto inferenceServers = std::make_shared<InferenceServerPool>();
    const Settings settings;
    int ran = 0;
    for (const LocalModelIntelligence tier : tiers) {
        const LocalModelCatalogEntry entry = *LocalModelCatalogEntry::catalogEntryWithID(*modelID(tier));
        if (!MLXLocalModelRuntime::isFullyDownloaded(entry)) {
            std::printf("{\"tier\":\"%s\",\"skipped\":\"model not downloaded\"}\n",
                        qPrintable(rawValue(tier)));
            continue;
        }
        for (const QString &file : files) {
            const ExtractionModelService models(inferenceServers);
            qint64 modelMs = 0;
            bool modelAnswered = false;
            const RenameSuggestionService service(
                PDFTextExtractor{}, VisionVendorExtractor{},
                [&models, &modelMs, &modelAnswered](const QString &text, const QString &path,
                                                    const QList<CustomFilenameTemplateToken> &customFields,
                                                    const FieldPromptOverrides &overrides,
                                                    const ModelChoice &choice, const QByteArray &page) {
                    QElapsedTimer timer;
                    timer.start();
                    auto result = models.extractFields(text, path, customFields, overrides, choice, page);
                    modelMs = timer.elapsed();
                    modelAnswered = result.has_value();
                    return result;
                });
            QElapsedTimer timer;
            timer.start();
            RenameSuggestion suggestion;
            // The pipeline blocks while the model answers; it runs off the main thread as in the app.
            std::thread([&] {
                suggestion = service.suggestName({file, {}, {}, resolveModelChoice(settings, tier), nullptr})
                                 .suggestion.value_or(RenameSuggestion{});
            }).join();
            const QJsonObject line{
                {QStringLiteral("tier"), rawValue(tier)},
                {QStringLiteral("file"), QFileInfo(file).fileName()},
                {QStringLiteral("date"), optionalText(suggestion.fields.date)},
                {QStringLiteral("merchant"), suggestion.fields.merchant},
                {QStringLiteral("currency"), optionalText(suggestion.fields.currency)},
                {QStringLiteral("amount"), optionalText(suggestion.fields.amount)},
                {QStringLiteral("vat_percent"), optionalText(suggestion.fields.vatPercent)},
                {QStringLiteral("vat_amount"), optionalText(suggestion.fields.vatAmount)},
                {QStringLiteral("confidence"), suggestion.confidence},
                {QStringLiteral("base_name"), suggestion.baseName},
                {QStringLiteral("ms"), timer.elapsed()},
                {QStringLiteral("model_ms"), modelMs},
                {QStringLiteral("model_answered"), modelAnswered}};
            std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
            std::fflush(stdout);
            ++ran;
        }
    }
    return ran > 0 ? 0 : 3;
}
