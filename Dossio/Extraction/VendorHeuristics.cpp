/*
 * Finds a document's vendor in two independent ways. From plain text, knownVendor looks for fixed
 * names and marks and may give nothing, while merchantFromText takes the first believable line
 * near the top and otherwise the file name. From recognised lines with positions, extractVendor
 * has vendorCandidate clean, filter and score each line, and keeps the highest score. The
 * functions share only constant word lists, so concurrent calls do not affect one another.
 */
#include "Common/TextFolding.h"
#include "Documents/Naming/FilenameComposition.h"
#include "Extraction/ExtractionText.h"
#include "Extraction/RenameSuggestionService.h"
#include "Extraction/VisionVendorExtractor.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// A match returns the name as spelled here. Order counts: when a text holds two of them, the
// earlier entry wins, whatever their positions in the text.
const QStringList &knownVendorNames()
{
    static const QStringList names{
        QStringLiteral("Limmat Studio GmbH"),  QStringLiteral("Atelier Cima Sagl"),
        QStringLiteral(u"Rhone Conseil Sàrl"), QStringLiteral("Berg & Bogen KLG"),
        QStringLiteral("Sankt Jakob Digital"), QStringLiteral("Nebelhorn Buchhaltung"),
        QStringLiteral("Maggia Verde Sagl"),   QStringLiteral("Jura Ton & Licht"),
        QStringLiteral("Aare Werkstatt KLG"),  QStringLiteral("Cobalt Rue Sarl"),
        QStringLiteral("Kern & Kabel"),        QStringLiteral("Via Roma Translations"),
        QStringLiteral("Plateau Ceramics"),    QStringLiteral("Albis Motion"),
        QStringLiteral("Nordhang Kaffee"),     QStringLiteral("Sihl Textilpflege"),
        QStringLiteral("Vallee Data Sarl"),    QStringLiteral("Kreis 9 Holz"),
        QStringLiteral("Como Norte Sagl"),     QStringLiteral("Birse Audio"),
    };
    return names;
}

// The companies' own web domains, for their e-mail addresses and links.
constexpr QLatin1String vercelDomain("vercel.com");
constexpr QLatin1String adobeDomain("adobe.com");

// Compared with the start of a folded line, so entries have to be in folded form. No word boundary
// is asked for: "order" also skips a line that begins with "ordered".
const QStringList &merchantLinePrefixes()
{
    static const QStringList prefixes{
        QStringLiteral("receipt"),        QStringLiteral("invoice"),       QStringLiteral("tax invoice"),
        QStringLiteral("payment"),        QStringLiteral("order"),         QStringLiteral("date"),
        QStringLiteral("total"),          QStringLiteral("amount"),        QStringLiteral("bill to"),
        QStringLiteral("billed to"),      QStringLiteral("apple account"), QStringLiteral("document no"),
        QStringLiteral("invoice number"), QStringLiteral("issue date"),    QStringLiteral("due date"),
    };
    return prefixes;
}

// Looked for anywhere in a folded line, not as whole words, so a short entry rejects every line
// that contains those letters. The space at the end of "save " keeps "saved" from matching.
const QStringList &vendorLineStopWords()
{
    static const QStringList words{
        QStringLiteral("receipt"), QStringLiteral("invoice"),    QStringLiteral("tax invoice"),
        QStringLiteral("order"),   QStringLiteral("date"),       QStringLiteral("time"),
        QStringLiteral("total"),   QStringLiteral("subtotal"),   QStringLiteral("amount"),
        QStringLiteral("paid"),    QStringLiteral("payment"),    QStringLiteral("card"),
        QStringLiteral("visa"),    QStringLiteral("mastercard"), QStringLiteral("vat"),
        QStringLiteral("mwst"),    QStringLiteral("gst"),        QStringLiteral("tax"),
        QStringLiteral("www."),    QStringLiteral("http"),       QStringLiteral("@"),
        QStringLiteral("tel"),     QStringLiteral("phone"),      QStringLiteral("street"),
        QStringLiteral("strasse"), QStringLiteral("road"),       QStringLiteral("avenue"),
        QStringLiteral("plz"),     QStringLiteral("zip"),        QStringLiteral("account"),
        QStringLiteral("billed"),  QStringLiteral("bill to"),    QStringLiteral("document"),
        QStringLiteral("support"), QStringLiteral("visit"),      QStringLiteral("view"),
        QStringLiteral("save "),   QStringLiteral("purchase"),   QStringLiteral("purchases"),
        QStringLiteral("apply"),   QStringLiteral("minutes"),    QStringLiteral("product usage"),
    };
    return words;
}

// Folded, then every run of characters other than a-z and 0-9 is one space.
QString normalizedForVendorMatch(const QString &text)
{
    const QString folded = foldedForComparison(text);
    QString result;
    result.reserve(folded.size());
    bool pendingSpace = false;
    for (const QChar c : folded) {
        const bool kept = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        if (kept) {
            // The space is written only once another kept character follows, so the result has
            // none at either end: "Berg & Bogen KLG." becomes "berg bogen klg".
            if (pendingSpace && !result.isEmpty())
                result.append(u' ');
            pendingSpace = false;
            result.append(c);
        } else {
            pendingSpace = true;
        }
    }
    return result;
}

QString sanitizedFileNameMerchant(const QString &filePath)
{
    return ExtractionText::limitedTo48Characters(
        sanitizeFilenameComponent(ExtractionText::fileNameWithoutExtension(filePath)));
}

} // namespace

