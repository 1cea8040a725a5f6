#pragma once

#include <QString>

// The one place where texts are folded for comparisons that ignore case and diacritics: canonical
// decomposition, combining marks dropped, lower-cased in the current locale (QLocale()), then
// recomposed. Every "ignoring case and diacritics" comparison of the program goes through here.
QString foldedForComparison(const QString &text);

bool equalsIgnoringCaseAndDiacritics(const QString &left, const QString &right);
bool containsIgnoringCaseAndDiacritics(const QString &haystack, const QString &needle);

// User-perceived characters (extended grapheme clusters), not UTF-16 units: "é" written as e plus
// a combining accent counts 1, an emoji flag counts 1.
qsizetype graphemeCount(const QString &text);

// The first count user-perceived characters of text (all of it when it has fewer).
QString leftGraphemes(const QString &text, qsizetype count);
