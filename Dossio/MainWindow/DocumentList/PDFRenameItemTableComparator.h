#pragma once

#include "Documents/PDFRenameItem.h"

#include <QCollatorSortKey>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUuid>

#include <compare>
#include <optional>

// What a column of the file table shows, the text each document shows in it, and the comparator
// that orders documents by one column: amounts by value, confidence by number, everything else in
// the file manager's name order (case-insensitive, digit runs by value, locale-aware).
// Main thread only (the name order uses one shared collator).
class PDFRenameItemTableComparator
{
public:
    class Column
    {
    public:
        enum class Kind {
            custom,
            originalName,
            newFilename,
            statusIcon,
            date,
            vendor,
            currency,
            amount,
            vatPercent,
            vatAmount,
            state,
            confidence,
            fileType
        };

        // Column of a built-in kind; `custom` needs a field id (see custom()).
        Column(Kind kind = Kind::originalName)
            : m_kind(kind)
        {}
        static Column custom(const QUuid &customFieldID)
        {
            Column column(Kind::custom);
            column.m_customFieldID = customFieldID;
            return column;
        }

        Kind kind() const { return m_kind; }
        // The custom field's id; null for built-in kinds.
        QUuid customFieldID() const { return m_customFieldID; }

        bool operator==(const Column &) const = default;

    private:
        Kind m_kind;
        QUuid m_customFieldID;
    };

    enum class Order { forward, reverse };

    Column column;
    Order order = Order::forward;

    // The order of a and b by this column, reversed for Order::reverse.
    std::weak_ordering compare(const PDFRenameItem &a, const PDFRenameItem &b) const;

    bool operator==(const PDFRenameItemTableComparator &) const = default;
};

inline size_t qHash(const PDFRenameItemTableComparator::Column &column, size_t seed = 0) noexcept
{
    return qHashMulti(seed, static_cast<int>(column.kind()), column.customFieldID());
}

// "Queued", "Processing", "Ready", "Renamed", "Failed".
QString stateTitle(const PDFRenameItem::ProcessingState &state);

// The confidence as a whole percentage in the default locale's own percent format: 0.853 gives
// "85%" in English, "85 %" (no-break space) in German, "%85" in Turkish. Main thread.
QString confidenceText(double confidence);

// The text the item shows in the column; empty when there is nothing to show.
QString columnDisplayValue(const PDFRenameItem &item, const PDFRenameItemTableComparator::Column &column);

// Amount texts by value (normalised first, read as plain decimals); texts without a number come
// before numbers and are ordered between themselves by localizedStandardCompare.
std::weak_ordering compareAmountStrings(const QString &left, const QString &right);

// The file manager's name order in the current locale: case-insensitive, digit runs by value.
std::weak_ordering localizedStandardCompare(const QString &left, const QString &right);

// What one item sorts by in one column, worked out once: the collation key of its display value,
// and for the amount columns the number parsed from it. Comparing the keys of two items for the
// same column gives exactly what PDFRenameItemTableComparator::compare gives for them in forward
// order, without formatting and parsing again for every comparison. A key belongs to the locale it
// was made in. Main thread only.
class ColumnSortKey
{
public:
    ColumnSortKey(const PDFRenameItem &item, const PDFRenameItemTableComparator::Column &column);

    std::weak_ordering compare(const ColumnSortKey &other) const;

private:
    std::weak_ordering compareText(const ColumnSortKey &other) const;

    PDFRenameItemTableComparator::Column::Kind m_kind;
    // The amount, or the confidence.
    std::optional<double> m_number;
    // The collator orders an empty text before every other one, even one it ignores entirely,
    // which a key comparison would find equal to it.
    bool m_isEmptyText = true;
    std::optional<QCollatorSortKey> m_textKey;
};

// The items sorted by the comparators in list order (the first that finds two items different
// decides); items every comparator finds the same keep their order.
QList<PDFRenameItem> sortedItems(const QList<PDFRenameItem> &items,
                                 const QList<PDFRenameItemTableComparator> &sortOrder);

// The whole chain as one comparison, for sorting indices or proxy rows.
std::weak_ordering compareBySortOrder(const PDFRenameItem &a, const PDFRenameItem &b,
                                      const QList<PDFRenameItemTableComparator> &sortOrder);

// The item's keys for each comparator of the sort order, in list order.
QList<ColumnSortKey> sortKeys(const PDFRenameItem &item,
                              const QList<PDFRenameItemTableComparator> &sortOrder);

// compareBySortOrder over keys made by sortKeys for the same sort order.
std::weak_ordering compareKeysBySortOrder(const QList<ColumnSortKey> &a, const QList<ColumnSortKey> &b,
                                          const QList<PDFRenameItemTableComparator> &sortOrder);
