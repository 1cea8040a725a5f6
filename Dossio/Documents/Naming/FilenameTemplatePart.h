#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

// The built-in tokens of a filename template, in the order every list of them is shown.
// The stored raw value equals the case name ("vatPercent", "vatAmount").
enum class FilenameTemplateToken {
    date,
    vendor,
    currency,
    amount,
    vatPercent,
    vatAmount,
    year,
    month,
    index,
    counter
};

inline size_t qHash(FilenameTemplateToken token, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(token), seed);
}

// All ten tokens in declaration order.
const QList<FilenameTemplateToken> &allFilenameTemplateTokens();

QString rawValue(FilenameTemplateToken token);
// Accepts exactly the ten raw values, compared case-sensitively.
std::optional<FilenameTemplateToken> filenameTemplateTokenFromRawValue(const QString &rawValue);

// "Date", "Vendor", "Currency", "Amount", "VAT%", "VAT Amount", "Year", "Month", "Index", "Counter".
QString tokenTitle(FilenameTemplateToken token);

// Maps a chip label back to a token: trimmed and lower-cased first, then "vat%" / "vat percent",
// "vat amount" / "tax amount", or a lower-case raw value. Every title maps back; the labels
// "vatPercent" and "vatAmount" themselves do not.
std::optional<FilenameTemplateToken> tokenFromLabel(const QString &label);

// The user's prompts for built-in fields, keyed by token.
using FieldPromptOverrides = QMap<FilenameTemplateToken, QString>;

// One part of a filename template: literal text, a built-in token, or a custom field by id.
struct FilenameTemplatePart
{
    // Index 0 = text, 1 = token, 2 = customToken (the id of a CustomFilenameTemplateToken).
    using Value = std::variant<QString, FilenameTemplateToken, QUuid>;

    QUuid id;
    Value value;

    static FilenameTemplatePart text(const QString &text, const QUuid &id = QUuid::createUuid());
    static FilenameTemplatePart token(FilenameTemplateToken token, const QUuid &id = QUuid::createUuid());
    static FilenameTemplatePart customToken(const QUuid &customFieldID,
                                            const QUuid &id = QUuid::createUuid());

    // Null when the part is of another kind.
    const QString *textValue() const { return std::get_if<QString>(&value); }
    const FilenameTemplateToken *tokenValue() const { return std::get_if<FilenameTemplateToken>(&value); }
    const QUuid *customTokenID() const { return std::get_if<QUuid>(&value); }

    // {"id": "<UPPER UUID>", "value": {"text"|"token"|"customToken": {"_0": ...}}}
    QJsonObject toJson() const;
    // Strict: every key is required, the value object holds exactly one case key; other keys are ignored.
    static std::optional<FilenameTemplatePart> fromJson(const QJsonValue &json, QString *error = nullptr);

    bool operator==(const FilenameTemplatePart &) const = default;
};

// A user-defined field: a template token and the instruction the model gets for it.
struct CustomFilenameTemplateToken
{
    QUuid id;
    QString name;
    QString prompt;

    // {"id": "<UPPER UUID>", "name": ..., "prompt": ...}
    QJsonObject toJson() const;
    static std::optional<CustomFilenameTemplateToken> fromJson(const QJsonValue &json,
                                                               QString *error = nullptr);

    bool operator==(const CustomFilenameTemplateToken &) const = default;
};

// The standard 36-character text, upper-case hexadecimal, no braces.
QString uuidText(const QUuid &uuid);
// Accepts exactly 8-4-4-4-12 hexadecimal digits in either case; braces and other forms fail.
std::optional<QUuid> uuidFromText(const QString &text);

// A whole template / custom-field list as a compact JSON array. Decoding fails as a whole when any
// element fails; the message goes to *error when given.
QByteArray encodeTemplateParts(const QList<FilenameTemplatePart> &parts);
std::optional<QList<FilenameTemplatePart>> decodeTemplateParts(const QByteArray &json,
                                                               QString *error = nullptr);
QByteArray encodeCustomTemplateTokens(const QList<CustomFilenameTemplateToken> &tokens);
std::optional<QList<CustomFilenameTemplateToken>> decodeCustomTemplateTokens(const QByteArray &json,
                                                                             QString *error = nullptr);

// Token date, " - ", token vendor, " - ", token currency, token amount. The ids are made once per
// process, so every call gives the same list.
const QList<FilenameTemplatePart> &defaultFilenameTemplateParts();
