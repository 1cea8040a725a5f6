/*
 * Finds one date in free text and returns it as year-month-day text. extractDate walks the
 * patterns in a fixed order, hands the captured pieces of a pattern's first match to
 * normalizeDateParts, and stops at the first result. normalizeDateParts tells from the length and
 * content of the pieces which is year, month and day, with monthNumber resolving names, and
 * formattedDate pads the numbers.
 */
#include "Extraction/ExtractionText.h"
#include "Extraction/RenameSuggestionService.h"

#include <array>
#include <utility>

namespace {

const QStringList &datePatterns()
{
    // List order is priority, not position in the text: in "05.01.2023, due 2024-02-10" the
    // year-first pattern wins and gives 2024-02-10. Each pattern must keep exactly three capturing
    // groups, since normalizeDateParts rejects other counts.
    static const QStringList patterns{
        QStringLiteral(R"(\b(20\d{2})[-/.](0?[1-9]|1[0-2])[-/.](0?[1-9]|[12]\d|3[01])\b)"),
        QStringLiteral(R"(\b(0?[1-9]|[12]\d|3[01])[-/.](0?[1-9]|1[0-2])[-/.](20\d{2})\b)"),
        QStringLiteral(
            R"(\b(0?[1-9]|[12]\d|3[01])[-\s]+(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Sept|Oct|Nov|Dec)[a-z]*[-,\s]+(20\d{2})\b)"),
        QStringLiteral(
            R"(\b(0?[1-9]|[12]\d|3[01])\s+(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Sept|Oct|Nov|Dec)[a-z]*\s+(20\d{2})\b)"),
        QStringLiteral(
            R"(\b(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Sept|Oct|Nov|Dec)[a-z]*\s+(0?[1-9]|[12]\d|3[01]),?\s+(20\d{2})\b)"),
    };
    return patterns;
}

QString formattedDate(int year, int month, int day)
{
    // 2024, 3 and 7 become 2024-03-07; the zero padding makes text order equal date order.
    return QStringLiteral("%1-%2-%3")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'));
}

} // namespace

std::optional<QString> RenameSuggestionService::extractDate(const QString &text)
{
    for (const QString &pattern : datePatterns()) {
        const QRegularExpression expression = ExtractionText::unicodeRegex(pattern, true);
        if (!expression.isValid())
            continue;
        const QRegularExpressionMatch match = expression.match(text);
        if (!match.hasMatch())
            continue;
        QStringList parts;
        for (int group = 1; group <= match.lastCapturedIndex(); ++group)
            if (match.capturedStart(group) >= 0)
                parts.append(match.captured(group));
        // When the first match cannot be normalised, the next pattern gets its turn; later matches
        // of the same pattern are not tried.
        if (auto date = normalizeDateParts(parts))
            return date;
    }
    return std::nullopt;
}

std::optional<QString> RenameSuggestionService::normalizeDateParts(const QStringList &parts)
{
    if (parts.size() != 3)
        return std::nullopt;
    using ExtractionText::decimalInteger;
    if (parts.at(0).size() == 4) {
        return formattedDate(decimalInteger(parts.at(0)).value_or(0), decimalInteger(parts.at(1)).value_or(0),
                             decimalInteger(parts.at(2)).value_or(0));
    }
    if (parts.at(2).size() != 4)
        return std::nullopt;
    const int year = decimalInteger(parts.at(2)).value_or(0);
    // Two numbers before the year are read day first: 03/04/2024 gives 2024-04-03.
    if (const auto day = decimalInteger(parts.at(0)), month = decimalInteger(parts.at(1)); day && month)
        return formattedDate(year, *month, *day);
    // For "March 7, 2024" the pattern captures only "Mar", 7 and 2024, which gives 2024-03-07.
    if (const auto month = monthNumber(parts.at(0)), day = decimalInteger(parts.at(1)); month && day)
        return formattedDate(year, *month, *day);
    if (const auto day = decimalInteger(parts.at(0)), month = monthNumber(parts.at(1)); day && month)
        return formattedDate(year, *month, *day);
    return std::nullopt;
}

std::optional<int> RenameSuggestionService::monthNumber(const QString &name)
{
    static const std::array<std::pair<QLatin1String, int>, 13> months{{
        {QLatin1String("jan"), 1},
        {QLatin1String("feb"), 2},
        {QLatin1String("mar"), 3},
        {QLatin1String("apr"), 4},
        {QLatin1String("may"), 5},
        {QLatin1String("jun"), 6},
        {QLatin1String("jul"), 7},
        {QLatin1String("aug"), 8},
        {QLatin1String("sep"), 9},
        {QLatin1String("sept"), 9},
        {QLatin1String("oct"), 10},
        {QLatin1String("nov"), 11},
        {QLatin1String("dec"), 12},
    }};
    const QString lowered = name.toLower();
    // A prefix test, so "september" also gives 9; an empty or unknown name matches no key.
    for (const auto &[key, number] : months)
        if (lowered.startsWith(key))
            return number;
    return std::nullopt;
}
