#include "Common/TextFolding.h"
#include "Documents/Naming/AmountFormatting.h"
#include "Extraction/ExtractionText.h"
#include "Extraction/RenameSuggestionService.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

using ExtractionText::unicodeRegex;

// Spaces of an amount: white space, on one line or across lines. The patterns run with Unicode
// properties, under which \s already takes in the no-break space (U+00A0) and the narrow no-break
// space (U+202F) that locales and PDF text layers write; both are named so the rule does not rest
// on that option.
const QString gap = QStringLiteral(u"[\\s\\x{00A0}\\x{202F}]*");
const QString lineGap = QStringLiteral(u"(?:[^\\S\\n]|[\\x{00A0}\\x{202F}])*");

// One number with exactly two decimals, thousands grouped by ".", ",", "'", "’" or a space (also a
// no-break one: "2 289,00 €"); it is not followed by a digit, "." or ",". A number followed by "%",
// after optional spaces, is a rate and never an amount ("Sales tax 8.25 % 2.10").
const QString numberPattern =
    QStringLiteral(
        u"([0-9]{1,3}(?:[.,'’ \\x{00A0}\\x{202F}][0-9]{3})*(?:[.,][0-9]{2})|[0-9]+(?:[.,][0-9]{2}))"
        u"(?![0-9.,])(?!") +
    lineGap + QStringLiteral(u"%)");
const QString codeBefore =
    QStringLiteral(u"(?:\\b(?:CHF|USD|EUR|GBP)\\b") + gap + QStringLiteral(u")?[$€£]?") + gap;
// The same, for a code that must stand on the keyword's line.
const QString codeBeforeOnLine =
    QStringLiteral(u"(?:\\b(?:CHF|USD|EUR|GBP)\\b") + lineGap + QStringLiteral(u")?[$€£]?") + lineGap;
const QString vatKeyword = QStringLiteral("\\b(?:VAT|MWST|MwSt|USt|tax)\\b");

bool foldedContains(const QString &foldedText, const QString &pattern)
{
    return unicodeRegex(pattern).match(foldedText).hasMatch();
}

QString foldedSlice(const QString &text, qsizetype start, qsizetype end)
{
    start = std::clamp<qsizetype>(start, 0, text.size());
    end = std::clamp<qsizetype>(end, start, text.size());
    return foldedForComparison(text.mid(start, end - start));
}

// Group 1 of every match of each pattern in turn; the first pattern with a match decides.
std::optional<QString> firstCapture(const QString &text, const QStringList &patterns)
{
    for (const QString &pattern : patterns) {
        const QRegularExpression expression = unicodeRegex(pattern);
        auto matches = expression.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            if (match.capturedStart(1) >= 0)
                return match.captured(1);
        }
    }
    return std::nullopt;
}

} // namespace

QString RenameSuggestionService::amountPattern()
{
    return QStringLiteral("(?i)(?<![A-Z0-9.,-])") + codeBefore + numberPattern + QStringLiteral("(?:") + gap +
           QStringLiteral("\\b(?:CHF|USD|EUR|GBP)\\b)?");
}

std::optional<QString> RenameSuggestionService::detectCurrency(const QString &text)
{
    static const std::array<std::pair<QString, QString>, 4> currencies{{
        {QStringLiteral("\\bCHF\\b"), QStringLiteral("CHF")},
        {QStringLiteral("\\bUSD\\b|\\$"), QStringLiteral("USD")},
        {QStringLiteral(u"\\bEUR\\b|€"), QStringLiteral("EUR")},
        {QStringLiteral(u"\\bGBP\\b|£"), QStringLiteral("GBP")},
    }};
    for (const auto &[pattern, code] : currencies)
        if (unicodeRegex(pattern, true).match(text).hasMatch())
            return code;
    return std::nullopt;
}

