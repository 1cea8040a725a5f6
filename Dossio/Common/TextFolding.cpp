/*
 * Folds text for comparison and counts or cuts it by grapheme. Both folds strip marks first,
 * change case, then recompose to form C, so composed and decomposed spellings end up equal.
 */
#include "Common/TextFolding.h"

#include <QLocale>
#include <QTextBoundaryFinder>

namespace {

QString withoutCombiningMarks(const QString &text)
{
    // Whole code points, so a mark beyond the 16-bit range is not split into surrogates. "é"
    // becomes e plus U+0301 and keeps the e; "ø" has no decomposition and stays.
    const QList<uint> decomposed = text.normalized(QString::NormalizationForm_D).toUcs4();
    QList<char32_t> kept;
    kept.reserve(decomposed.size());
    for (uint codePoint : decomposed)
        if (QChar::category(char32_t(codePoint)) != QChar::Mark_NonSpacing)
            kept.append(char32_t(codePoint));
    return QString::fromUcs4(kept.constData(), kept.size());
}

} // namespace

QString foldedForComparison(const QString &text)
{
    return QLocale().toLower(withoutCombiningMarks(text)).normalized(QString::NormalizationForm_C);
}

QString foldedIgnoringLocale(const QString &text)
{
    return withoutCombiningMarks(text).toCaseFolded().normalized(QString::NormalizationForm_C);
}

bool equalsIgnoringCaseAndDiacritics(const QString &left, const QString &right)
{
    return foldedIgnoringLocale(left) == foldedIgnoringLocale(right);
}

bool containsIgnoringCaseAndDiacritics(const QString &haystack, const QString &needle)
{
    // A needle that folds to nothing, such as a lone combining accent, matches every haystack.
    return foldedIgnoringLocale(haystack).contains(foldedIgnoringLocale(needle));
}

qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder returns -1 past the end, so empty text counts 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString leftGraphemes(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        // Keeps the last real boundary, so a short text comes back whole.
        end = next;
    }
    return text.left(end);
}
