/*
 * Turns the extracted values of one document and a filename template into a name that fits the
 * file system. composeFilename gathers the text of each part, built-in tokens through
 * templateTokenValue, and sanitises the joined text into a base name. filenameWithExtension
 * sanitises a base, tidies the extension and hands both to filenameFittingLimit. The length cut
 * comes last because its byte budget depends on the finished suffix. No state is carried from one
 * call to the next.
 */
#include "Documents/Naming/FilenameComposition.h"

#include "Documents/Naming/AmountFormatting.h"
#include "Documents/Naming/RenameFieldValues.h"

#include <QFile>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace {

bool isForbiddenFilenameCharacter(QChar character)
{
    static const QString forbidden = QStringLiteral("/\\?%*|\"<>:");
    const char16_t code = character.unicode();
    // Control characters (NUL ends a path in every system call) and the bidirectional controls,
    // which can make a name read differently from what it is ("invoice\u202Efdp.exe" shows as
    // "invoiceexe.pdf"), never stay in a name.
    const bool control = code < 0x20 || (code >= 0x7f && code <= 0x9f);
    const bool bidirectional = (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069) ||
                               code == 0x200e || code == 0x200f;
    return control || bidirectional || forbidden.contains(character);
}

// Drops leading dots (a name starting with one is hidden) and the white space they uncover.
QString withoutLeadingDots(const QString &text)
{
    // Dots and white space are skipped in one loop, so ". .name" becomes "name". Text made only of
    // them runs start up to the size, and mid() then gives an empty string.
    qsizetype start = 0;
    while (start < text.size() && (text.at(start) == QLatin1Char('.') || text.at(start).isSpace()))
        ++start;
    return text.mid(start);
}

} // namespace

QString sanitizeFilenameComponent(const QString &text)
{
    // Forbidden characters turn into spaces before simplified() runs, so they merge with their
    // neighbours: "A / B" becomes "A B". Leading dots are dropped after that, because the trimming
    // can uncover one: "/.x" goes through " .x" and ".x" to "x".
    QString spaced = text;
    for (QChar &character : spaced)
        if (isForbiddenFilenameCharacter(character))
            character = QLatin1Char(' ');
    const QString collapsed = withoutLeadingDots(spaced.simplified());
    return collapsed.isEmpty() ? QStringLiteral("Untitled") : collapsed;
}

QString filenameFittingLimit(const QString &base, const QString &suffix)
{
    // The suffix is paid for first: ".pdf" takes 4 bytes and leaves 251 for the base. The budget
    // is negative when the suffix alone exceeds the limit.
    const qsizetype budget = maxFilenameBytes - QFile::encodeName(suffix).size();
    if (QFile::encodeName(base).size() <= budget)
        return base + suffix;
    // Whole characters (grapheme clusters) only, so no letter loses its accent and no byte
    // sequence is split.
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, base);
    qsizetype fitting = 0;
    qsizetype bytes = 0;
    qsizetype start = 0;
    // toNextBoundary() gives -1 past the last boundary, which ends the loop. With a budget of 251
    // and two-byte letters, 125 of them make 250 bytes; the next would make 252, so fitting stays
    // at 125.
    for (qsizetype end = boundaries.toNextBoundary(); end > 0; end = boundaries.toNextBoundary()) {
        bytes += QFile::encodeName(base.mid(start, end - start)).size();
        if (bytes > budget)
            break;
        fitting = end;
        start = end;
    }
    // A suffix that leaves no room for one character is kept whole; the file system then refuses
    // the name and says so.
    if (fitting == 0)
        return base + suffix;
    qsizetype end = fitting;
    // A cut right after a word can leave a space that would otherwise stand before the suffix, as
    // in "Name .pdf".
    while (end > 0 && base.at(end - 1).isSpace())
        --end;
    return base.left(end) + suffix;
}

QString filenameWithExtension(const QString &baseName, const QString &extension)
{
    const QString base = sanitizeFilenameComponent(baseName);
    QString trimmed = extension.trimmed();
    // Only the outer dots go, so ".tar.gz" becomes "tar.gz". The start < end checks stop both
    // loops on an extension made of dots, which ends up empty and adds no dot to the name.
    qsizetype start = 0;
    qsizetype end = trimmed.size();
    while (start < end && trimmed.at(start) == QLatin1Char('.'))
        ++start;
    while (end > start && trimmed.at(end - 1) == QLatin1Char('.'))
        --end;
    trimmed = trimmed.mid(start, end - start);
    return trimmed.isEmpty() ? filenameFittingLimit(base, QString())
                             : filenameFittingLimit(base, QLatin1Char('.') + trimmed);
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
    // Both numbers count from 1: position 0 gives "1" for index and "0001" for counter. The
    // padding is a minimum width, so 12345 keeps all its digits. Widening to 64 bits before adding
    // keeps the largest int from overflowing.
    case FilenameTemplateToken::index:
        return position ? QString::number(qint64(*position) + 1) : QString();
    case FilenameTemplateToken::counter:
        return position ? QString::asprintf("%04lld", static_cast<long long>(qint64(*position) + 1))
                        : QString();
    }
    return {};
}

QString composeFilename(const RenameFields &fields, const QList<FilenameTemplatePart> &templateParts,
                        std::optional<int> position)
{
    QString joined;
    for (const FilenameTemplatePart &part : templateParts)
        if (const QString *literal = part.textValue())
            joined += *literal;
        else if (const FilenameTemplateToken *token = part.tokenValue())
            joined += templateTokenValue(*token, fields, position);
        else if (const QUuid *customID = part.customTokenID())
            joined += fields.customValues.value(*customID);
    // The blank check must precede sanitising, which would turn blank text into "Untitled" and
    // hide the merchant. Literal separators count as text: the default template with no values at
    // all gives "- -", not the merchant.
    const QString trimmed = joined.trimmed();
    return sanitizeFilenameComponent(trimmed.isEmpty() ? fields.merchant : trimmed);
}