std::optional<QString> RenameSuggestionService::knownVendor(const QString &text)
{
    const QString normalizedText = normalizedForVendorMatch(text);
    for (const QString &name : knownVendorNames())
        if (normalizedText.contains(normalizedForVendorMatch(name)))
            return name;

    // Some of these marks need the "@", "." or "&" that the normalised form drops, so they are
    // searched in text that is only folded. The first rule that holds decides.
    const QString folded = foldedForComparison(text);
    const auto has = [&folded](QLatin1String literal) { return folded.contains(literal); };
    if (has(QLatin1String("apple account")) &&
        (has(QLatin1String("app store")) || has(QLatin1String("receipt"))))
        return QStringLiteral("Apple");
    if (has(QLatin1String("mailgun")))
        return QStringLiteral("Mailgun");
    // The domain counts only after an "@", as in an e-mail address; a plain link to it does not
    // match.
    if (has(QLatin1String("vercel inc")) || folded.contains(u'@' + QString(vercelDomain)))
        return QStringLiteral("Vercel");
    if (has(QLatin1String("receipt from fal")) || has(QLatin1String("features & labels")))
        return QStringLiteral("fal");
    if (has(QLatin1String("adobe systems")) || has(adobeDomain))
        return QStringLiteral("Adobe");
    return std::nullopt;
}

QString RenameSuggestionService::merchantFromText(const QString &text, const QString &filePath)
{
    int looked = 0;
    for (const QString &rawLine : text.split(u'\n')) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        // Every non-empty line counts, including those skipped below, so a name on the thirteenth
        // is not reached and the file name is used instead.
        if (++looked > 12)
            break;
        const QString folded = foldedForComparison(line);
        const bool hasPrefix =
            std::any_of(merchantLinePrefixes().cbegin(), merchantLinePrefixes().cend(),
                        [&folded](const QString &prefix) { return folded.startsWith(prefix); });
        if (hasPrefix)
            continue;
        const qsizetype length = graphemeCount(line);
        const qsizetype digits = ExtractionText::digitCount(line);
        // Half the characters may be digits, or two in a three-character line, where half would
        // allow only one. "2024-11-03" has 8 digits in 10 characters, over its limit of 5, and is
        // passed over.
        const qsizetype allowedDigits = length < 4 ? 2 : length / 2;
        if (digits > allowedDigits || length < 3)
            continue;
        return ExtractionText::limitedTo48Characters(sanitizeFilenameComponent(line));
    }
    return sanitizedFileNameMerchant(filePath);
}

bool VisionVendorExtractor::isPlausibleVendorLine(const QString &text)
{
    const qsizetype length = graphemeCount(text);
    if (length < 3 || length > 64)
        return false;
    const QString folded = foldedForComparison(text);
    for (const QString &word : vendorLineStopWords())
        if (folded.contains(word))
            return false;
    // Catches dates such as "12.03" or "12.03.2024", and references such as "RE-202400". Both are
    // matched against the unfolded text because the second pattern asks for capitals.
    static const QString shortDate = QStringLiteral(R"(\b\d{1,2}[./-]\d{1,2}([./-]\d{2,4})?\b)");
    static const QString reference = QStringLiteral(R"(\b[A-Z]{2,3}[- ]?\d{6,}\b)");
    for (const QString &pattern : {shortDate, reference})
        if (ExtractionText::unicodeRegex(pattern).match(text).hasMatch())
            return false;
    if (text.split(u' ', Qt::SkipEmptyParts).size() >= 5)
        return false;
    const qsizetype letters = ExtractionText::letterCount(text);
    if (letters < 3)
        return false;
    const qsizetype digits = ExtractionText::digitCount(text);
    // Measured against letters alone: "Kreis 9 Holz" has 9 letters and so may hold 4 digits, while
    // a name of 3 or 4 letters may hold 2.
    return digits <= (letters < 5 ? 2 : letters / 2);
}

std::optional<VisionVendorExtractor::VendorCandidate>
VisionVendorExtractor::vendorCandidate(const TextObservation &observation)
{
    if (observation.text.isEmpty())
        return std::nullopt;
    const QString cleaned =
        ExtractionText::limitedTo48Characters(sanitizeFilenameComponent(observation.text));
    if (!isPlausibleVendorLine(cleaned))
        return std::nullopt;
    const QRectF &box = observation.boundingBox;
    const double midY = box.center().y();
    // Only lines centred in the upper 45 percent of the page qualify, as y grows upwards. The
    // negated form also refuses a NaN position.
    if (!(midY > 0.55))
        return std::nullopt;
    const double midX = box.center().x();
    // Position up the page weighs most, up to 2.2. Line height adds at most 1.2, reached at a
    // tenth of the page, and the horizontal part falls from 1 at the centre to 0.3 at either edge.
    // A two-word line centred at y 0.9 and x 0.5, with height 0.03 and confidence 0.9, gets 1.98 +
    // 0.36 + 0.9 + 1 + 0.15 = 4.39.
    const double score = midY * 2.2 + std::min(1.2, box.height() * 12) + observation.confidence +
                         (1 - std::min(0.8, std::abs(midX - 0.5) * 1.4)) +
                         (cleaned.contains(u' ') ? 0.15 : 0.0);
    return VendorCandidate{cleaned, score};
}

std::optional<QString> VisionVendorExtractor::extractVendor(const QList<TextObservation> &observations)
{
    std::optional<VendorCandidate> best;
    for (const TextObservation &observation : observations) {
        const auto candidate = vendorCandidate(observation);
        // Only a strictly higher score replaces the best, so the earlier line wins a tie.
        if (candidate && (!best || candidate->score > best->score))
            best = candidate;
    }
    if (!best)
        return std::nullopt;
    return best->text;
}
