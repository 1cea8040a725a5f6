/*
 * Measures, trims, cuts and parses short strings in pure functions with no shared state. The cut
 * to 48 works on user-perceived characters, while the counting helpers share one template that
 * walks code points.
 */
#include "Extraction/ExtractionText.h"

#include "Common/TextFolding.h"

#include <QFileInfo>

#include <limits>

namespace ExtractionText {

QRegularExpression unicodeRegex(const QString &pattern, bool caseInsensitive)
{
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (caseInsensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(pattern, options);
}

QString trimSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString limitedTo48Characters(const QString &text)
{
    // A text that already fits is returned as it is, outer blanks included; only a cut text is
    // trimmed.
    if (graphemeCount(text) <= 48)
        return text;
    // Trimming comes after the cut, so a blank at position 48 is dropped and the result can be
    // shorter than 48.
    return trimSpacesAndTabs(leftGraphemes(text, 48));
}

namespace {
template<typename Predicate> qsizetype countCodePoints(const QString &text, Predicate predicate)
{
    qsizetype count = 0;
    // UTF-32 makes a character outside the basic plane count once, not as two surrogates.
    for (const char32_t codePoint : text.toUcs4())
        if (predicate(codePoint))
            ++count;
    return count;
}
} // namespace

qsizetype digitCount(const QString &text)
{
    // isNumber also accepts signs such as ½ or Ⅳ, which decimalInteger rejects.
    return countCodePoints(
        text, [](char32_t c) { return QChar::isNumber(c); });
}

qsizetype letterCount(const QString &text)
{
    return countCodePoints(
        text, [](char32_t c) { return QChar::isLetter(c); });
}

std::optional<int> decimalInteger(const QString &text)
{
    qsizetype position = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        position = 1;
    }
    // Empty text and a lone sign end here.
    if (position >= text.size())
        return std::nullopt;
    long long value = 0;
    for (; position < text.size(); ++position) {
        const QChar c = text.at(position);
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        // Checking after each digit keeps value far from overflowing long long. The bound applies
        // before the sign, so "-2147483647" parses and "-2147483648" gives nothing.
        if (value > std::numeric_limits<int>::max())
            return std::nullopt;
    }
    return static_cast<int>(negative ? -value : value);
}

QString fileNameWithoutExtension(const QString &filePath)
{
    const QString name = QFileInfo(filePath).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot starts no extension: ".env" stays whole, "a.tar.gz" becomes "a.tar".
    return dot > 0 ? name.left(dot) : name;
}

} // namespace ExtractionText
