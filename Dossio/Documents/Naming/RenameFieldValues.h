#pragma once

#include "Documents/PDFRenameItem.h"

#include <QSet>
#include <QString>

#include <optional>

// Pure reads and writes of single fields of RenameFields: what the inspector shows and edits, and
// the date pieces that the "year" and "month" tokens compose. Safe on any thread.

// Piece `piece` (0 = year, 1 = month) of a date split at every "-": nothing when the date is
// absent, the piece does not exist or it is empty. A date without "-" is one piece, the year.
std::optional<QString> dateComponent(const std::optional<QString> &date, int piece);

// The date with piece `piece` replaced by the text: missing pieces are added empty, empty pieces
// at the end are dropped, nothing when nothing is left ("2024-03-15", month "7" -> "2024-7-15";
// an absent date, month "05" -> "-05"; "2024-03", month "" -> "2024").
std::optional<QString> replacingDateComponent(const std::optional<QString> &date, int piece,
                                              const QString &text);

// The stored text of one field: amounts as stored (unformatted), year and month as date pieces,
// a custom value by its field's id; nothing when absent.
std::optional<QString> fieldValue(const RenameFields &fields, const RenameFieldKey &key);

// The fields with one field set from the user's text: the merchant verbatim; an empty date,
// currency or VAT percentage becomes absent (a text of spaces is kept); amounts are normalised (a
// text that is no amount becomes absent); year and month replace their date piece; an empty
// custom value removes the entry.
RenameFields updatingField(RenameFields fields, const RenameFieldKey &key, const QString &text);

// The field an edit of `key` changes: the date for year and month, the key itself otherwise.
RenameFieldKey editedFieldKey(const RenameFieldKey &key);

// The fields of an extraction with each field the user edited taken from `current` instead, an
// absent value included (a value the user cleared stays cleared). `edited` holds keys as
// editedFieldKey gives them.
RenameFields keepingUserEdits(RenameFields extracted, const RenameFields &current,
                              const QSet<RenameFieldKey> &edited);
