#pragma once

#include "Documents/Naming/FilenameTemplatePart.h"
#include "Documents/PDFRenameItem.h"

#include <QList>
#include <QString>

#include <optional>

// Pure functions; they depend on their arguments and, through formattedAmount, on the current
// locale (QLocale()). Safe on any thread.

// The longest file name the file systems take, in bytes of the file-system encoding (UTF-8).
inline constexpr qsizetype maxFilenameBytes = 255;

// Each of / \ ? % * | " < > :, every control character (C0, DEL, C1) and every bidirectional
// control (U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) becomes a space, runs of white space
// collapse to one space and the ends are trimmed, and leading dots are dropped (no hidden files);
// an empty result is "Untitled". No length limit here (see filenameFittingLimit); everything else
// stays.
QString sanitizeFilenameComponent(const QString &text);

// base followed by suffix (for example a collision suffix and the extension, kept whole), with base
// cut at a character boundary, and trailing white space of the cut dropped, so that the whole name
// fits maxFilenameBytes. A suffix that leaves no room for one character is returned after the
// whole base.
QString filenameFittingLimit(const QString &base, const QString &suffix);

// The sanitised base name, then "." and the extension (trimmed of white space, then of "." at both
// ends; letter case kept) when that is not empty; the base is cut so the name fits
// maxFilenameBytes.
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
