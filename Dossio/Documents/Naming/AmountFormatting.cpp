#include "Documents/Naming/AmountFormatting.h"

#include <QLocale>

#include <algorithm>

namespace {

bool isAsciiDigit(QChar character)
{
    return character >= QLatin1Char('0') && character <= QLatin1Char('9');
}

bool isSeparator(QChar character)
{
    return character == QLatin1Char('.') || character == QLatin1Char(',');
}

QString digitsOnly(QStringView text)
{
    QString digits;
    for (QChar character : text)
        if (isAsciiDigit(character))
            digits += character;
    return digits;
}

// The locale's own digits for an ASCII digit string, without going through a number type (the
// whole part of an amount may be longer than any integer type holds).
QString localizedDigits(const QLocale &locale, QStringView digits)
{
    // Most locales write ASCII digits, so the digits are their own localized form; the table
    // formats every amount when it sorts by one.
    if (locale.zeroDigit() == QLatin1String("0"))
        return digits.toString();
    QString result;
    for (QChar digit : digits)
        result += locale.toString(digit.unicode() - '0');
    return result;
}

QString groupedWholePart(const QLocale &locale, const QString &digits)
{
    bool ok = false;
    const qlonglong value = digits.toLongLong(&ok);
    if (ok && digits.size() <= 18)
        return locale.toString(value);

    qsizetype firstNonZero = 0;
    while (firstNonZero < digits.size() - 1 && digits.at(firstNonZero) == QLatin1Char('0'))
        ++firstNonZero;
    const QStringView significant = QStringView(digits).mid(firstNonZero);
    QString grouped;
    for (qsizetype i = 0; i < significant.size(); ++i) {
        if (i > 0 && (significant.size() - i) % 3 == 0)
            grouped += locale.groupSeparator();
        grouped += localizedDigits(locale, significant.mid(i, 1));
    }
    return grouped;
}

} // namespace

std::optional<QString> normalizedAmount(const std::optional<QString> &text)
{
    // Currency codes and symbols need no removal of their own: only digits and separators survive
    // the filter below.
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;

    QString kept;
    for (QChar character : trimmed)
        if (isAsciiDigit(character) || isSeparator(character))
            kept += character;
    if (std::none_of(kept.cbegin(), kept.cend(), isAsciiDigit))
        return std::nullopt;

    qsizetype digitsAfter = 0;
    for (qsizetype i = kept.size() - 1; i >= 0; --i) {
        const QChar character = kept.at(i);
        if (isAsciiDigit(character)) {
            ++digitsAfter;
            continue;
        }
        if (digitsAfter == 1 || digitsAfter == 2) {
            const QString whole = digitsOnly(QStringView(kept).left(i));
            if (whole.isEmpty())
                return std::nullopt;
            return whole + QLatin1Char('.') + digitsOnly(QStringView(kept).mid(i + 1));
        }
    }
    return digitsOnly(kept);
}

std::optional<QString> formattedAmount(const std::optional<QString> &text)
{
    const std::optional<QString> normalized = normalizedAmount(text);
    if (!normalized)
        return std::nullopt;

    QLocale locale;
    // Changing the options copies the locale's data; most locales need no change.
    if (locale.numberOptions() & QLocale::OmitGroupSeparator)
        locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    const qsizetype point = normalized->indexOf(QLatin1Char('.'));
    const QString whole = point < 0 ? *normalized : normalized->left(point);
    QString result = groupedWholePart(locale, whole);
    if (point >= 0)
        result += locale.decimalPoint() + localizedDigits(locale, QStringView(*normalized).mid(point + 1));
    return result;
}
