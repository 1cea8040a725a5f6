#pragma once

#include "Documents/Naming/FilenameTemplatePart.h"
#include "Documents/PDFRenameItem.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// Reads a language model's answer: one JSON object from the first "{" to the last "}", with text
// values under "date", "merchant" (required), "currency", "amount", "vat_percent", "vat_amount",
// "confidence" as a number or text, and "custom" keyed by custom field name. A pure function of its
// arguments: no state, no log, callable from any thread; a malformed answer gives nothing.
class RenameSuggestionJSONParser final
{
public:
    static constexpr double defaultConfidence = 0.9;

    std::optional<RenameSuggestion>
    parseModelOutput(const QString &answer, const QList<CustomFilenameTemplateToken> &customFields) const;

    static std::optional<QString> trimmedNonEmpty(const std::optional<QString> &value);
    // Any JSON value (undefined counts as absent) to a confidence in 0...1; above 1 is a percentage.
    static std::optional<double> parseConfidence(const QJsonValue &value);
    static std::optional<QString> customFieldValue(const CustomFilenameTemplateToken &field,
                                                   const QJsonObject &topLevel,
                                                   const std::optional<QJsonObject> &custom);
    static bool isStrictISODate(const QString &text);
};
