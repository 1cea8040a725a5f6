#pragma once

#include "FilenameTemplatePart.h"
#include "PDFRenameItem.h"

#include <QList>
#include <QString>

#include <optional>

// Pure functions; they depend on their arguments and, through formattedAmount, on the current
// locale (QLocale()). Safe on any thread.

// Each of / \ ? % * | " < > : becomes a space, runs of white space collapse to one space and the
// ends are trimmed; an empty result is "Untitled". No length limit; everything else stays.
QString sanitizeFilenameComponent(const QString &text);

// The sanitised base name, then "." and the extension (trimmed of white space, then of "." at both
// ends; letter case kept) when that is not empty.
QString filenameWithExtension(const QString &baseName, const QString &extension);

// The text of one built-in token; empty when the token has no value. position counts from 0.
QString templateTokenValue(FilenameTemplateToken token, const RenameFields &fields,
                           std::optional<int> position);

// The base name of one item: the parts' texts joined, trimmed, the merchant when that is blank,
// then sanitised. Never empty.
QString composeFilename(const RenameFields &fields, const QList<FilenameTemplatePart> &templateParts,
                        std::optional<int> position);

// The "year" and "month" token values: dateComponent (RenameFieldValues.h) of the date with piece 0
// or 1, empty text where it gives nothing.
QString dateYearPiece(const std::optional<QString> &date);
QString dateMonthPiece(const std::optional<QString> &date);