QList<RenameSuggestionService::AmountCandidate>
RenameSuggestionService::amountCandidates(const QString &text, const QString &pattern)
{
    QList<AmountCandidate> candidates;
    const QRegularExpression expression = unicodeRegex(pattern);
    if (!expression.isValid())
        return candidates;
    auto matches = expression.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (match.lastCapturedIndex() < 1 || match.capturedStart(1) < 0)
            continue;
        if (isVATIdentifierContext(text, match.capturedStart(1), match.capturedEnd(1)))
            continue;
        QString amount = match.captured(1);
        amount.replace(u',', u'.');
        candidates.append({amount, amountContextScore(text, match.capturedStart(0), match.capturedEnd(0))});
    }
    return candidates;
}

int RenameSuggestionService::amountContextScore(const QString &text, qsizetype start, qsizetype end)
{
    const QString before = foldedSlice(text, start - 80, start);
    const QString around = foldedSlice(text, start - 80, end + 30);
    int score = 0;
    if (foldedContains(before,
                       QStringLiteral("grand total|amount due|amount paid|total paid|charged|payment total")))
        score = 120;
    else if (foldedContains(before, QStringLiteral("\\btotal\\b|gesamtbetrag")))
        score = 100;
    if (foldedContains(before, QStringLiteral("\\bpayments?\\b|\\bpaid\\b|mastercard|visa|amex|card")))
        score += 85;
    if (foldedContains(
            around,
            QStringLiteral("item subtotal|subtotal|line item|delivery fee|service fee|tax|vat|mwst|tip|"
                           "discount")))
        score -= 140;
    return score;
}

bool RenameSuggestionService::isVATIdentifierContext(const QString &text, qsizetype start, qsizetype end)
{
    const QString window = foldedSlice(text, start - 24, end + 24);
    if (foldedContains(window, QStringLiteral("che\\s*[- ]?\\s*\\d{3}[.,]\\d{3}[.,\\s]\\d{3}")))
        return true;
    if (foldedSlice(text, start - 16, start).contains(QLatin1String("che")))
        return foldedContains(window, QStringLiteral("\\b(vat id|mwst|tva|iva)\\b"));
    return false;
}

std::optional<QString> RenameSuggestionService::bestAmount(const QString &text)
{
    const QList<AmountCandidate> candidates = amountCandidates(text, amountPattern());
    const AmountCandidate *best = nullptr;
    for (const AmountCandidate &candidate : candidates)
        if (candidate.score > 0 && (!best || candidate.score > best->score))
            best = &candidate;
    if (best)
        return best->amount;
    std::optional<double> largestValue;
    for (const AmountCandidate &candidate : candidates) {
        const auto normalized = normalizedAmount(candidate.amount);
        if (!normalized)
            continue;
        bool ok = false;
        const double value = normalized->toDouble(&ok);
        if (ok && (!largestValue || value > *largestValue)) {
            largestValue = value;
            best = &candidate;
        }
    }
    if (best)
        return best->amount;
    return std::nullopt;
}

std::optional<QString> RenameSuggestionService::extractVATPercent(const QString &text)
{
    const QString rate = QStringLiteral("([0-9]{1,2}(?:[.,][0-9]{1,2})?)");
    const QStringList patterns{
        QStringLiteral("(?i)") + vatKeyword + QStringLiteral("[^\\n%]{0,60}?") + rate +
            QStringLiteral("\\s*%"),
        QStringLiteral("(?i)") + rate + QStringLiteral("\\s*%[^\\n]{0,50}") + vatKeyword,
    };
    auto percent = firstCapture(text, patterns);
    if (!percent)
        return std::nullopt;
    return percent->replace(u',', u'.').trimmed();
}

std::optional<QString> RenameSuggestionService::extractVATAmount(const QString &text)
{
    // Keyword before: the first whole amount within 60 characters of the same line. The look-behind
    // keeps the amount from starting inside a longer number.
    const QStringList patterns{
        QStringLiteral("(?i)") + vatKeyword + QStringLiteral("[^\\n]{0,60}?") + codeBeforeOnLine +
            QStringLiteral(u"(?<![0-9.,'’])") + numberPattern,
        QStringLiteral("(?i)") + codeBefore + numberPattern + QStringLiteral("[^\\n]{0,60}") + vatKeyword,
    };
    return firstCapture(text, patterns);
}
