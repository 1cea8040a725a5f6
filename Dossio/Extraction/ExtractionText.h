#pragma once

#include <QRegularExpression>
#include <QString>

#include <optional>

// Small text helpers shared by the extraction heuristics and the model answer parser. Lengths that
// the rules compare ("characters") are user-perceived characters; digit and letter counts go per
// code point, as the rules count them.
namespace ExtractionText {

// Every pattern of the heuristics is compiled with Unicode properties, so \b, \d and \s see more
// than ASCII.
QRegularExpression unicodeRegex(const QString &pattern, bool caseInsensitive = false);

// Removes spaces and tabs (not newlines) at both ends.
QString trimSpacesAndTabs(const QString &text);

// A text of more than 48 characters becomes its first 48 with spaces and tabs trimmed.
QString limitedTo48Characters(const QString &text);

qsizetype digitCount(const QString &text);
qsizetype letterCount(const QString &text);

// The whole text read as a decimal integer: an optional sign, then ASCII digits only.
std::optional<int> decimalInteger(const QString &text);

// The file's name without its last extension.
QString fileNameWithoutExtension(const QString &filePath);

} // namespace ExtractionText
