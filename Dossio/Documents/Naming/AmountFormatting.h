#pragma once

#include <QString>

#include <optional>

// Any written amount to digits with an optional "." and one or two decimals. The rightmost "." or
// "," followed by one or two digits (counted to the end of the text) is the decimal point; other
// separators, signs, letters and symbols are dropped. Nothing when no digit is left, or when no
// digit stands before the decimal point. Pure; safe on any thread.
std::optional<QString> normalizedAmount(const std::optional<QString> &text);

// The normalised amount in the display form of the current locale (QLocale()): grouping on, as
// many decimals as were written (at most 2). Nothing when normalizedAmount gives nothing.
std::optional<QString> formattedAmount(const std::optional<QString> &text);
