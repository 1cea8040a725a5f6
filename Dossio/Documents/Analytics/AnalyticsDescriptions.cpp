/*
 * Turns the values extracted from a document, and the filename template, into text and JSON
 * properties for analytics. The text and the property functions share one table of built-in values
 * and the same blank check, so they agree on which values count as present. Custom values are
 * looked up by field id, and custom names become property keys through analyticsFieldKey. The
 * functions keep no state between calls.
 */
#include "Documents/Analytics/AnalyticsDescriptions.h"

#include <QStringList>

#include <algorithm>

namespace {

// One built-in value with both of its names: label is used in readable text, propertyKey in the
// JSON object.
struct BuiltInValue
{
    const char *label;
    const char *propertyKey;
    std::optional<QString> value;
};

// The row order is the order of the entries in analyticsExtractedValues; a new row appears in both
// outputs at once.
QList<BuiltInValue> builtInValues(const RenameFields &fields)
{
    return {
        {"Date", "extracted_date", fields.date},
        {"Vendor", "extracted_vendor", fields.merchant},
        {"Currency", "extracted_currency", fields.currency},
        {"Amount", "extracted_amount", fields.amount},
        {"VAT%", "extracted_vat_percent", fields.vatPercent},
        {"VAT Amount", "extracted_vat_amount", fields.vatAmount},
    };
}

// Merges "no value" and "only whitespace" into one empty result, so callers need a single test; "
// 12.50 " yields "12.50".
std::optional<QString> nonBlank(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// The id is the key, so renaming a field does not detach its value.
std::optional<QString> customValue(const RenameFields &fields, const QUuid &id)
{
    const auto found = fields.customValues.constFind(id);
    if (found == fields.customValues.constEnd())
        return std::nullopt;
    return nonBlank(*found);
}

// Marks count as well as letters and numbers, so a combining accent stays with its letter.
// Punctuation, symbols and separators fall to the default.
bool isAlphanumericScalar(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

} // namespace

QString analyticsExtractedValues(const std::optional<RenameFields> &fields,
                                 const QList<CustomFilenameTemplateToken> &customFields)
{
    if (!fields)
        return {};
    QStringList entries;
    // With only a vendor "Acme" and an amount "12.50" this gives "Vendor: Acme, Amount: 12.50";
    // absent values leave no gap.
    for (const BuiltInValue &builtIn : builtInValues(*fields))
        if (const std::optional<QString> value = nonBlank(builtIn.value))
            entries.append(QString::fromLatin1(builtIn.label) + QStringLiteral(": ") + *value);
    for (const CustomFilenameTemplateToken &field : customFields)
        if (const std::optional<QString> value = customValue(*fields, field.id))
            entries.append(field.name + QStringLiteral(": ") + *value);
    return entries.join(QStringLiteral(", "));
}

QString analyticsTemplateDescription(const QList<FilenameTemplatePart> &templateParts,
                                     const QList<CustomFilenameTemplateToken> &customFields)
{
    QString description;
    for (const FilenameTemplatePart &part : templateParts) {
        if (const QString *literal = part.textValue()) {
            description += *literal;
        } else if (const FilenameTemplateToken *token = part.tokenValue()) {
            description += tokenTitle(*token);
        } else if (const QUuid *customID = part.customTokenID()) {
            // The part holds just the id, so the title comes from the field list, and a renamed
            // field shows its present name.
            const auto field =
                std::find_if(customFields.cbegin(), customFields.cend(),
                             [&](const CustomFilenameTemplateToken &f) { return f.id == *customID; });
            description += field != customFields.cend() ? field->name : QStringLiteral("Custom field");
        }
    }
    return description;
}

void analyticsExtractedFieldProperties(const std::optional<RenameFields> &fields,
                                       const QList<CustomFilenameTemplateToken> &customFields,
                                       QJsonObject &properties)
{
    if (!fields)
        return;
    for (const BuiltInValue &builtIn : builtInValues(*fields))
        if (const std::optional<QString> value = nonBlank(builtIn.value))
            properties.insert(QString::fromLatin1(builtIn.propertyKey), *value);
    // Runs after the built-in values, so a custom field named "Date" also yields "extracted_date"
    // and replaces the built-in date.
    for (const CustomFilenameTemplateToken &field : customFields)
        if (const std::optional<QString> value = customValue(*fields, field.id))
            properties.insert(QStringLiteral("extracted_") + analyticsFieldKey(field.name), *value);
}

// For example " Net / Gross (€) " becomes "net_/_gross_(€)", then "net___gross____", and finally
// "net___gross": runs inside the name are not collapsed.
QString analyticsFieldKey(const QString &name)
{
    const QString lowered = name.trimmed().toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
    QList<char32_t> key;
    // Works on whole code points, because a letter outside the basic plane would otherwise be seen
    // as two surrogates and replaced.
    for (uint codePoint : lowered.toUcs4()) {
        const auto scalar = char32_t(codePoint);
        key.append(scalar == U'_' || isAlphanumericScalar(scalar) ? scalar : U'_');
    }
    qsizetype start = 0;
    qsizetype end = key.size();
    while (start < end && key.at(start) == U'_')
        ++start;
    while (end > start && key.at(end - 1) == U'_')
        --end;
    // Reached by a blank name and by one made only of replaced characters, such as "!!!".
    if (start == end)
        return QStringLiteral("custom");
    return QString::fromUcs4(key.constData() + start, end - start);
}
