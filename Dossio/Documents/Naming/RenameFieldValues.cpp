/*
 * Reads, edits and merges single fields of a RenameFields value, working on copies so that the
 * caller's value stays as it was until the result is stored. Year and month have no storage of
 * their own: both are pieces of the date text, read and written through the two date helpers. For
 * that reason editedFieldKey folds them into the date key, and keepingUserEdits takes the date
 * over as a whole.
 */
#include "Documents/Naming/RenameFieldValues.h"

#include "Documents/Naming/AmountFormatting.h"

#include <QStringList>

std::optional<QString> dateComponent(const std::optional<QString> &date, int piece)
{
    if (!date)
        return std::nullopt;
    // Empty parts hold their positions: "-05" splits into "" and "05", so the month stays piece 1.
    // Skipping them would turn "05" into the year.
    const QStringList pieces = date->split(QLatin1Char('-'), Qt::KeepEmptyParts);
    if (piece < 0 || piece >= pieces.size() || pieces[piece].isEmpty())
        return std::nullopt;
    return pieces[piece];
}

std::optional<QString> replacingDateComponent(const std::optional<QString> &date, int piece,
                                              const QString &text)
{
    // Nothing below guards against a negative index, so such a piece leaves the date unchanged.
    if (piece < 0)
        return date;
    QStringList pieces = date ? date->split(QLatin1Char('-'), Qt::KeepEmptyParts) : QStringList();
    // An absent date with piece 1 grows to two empty pieces, so the index below exists.
    while (pieces.size() <= piece)
        pieces.append(QString());
    pieces[piece] = text;
    // Only the end is trimmed. Clearing the month of "2024-03-15" gives "2024--15", which keeps
    // the day at its position.
    while (!pieces.isEmpty() && pieces.last().isEmpty())
        pieces.removeLast();
    const QString joined = pieces.join(QLatin1Char('-'));
    if (joined.isEmpty())
        return std::nullopt;
    return joined;
}

std::optional<QString> fieldValue(const RenameFields &fields, const RenameFieldKey &key)
{
    using Kind = RenameFieldKey::Kind;
    switch (key.kind()) {
    case Kind::merchant:
        return fields.merchant;
    case Kind::date:
        return fields.date;
    case Kind::year:
        return dateComponent(fields.date, 0);
    case Kind::month:
        return dateComponent(fields.date, 1);
    case Kind::currency:
        return fields.currency;
    case Kind::amount:
        return fields.amount;
    case Kind::vatPercent:
        return fields.vatPercent;
    case Kind::vatAmount:
        return fields.vatAmount;
    case Kind::custom: {
        // A lookup by iterator tells a missing entry, which is absent, from a stored empty text,
        // which is returned as it is.
        const auto found = fields.customValues.constFind(key.customFieldID());
        if (found == fields.customValues.constEnd())
            return std::nullopt;
        return *found;
    }
    }
    return std::nullopt;
}

RenameFields updatingField(RenameFields fields, const RenameFieldKey &key, const QString &text)
{
    const auto absentWhenEmpty = [&text]() -> std::optional<QString> {
        if (text.isEmpty())
            return std::nullopt;
        return text;
    };
    using Kind = RenameFieldKey::Kind;
    switch (key.kind()) {
    case Kind::merchant:
        // The merchant is a plain string without an absent state, so an empty text is stored as
        // empty.
        fields.merchant = text;
        break;
    case Kind::date:
        fields.date = absentWhenEmpty();
        break;
    case Kind::year:
        fields.date = replacingDateComponent(fields.date, 0, text);
        break;
    case Kind::month:
        fields.date = replacingDateComponent(fields.date, 1, text);
        break;
    case Kind::currency:
        fields.currency = absentWhenEmpty();
        break;
    case Kind::amount:
        fields.amount = normalizedAmount(text);
        break;
    case Kind::vatPercent:
        fields.vatPercent = absentWhenEmpty();
        break;
    case Kind::vatAmount:
        fields.vatAmount = normalizedAmount(text);
        break;
    case Kind::custom:
        if (text.isEmpty())
            fields.customValues.remove(key.customFieldID());
        else
            fields.customValues.insert(key.customFieldID(), text);
        break;
    }
    return fields;
}

RenameFieldKey editedFieldKey(const RenameFieldKey &key)
{
    if (key.kind() == RenameFieldKey::Kind::year || key.kind() == RenameFieldKey::Kind::month)
        return RenameFieldKey::date();
    return key;
}

RenameFields keepingUserEdits(RenameFields extracted, const RenameFields &current,
                              const QSet<RenameFieldKey> &edited)
{
    using Kind = RenameFieldKey::Kind;
    // The set has no fixed order, and none is needed: each key copies from the current fields into
    // its own field, and the three date keys copy the same value.
    for (const RenameFieldKey &key : edited) {
        switch (key.kind()) {
        case Kind::merchant:
            extracted.merchant = current.merchant;
            break;
        // The whole date is kept, not just the edited piece: with "2024-07-15" current and
        // "2023-03-10" extracted, an edited month still gives "2024-07-15".
        case Kind::date:
        case Kind::year:
        case Kind::month:
            extracted.date = current.date;
            break;
        case Kind::currency:
            extracted.currency = current.currency;
            break;
        case Kind::amount:
            extracted.amount = current.amount;
            break;
        case Kind::vatPercent:
            extracted.vatPercent = current.vatPercent;
            break;
        case Kind::vatAmount:
            extracted.vatAmount = current.vatAmount;
            break;
        case Kind::custom: {
            const auto found = current.customValues.constFind(key.customFieldID());
            if (found == current.customValues.constEnd())
                extracted.customValues.remove(key.customFieldID());
            else
                extracted.customValues.insert(key.customFieldID(), *found);
            break;
        }
        }
    }
    return extracted;
}
