/*
 * Turns a model's free-form answer into a RenameSuggestion. parseModelOutput cuts the JSON object
 * out of the surrounding prose, reads the fixed fields, then looks up the custom ones through
 * customFieldValue, and composes a base name from what it found. Unusable optional values are
 * treated as absent, while broken JSON or a missing merchant rejects the whole answer.
 */
#include "Extraction/RenameSuggestionJSONParser.h"

#include "Common/TextFolding.h"
#include "Documents/Naming/AmountFormatting.h"
#include "Documents/Naming/FilenameComposition.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Gives nothing for a missing key and for a value of another JSON type alike, so a bare number
// under "amount" is not picked up, whereas "12.50" in quotes is.
std::optional<QString> stringValue(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Folded, then only letters and digits, so "Project Code", "project_code" and "projectCode" meet.
QString looseKey(const QString &text)
{
    const QString folded = foldedForComparison(text);
    QString result;
    for (const char32_t c : folded.toUcs4())
        if (QChar::isLetterOrNumber(c))
            result.append(QString::fromUcs4(&c, 1));
    return result;
}

std::optional<QString> fieldValueIn(const CustomFilenameTemplateToken &field, const QJsonObject &object)
{
    const QJsonValue exact = object.value(field.name);
    if (exact.isString()) {
        if (auto value = RenameSuggestionJSONParser::trimmedNonEmpty(exact.toString()))
            return value;
    }
    // Reached when the exact key is missing, blank or not text. The first key in the object's
    // order with the same loose form settles the result, even if its value is blank or not text;
    // later matches are not tried.
    const QString wanted = looseKey(field.name);
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (looseKey(it.key()) != wanted)
            continue;
        if (it.value().isString())
            return RenameSuggestionJSONParser::trimmedNonEmpty(it.value().toString());
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> RenameSuggestionJSONParser::trimmedNonEmpty(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<double> RenameSuggestionJSONParser::parseConfidence(const QJsonValue &value)
{
    double number = 0;
    if (value.isDouble()) {
        number = value.toDouble();
    } else if (value.isString()) {
        QString text = value.toString();
        // "85 %" becomes 85 and then 0.85; "0,9" becomes 0.9. Text that is still no number, such
        // as "high", counts as absent rather than as 0.
        text.remove(u'%');
        text.replace(u',', u'.');
        text = text.trimmed();
        bool ok = false;
        number = text.toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(number))
        return std::nullopt;
    // Exactly 1 stays 1. A value such as 150 becomes 1.5 here and is then clamped to 1, and a
    // negative one ends at 0.
    if (number > 1)
        number /= 100;
    return std::clamp(number, 0.0, 1.0);
}

std::optional<QString> RenameSuggestionJSONParser::customFieldValue(const CustomFilenameTemplateToken &field,
                                                                    const QJsonObject &topLevel,
                                                                    const std::optional<QJsonObject> &custom)
{
    // The "custom" object goes first; the top level is searched when it is absent or gives no
    // usable value, for models that put the field beside the fixed ones.
    if (custom) {
        if (auto value = fieldValueIn(field, *custom))
            return value;
    }
    return fieldValueIn(field, topLevel);
}

bool RenameSuggestionJSONParser::isStrictISODate(const QString &text)
{
    // The pattern fixes the widths and ASCII digits, the calendar check then refuses days that do
    // not exist, such as 2023-02-29.
    static const QRegularExpression shape(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    if (!shape.match(text).hasMatch())
        return false;
    return QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid();
}

std::optional<RenameSuggestion>
RenameSuggestionJSONParser::parseModelOutput(const QString &answer,
                                             const QList<CustomFilenameTemplateToken> &customFields) const
{
    const qsizetype open = answer.indexOf(u'{');
    const qsizetype close = answer.lastIndexOf(u'}');
    // Also covers a missing "}" (close is -1) and a "}" that stands before the first "{", so the
    // length passed to mid() is at least 2.
    if (open < 0 || close < open)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(answer.mid(open, close - open + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    RenameFields fields;
    std::optional<QString> date = trimmedNonEmpty(stringValue(object, QStringLiteral("date")));
    const std::optional<QString> merchant = trimmedNonEmpty(stringValue(object, QStringLiteral("merchant")));
    fields.currency = trimmedNonEmpty(stringValue(object, QStringLiteral("currency")));
    fields.amount = normalizedAmount(trimmedNonEmpty(stringValue(object, QStringLiteral("amount"))));
    // "19,0 %" ends as "19.0"; a lone "%" is empty after the removal and so counts as absent.
    if (auto percent = trimmedNonEmpty(stringValue(object, QStringLiteral("vat_percent")))) {
        percent->remove(u'%');
        percent->replace(u',', u'.');
        fields.vatPercent = trimmedNonEmpty(percent);
    }
    fields.vatAmount = normalizedAmount(trimmedNonEmpty(stringValue(object, QStringLiteral("vat_amount"))));
    const std::optional<double> confidence = parseConfidence(object.value(QStringLiteral("confidence")));

    std::optional<QJsonObject> custom;
    if (const QJsonValue value = object.value(QStringLiteral("custom")); value.isObject())
        custom = value.toObject();
    for (const CustomFilenameTemplateToken &field : customFields)
        if (auto value = customFieldValue(field, object, custom))
            fields.customValues.insert(field.id, *value);

    if (!merchant)
        return std::nullopt;
    fields.merchant = *merchant;
    // A date of another shape is dropped without rejecting the answer, which leaves fields.date
    // empty for a caller to fill.
    if (date && isStrictISODate(*date))
        fields.date = date;

    QStringList pieces;
    if (fields.date)
        pieces.append(*fields.date);
    pieces.append(fields.merchant);
    if (fields.amount && !fields.amount->isEmpty())
        pieces.append((fields.currency.value_or(QString()) + *fields.amount).trimmed());

    RenameSuggestion suggestion;
    suggestion.baseName = sanitizeFilenameComponent(pieces.join(QStringLiteral(" - ")));
    suggestion.fields = fields;
    suggestion.confidence = confidence.value_or(defaultConfidence);
    return suggestion;
}
