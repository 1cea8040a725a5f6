/*
 * Builds a document's base name from its template: each part adds literal text, a built-in token's
 * value or a custom field's value, in template order, and the joined text is then made fit for a
 * file name. A missing value adds empty text instead of failing. The extension is joined on
 * separately, after the base has been sanitised once more, so that step also accepts raw text.
 */
#include "FilenameComposition.h"

#include "AmountFormatting.h"
#include "RenameFieldValues.h"

#include <QStringList>

namespace {

bool isForbiddenFilenameCharacter(QChar character)
{
    static const QString forbidden = QStringLiteral("/\\?%*|\"<>:");
    // NUL ends a path in every system call, so a name holding one could never be used as given.
    return character.isNull() || forbidden.contains(character);
}

} // namespace

QString sanitizeFilenameComponent(const QString &text)
{
    QString spaced = text;
    for (QChar &character : spaced) {
        if (isForbiddenFilenameCharacter(character))
            character = QLatin1Char(' ');
    }
    // The replaced characters may leave several spaces in a row, which this closes: "Caf?:
    // 12/2024" first becomes "Caf", three spaces, "12 2024", and then "Caf 12 2024".
    const QString collapsed = spaced.simplified();
    return collapsed.isEmpty() ? QStringLiteral("Untitled") : collapsed;
}

QString filenameWithExtension(const QString &baseName, const QString &extension)
{
    const QString base = sanitizeFilenameComponent(baseName);
    QString trimmed = extension.trimmed();
    qsizetype start = 0;
    qsizetype end = trimmed.size();
    // Stopping at end keeps a text of dots only in range: for "..." start reaches 3, the middle is
    // empty and the base stays without a trailing dot. ".pdf." gives "pdf".
    while (start < end && trimmed.at(start) == QLatin1Char('.'))
        ++start;
    while (end > start && trimmed.at(end - 1) == QLatin1Char('.'))
        --end;
    trimmed = trimmed.mid(start, end - start);
    return trimmed.isEmpty() ? base : base + QLatin1Char('.') + trimmed;
}

QString dateYearPiece(const std::optional<QString> &date)
{
    return dateComponent(date, 0).value_or(QString());
}

QString dateMonthPiece(const std::optional<QString> &date)
{
    return dateComponent(date, 1).value_or(QString());
}

QString templateTokenValue(FilenameTemplateToken token, const RenameFields &fields,
                           std::optional<int> position)
{
    switch (token) {
    case FilenameTemplateToken::date:
        return fields.date.value_or(QString());
    case FilenameTemplateToken::vendor:
        return fields.merchant;
    case FilenameTemplateToken::currency:
        return fields.currency.value_or(QString());
    case FilenameTemplateToken::amount:
        return formattedAmount(fields.amount).value_or(QString());
    case FilenameTemplateToken::vatPercent:
        return fields.vatPercent.value_or(QString());
    case FilenameTemplateToken::vatAmount:
        return formattedAmount(fields.vatAmount).value_or(QString());
    case FilenameTemplateToken::year:
        return dateYearPiece(fields.date);
    case FilenameTemplateToken::month:
        return dateMonthPiece(fields.date);
    case FilenameTemplateToken::index:
        // Widened to 64 bits before adding 1, so the largest int does not overflow. Position 0
        // gives "1".
        return position ? QString::number(qint64(*position) + 1) : QString();
    case FilenameTemplateToken::counter:
        // Four digits are a minimum, not a limit: position 6 gives "0007" and position 12344 gives
        // "12345".
        return position ? QString::asprintf("%04lld", static_cast<long long>(qint64(*position) + 1))
                        : QString();
    }
    return {};
}

QString composeFilename(const RenameFields &fields, const QList<FilenameTemplatePart> &templateParts,
                        std::optional<int> position)
{
    QString joined;
    for (const FilenameTemplatePart &part : templateParts) {
        if (const QString *literal = part.textValue())
            joined += *literal;
        else if (const FilenameTemplateToken *token = part.tokenValue())
            joined += templateTokenValue(*token, fields, position);
        else if (const QUuid *customID = part.customTokenID())
            joined += fields.customValues.value(*customID);
    }
    // The merchant steps in only when the whole join is blank; a template that leaves just a
    // literal "-" keeps it. If the merchant is blank too, sanitising supplies the fallback name.
    const QString trimmed = joined.trimmed();
    return sanitizeFilenameComponent(trimmed.isEmpty() ? fields.merchant : trimmed);
}
