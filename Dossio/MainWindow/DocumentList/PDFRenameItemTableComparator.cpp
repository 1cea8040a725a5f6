/*
 * Turns document items into column texts and orders them by those texts or, for amounts and
 * confidence, by number. There are two routes to the same order: comparators that work on items
 * directly, and sort keys made once per item and then compared many times. Both take their texts
 * from columnDisplayValue() and their collation from nameCollator(), and a change to one route's
 * rules has to be made in the other. The collator and the percent formatters are kept in function
 * statics without locking, so calls have to stay on one thread.
 */
#include "MainWindow/DocumentList/PDFRenameItemTableComparator.h"

#include "Documents/Naming/AmountFormatting.h"

#include <QCollator>
#include <QHash>
#include <QLocale>

#include <unicode/unum.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace {

using Kind = PDFRenameItemTableComparator::Column::Kind;

std::weak_ordering fromInt(int value)
{
    if (value < 0)
        return std::weak_ordering::less;
    if (value > 0)
        return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

// Equivalent stays equivalent, so items that tie keep their relative order in a reversed stable
// sort too.
std::weak_ordering reversed(std::weak_ordering ordering)
{
    if (ordering < 0)
        return std::weak_ordering::greater;
    if (ordering > 0)
        return std::weak_ordering::less;
    return ordering;
}

// One collator per locale, remade when the default locale changes (tests switch it). The C locale
// collates by code point and ignores numeric mode, so it is read as US English, the language of
// its texts.
const QCollator &nameCollator()
{
    static std::optional<QCollator> collator;
    static QLocale collatorLocale;
    const QLocale current;
    // Sort keys can be compared just with keys from the same collator, so keys kept across a
    // change of locale must be dropped.
    if (!collator || current != collatorLocale) {
        collator.emplace(current.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                          : current);
        // Digits compare as numbers, so "scan2" comes before "scan10"; with case ignored, "A" and
        // "a" tie.
        collator->setNumericMode(true);
        collator->setCaseSensitivity(Qt::CaseInsensitive);
        collatorLocale = current;
    }
    return *collator;
}

std::optional<double> amountNumber(const QString &text)
{
    const auto normalized = normalizedAmount(text);
    if (!normalized)
        return std::nullopt;
    bool ok = false;
    // Parsed in the C locale, so the user's decimal separator plays no part in this step; a text
    // that either step rejects has no number.
    const double value = QLocale::c().toDouble(*normalized, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString formattedOrRaw(const std::optional<QString> &amount)
{
    if (const auto formatted = formattedAmount(amount))
        return *formatted;
    return amount.value_or(QString());
}

} // namespace

QString stateTitle(const PDFRenameItem::ProcessingState &state)
{
    using StateKind = PDFRenameItem::ProcessingState::Kind;
    switch (state.kind()) {
    case StateKind::queued:
        return QStringLiteral("Queued");
    case StateKind::processing:
        return QStringLiteral("Processing");
    case StateKind::ready:
        return QStringLiteral("Ready");
    case StateKind::renamed:
        return QStringLiteral("Renamed");
    case StateKind::failed:
        return QStringLiteral("Failed");
    }
    return {};
}

QString confidenceText(double confidence)
{
    if (!std::isfinite(confidence))
        return {};
    // One percent formatter per locale, kept for the process: the locale's own pattern (sign
    // before or after, with or without a space) and digits, whole percent, halves to even.
    struct FormatterDeleter
    {
        void operator()(UNumberFormat *formatter) const { unum_close(formatter); }
    };
    static QHash<QString, std::shared_ptr<UNumberFormat>> formatters;
    const QString localeName = QLocale().name();
    // operator[] adds an empty entry for a new locale. On failure it is removed, so a later call
    // tries again; the reference dangles after that, hence the immediate return.
    std::shared_ptr<UNumberFormat> &formatter = formatters[localeName];
    if (!formatter) {
        UErrorCode status = U_ZERO_ERROR;
        UNumberFormat *made =
            unum_open(UNUM_PERCENT, nullptr, 0, localeName.toUtf8().constData(), nullptr, &status);
        if (U_FAILURE(status) || !made) {
            formatters.remove(localeName);
            return {};
        }
        unum_setAttribute(made, UNUM_MIN_FRACTION_DIGITS, 0);
        unum_setAttribute(made, UNUM_MAX_FRACTION_DIGITS, 0);
        // The percent style multiplies by 100 before rounding: 0.125 becomes 12.5 and shows as 12,
        // 0.375 becomes 37.5 and shows as 38.
        unum_setAttribute(made, UNUM_ROUNDING_MODE, UNUM_ROUND_HALFEVEN);
        formatter.reset(made, FormatterDeleter());
    }
    UChar buffer[64];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = unum_formatDouble(formatter.get(), confidence, buffer, 64, nullptr, &status);
    // A result of 64 characters fills the buffer and has no terminator, so the string is built
    // from the length; a longer one is reported as a failure and gives empty text.
    if (U_FAILURE(status) || length <= 0 || length > 64)
        return {};
    return QString(reinterpret_cast<const QChar *>(buffer), length);
}

// Apart from confidence, the comparisons sort by what this returns, so changing a format here can
// change the order. An item without extracted fields gives empty text in the columns read from
// them, which comes first in a forward sort.
QString columnDisplayValue(const PDFRenameItem &item, const PDFRenameItemTableComparator::Column &column)
{
    const auto &fields = item.extractedFields;
    switch (column.kind()) {
    case Kind::originalName:
        return item.originalName;
    case Kind::newFilename:
        return item.proposedFilename().value_or(QString());
    // Both columns sort by title, so the order is alphabetical (Failed, Processing, Queued, Ready,
    // Renamed) and not that of the work.
    case Kind::statusIcon:
    case Kind::state:
        return stateTitle(item.state);
    case Kind::date:
        return fields ? fields->date.value_or(QString()) : QString();
    case Kind::vendor:
        return fields ? fields->merchant : QString();
    case Kind::currency:
        return fields ? fields->currency.value_or(QString()) : QString();
    case Kind::amount:
        return fields ? formattedOrRaw(fields->amount) : QString();
    case Kind::vatPercent:
        return fields ? fields->vatPercent.value_or(QString()) : QString();
    case Kind::vatAmount:
        return fields ? formattedOrRaw(fields->vatAmount) : QString();
    case Kind::confidence:
        // Zero and below show nothing, yet sorting still uses the number itself.
        return item.confidence > 0 ? confidenceText(item.confidence) : QString();
    case Kind::fileType:
        return item.fileKind == PDFRenameItem::FileKind::image ? QStringLiteral("Image")
                                                               : QStringLiteral("PDF");
    case Kind::custom:
        return fields ? fields->customValues.value(column.customFieldID()) : QString();
    }
    return {};
}

std::weak_ordering localizedStandardCompare(const QString &left, const QString &right)
{
    return fromInt(nameCollator().compare(left, right));
}

// Two numbers compare by value, so 9.5 precedes 12; a text without a number precedes both, and two
// such texts are collated. Keeping the groups apart gives a mixed column one consistent order.
std::weak_ordering compareAmountStrings(const QString &left, const QString &right)
{
    const auto leftNumber = amountNumber(left);
    const auto rightNumber = amountNumber(right);
    if (leftNumber && rightNumber) {
        if (*leftNumber < *rightNumber)
            return std::weak_ordering::less;
        if (*leftNumber > *rightNumber)
            return std::weak_ordering::greater;
        return std::weak_ordering::equivalent;
    }
    if (leftNumber)
        return std::weak_ordering::greater;
    if (rightNumber)
        return std::weak_ordering::less;
    return localizedStandardCompare(left, right);
}

std::weak_ordering PDFRenameItemTableComparator::compare(const PDFRenameItem &a, const PDFRenameItem &b) const
{
    std::weak_ordering result = std::weak_ordering::equivalent;
    switch (column.kind()) {
    case Kind::amount:
    case Kind::vatAmount:
        result = compareAmountStrings(columnDisplayValue(a, column), columnDisplayValue(b, column));
        break;
    case Kind::confidence:
        result = a.confidence < b.confidence   ? std::weak_ordering::less
                 : a.confidence > b.confidence ? std::weak_ordering::greater
                                               : std::weak_ordering::equivalent;
        break;
    default:
        result = localizedStandardCompare(columnDisplayValue(a, column), columnDisplayValue(b, column));
        break;
    }
    return order == Order::forward ? result : reversed(result);
}

// Does the costly part of compare() once: formatting, parsing and collating. Depending on the
// column and text, the key holds a number, a collation key or the empty-text flag; the direction
// is left to compareKeysBySortOrder().
ColumnSortKey::ColumnSortKey(const PDFRenameItem &item, const PDFRenameItemTableComparator::Column &column)
    : m_kind(column.kind())
{
    if (m_kind == Kind::confidence) {
        m_number = item.confidence;
        return;
    }
    const QString text = columnDisplayValue(item, column);
    if (m_kind == Kind::amount || m_kind == Kind::vatAmount) {
        m_number = amountNumber(text);
        // Texts are compared only between two amounts without a number.
        if (m_number)
            return;
    }
    // Empty text gets no collation key, and compareText() checks the flag before it reads one.
    m_isEmptyText = text.isEmpty();
    if (!m_isEmptyText)
        m_textKey = nameCollator().sortKey(text);
}

std::weak_ordering ColumnSortKey::compareText(const ColumnSortKey &other) const
{
    // Past this block both sides have a text key: the constructor makes one for text that is not
    // empty, and amounts with a number do not get here.
    if (m_isEmptyText || other.m_isEmptyText) {
        if (m_isEmptyText == other.m_isEmptyText)
            return std::weak_ordering::equivalent;
        return m_isEmptyText ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    return fromInt(m_textKey->compare(*other.m_textKey));
}

// Both keys have to come from the same column, as the kind is read from this one alone. The
// constructor sets the number of a confidence key, so it is read unchecked.
std::weak_ordering ColumnSortKey::compare(const ColumnSortKey &other) const
{
    switch (m_kind) {
    case Kind::confidence:
        return *m_number < *other.m_number   ? std::weak_ordering::less
               : *m_number > *other.m_number ? std::weak_ordering::greater
                                             : std::weak_ordering::equivalent;
    case Kind::amount:
    case Kind::vatAmount:
        // As compareAmountStrings: numbers by value, after every text without one.
        if (m_number && other.m_number) {
            if (*m_number < *other.m_number)
                return std::weak_ordering::less;
            if (*m_number > *other.m_number)
                return std::weak_ordering::greater;
            return std::weak_ordering::equivalent;
        }
        if (m_number)
            return std::weak_ordering::greater;
        if (other.m_number)
            return std::weak_ordering::less;
        return compareText(other);
    default:
        return compareText(other);
    }
}

std::weak_ordering compareBySortOrder(const PDFRenameItem &a, const PDFRenameItem &b,
                                      const QList<PDFRenameItemTableComparator> &sortOrder)
{
    // With vendor first and date second, the date matters just for items whose vendors tie. An
    // empty order makes all items equivalent.
    for (const PDFRenameItemTableComparator &comparator : sortOrder) {
        const std::weak_ordering result = comparator.compare(a, b);
        if (result != 0)
            return result;
    }
    return std::weak_ordering::equivalent;
}

QList<ColumnSortKey> sortKeys(const PDFRenameItem &item, const QList<PDFRenameItemTableComparator> &sortOrder)
{
    QList<ColumnSortKey> keys;
    keys.reserve(sortOrder.size());
    for (const PDFRenameItemTableComparator &comparator : sortOrder)
        keys.append(ColumnSortKey(item, comparator.column));
    return keys;
}

// Both lists have to come from sortKeys() with this same sort order, since entry i is read for
// comparator i. The direction is applied here because keys carry none.
std::weak_ordering compareKeysBySortOrder(const QList<ColumnSortKey> &a, const QList<ColumnSortKey> &b,
                                          const QList<PDFRenameItemTableComparator> &sortOrder)
{
    for (qsizetype i = 0; i < sortOrder.size(); ++i) {
        const std::weak_ordering result = a.at(i).compare(b.at(i));
        if (result != 0)
            return sortOrder.at(i).order == PDFRenameItemTableComparator::Order::forward ? result
                                                                                         : reversed(result);
    }
    return std::weak_ordering::equivalent;
}

QList<PDFRenameItem> sortedItems(const QList<PDFRenameItem> &items,
                                 const QList<PDFRenameItemTableComparator> &sortOrder)
{
    QList<PDFRenameItem> sorted = items;
    // A stable sort keeps ties in the order of the input, so an empty sort order returns the items
    // as they came.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const PDFRenameItem &a, const PDFRenameItem &b) {
        return compareBySortOrder(a, b, sortOrder) < 0;
    });
    return sorted;
}
