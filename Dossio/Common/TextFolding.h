#pragma once

#include <QString>

// The one place where texts are folded for comparisons that ignore case and diacritics: canonical
// decomposition, combining marks dropped, case folded, then recomposed. Every "ignoring case and
// diacritics" comparison of the program goes through here.

// Case lower-cased in the current locale (QLocale()): for the heuristics and the model answer
// parser, which read a document in the user's language.
QString foldedForComparison(const QString &text);

// Case folded the same way under every locale: for names the program keeps and tells apart, such as
// custom field names. In the current locale a Turkish or Azerbaijani user would see "INVOICE" and
// "invoice" as two names, since there "I" lower-cases to a dotless "ı".
QString foldedIgnoringLocale(const QString &text);

// Both fold with foldedIgnoringLocale.
bool equalsIgnoringCaseAndDiacritics(const QString &left, const QString &right);
bool containsIgnoringCaseAndDiacritics(const QString &haystack, const QString &needle);

// User-perceived characters (extended grapheme clusters), not UTF-16 units: "é" written as e plus
// a combining accent counts 1, an emoji flag counts 1.
qsizetype graphemeCount(const QString &text);

// The first count user-perceived characters of text (all of it when it has fewer).
QString leftGraphemes(const QString &text, qsizetype count);
