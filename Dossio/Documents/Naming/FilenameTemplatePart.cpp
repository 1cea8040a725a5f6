/*
 * Converts template parts and custom fields to and from JSON, and built-in tokens to and from
 * their raw values, titles and labels. Token lookups share one constant table. Decoding goes from
 * decodeArray through the fromJson of each element to the small helpers that demand a key of a
 * given type. The step that fails writes the message and returns nothing, and the callers pass
 * that on without replacing the text. Encoding takes the reverse path through toJson and
 * encodeArray, so the keys on both paths must stay the same.
 */
#include "Documents/Naming/FilenameTemplatePart.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

namespace {

// One row of the token table. Both texts are read as Latin-1, so they must stay within that
// character set.
struct TokenInfo
{
    FilenameTemplateToken token;
    const char *rawValue;
    const char *title;
};

// The rows must follow the order of the enumerators, because infoFor uses the enumerator's number
// as the index: vatPercent is 4 and has to be the row at index 4. The raw values are written into
// stored templates, so changing one makes templates that contain the old text fail to decode.
constexpr TokenInfo tokenTable[] = {
    {FilenameTemplateToken::date, "date", "Date"},
    {FilenameTemplateToken::vendor, "vendor", "Vendor"},
    {FilenameTemplateToken::currency, "currency", "Currency"},
    {FilenameTemplateToken::amount, "amount", "Amount"},
    {FilenameTemplateToken::vatPercent, "vatPercent", "VAT%"},
    {FilenameTemplateToken::vatAmount, "vatAmount", "VAT Amount"},
    {FilenameTemplateToken::year, "year", "Year"},
    {FilenameTemplateToken::month, "month", "Month"},
    {FilenameTemplateToken::index, "index", "Index"},
    {FilenameTemplateToken::counter, "counter", "Counter"},
};

// The token has to be a declared enumerator, since its number is used as the index without a range
// check.
const TokenInfo &infoFor(FilenameTemplateToken token)
{
    return tokenTable[static_cast<int>(token)];
}

// Lets callers pass null when they don't want the message. It is called only on failure, so after
// a success *error still holds whatever it held before.
void setError(QString *error, const QString &message)
{
    if (error != nullptr)
        *error = message;
}

// Reads object[key] as a string; a missing key or another JSON type fails.
std::optional<QString> requiredString(const QJsonObject &object, const QString &key, QString *error)
{
    const auto found = object.constFind(key);
    if (found == object.constEnd()) {
        setError(error, QStringLiteral("Missing key \"%1\".").arg(key));
        return std::nullopt;
    }
    // The type is tested explicitly because toString() on a number or an object would quietly give
    // an empty string, and the wrong type would pass as an empty value.
    if (!found->isString()) {
        setError(error, QStringLiteral("Expected a string under \"%1\".").arg(key));
        return std::nullopt;
    }
    return found->toString();
}

// A missing key or wrong type keeps the message from requiredString; a message of its own is set
// only when the string is there but is not a UUID.
std::optional<QUuid> requiredUuid(const QJsonObject &object, const QString &key, QString *error)
{
    const std::optional<QString> text = requiredString(object, key, error);
    if (!text)
        return std::nullopt;
    const std::optional<QUuid> uuid = uuidFromText(*text);
    if (!uuid)
        setError(error, QStringLiteral("Invalid UUID under \"%1\".").arg(key));
    return uuid;
}

std::optional<QJsonObject> requiredObject(const QJsonObject &object, const QString &key, QString *error)
{
    const auto found = object.constFind(key);
    if (found == object.constEnd()) {
        setError(error, QStringLiteral("Missing key \"%1\".").arg(key));
        return std::nullopt;
    }
    // toObject() on another type gives an empty object, which would later be reported as a missing
    // key instead of a wrong type.
    if (!found->isObject()) {
        setError(error, QStringLiteral("Expected an object under \"%1\".").arg(key));
        return std::nullopt;
    }
    return found->toObject();
}

// Wraps the value of one case under the key that fromJson reads back as payloadKey. Text " - "
// becomes {"_0": " - "}.
QJsonObject payload(const QString &value)
{
    return QJsonObject{{QStringLiteral("_0"), value}};
}

std::optional<QJsonArray> parseArray(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // The parser's error is tested first because a failed parse leaves a null document, which is
    // no array either; the more exact message would be lost to the general one.
    if (parseError.error != QJsonParseError::NoError) {
        setError(error, parseError.errorString());
        return std::nullopt;
    }
    if (!document.isArray()) {
        setError(error, QStringLiteral("Expected a JSON array."));
        return std::nullopt;
    }
    return document.array();
}

// T needs a static fromJson that takes a value and an error pointer and returns an optional T. An
// error in the third of five elements discards the two already decoded, so a caller never gets a
// shortened list. An empty array is a success and gives an empty list.
template<typename T> std::optional<QList<T>> decodeArray(const QByteArray &json, QString *error)
{
    const std::optional<QJsonArray> array = parseArray(json, error);
    if (!array)
        return std::nullopt;
    QList<T> result;
    result.reserve(array->size());
    for (const QJsonValue &element : *array) {
        std::optional<T> decoded = T::fromJson(element, error);
        if (!decoded)
            return std::nullopt;
        result.append(std::move(*decoded));
    }
    return result;
}

// T needs a toJson. The array keeps the order of the list, which for a template is the order of
// the parts in the name.
template<typename T> QByteArray encodeArray(const QList<T> &values)
{
    QJsonArray array;
    for (const T &value : values)
        array.append(value.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

const QList<FilenameTemplateToken> &allFilenameTemplateTokens()
{
    // Filled from the table on the first call, so a token added there appears here too. The
    // returned reference stays valid because the list is static.
    static const QList<FilenameTemplateToken> tokens = [] {
        QList<FilenameTemplateToken> list;
        for (const TokenInfo &info : tokenTable)
            list.append(info.token);
        return list;
    }();
    return tokens;
}

QString rawValue(FilenameTemplateToken token)
{
    return QString::fromLatin1(infoFor(token).rawValue);
}

std::optional<FilenameTemplateToken> filenameTemplateTokenFromRawValue(const QString &rawValue)
{
    for (const TokenInfo &info : tokenTable)
        if (rawValue == QLatin1String(info.rawValue))
            return info.token;
    return std::nullopt;
}

QString tokenTitle(FilenameTemplateToken token)
{
    return QString::fromLatin1(infoFor(token).title);
}

std::optional<FilenameTemplateToken> tokenFromLabel(const QString &label)
{
    const QString normalized = label.trimmed().toLower();
    // The titles "VAT%" and "VAT Amount" differ from their raw values even in lower case, so they
    // need comparisons of their own. The remaining titles match through the lookup at the end:
    // "Vendor" becomes "vendor".
    if (normalized == QLatin1String("vat%") || normalized == QLatin1String("vat percent"))
        return FilenameTemplateToken::vatPercent;
    if (normalized == QLatin1String("vat amount") || normalized == QLatin1String("tax amount"))
        return FilenameTemplateToken::vatAmount;
    return filenameTemplateTokenFromRawValue(normalized);
}

FilenameTemplatePart FilenameTemplatePart::text(const QString &text, const QUuid &id)
{
    // The index names the alternative of Value directly, so these three factories depend on the
    // order in which the variant lists its types.
    return FilenameTemplatePart{id, Value{std::in_place_index<0>, text}};
}

FilenameTemplatePart FilenameTemplatePart::token(FilenameTemplateToken token, const QUuid &id)
{
    return FilenameTemplatePart{id, Value{std::in_place_index<1>, token}};
}

FilenameTemplatePart FilenameTemplatePart::customToken(const QUuid &customFieldID, const QUuid &id)
{
    return FilenameTemplatePart{id, Value{std::in_place_index<2>, customFieldID}};
}

QJsonObject FilenameTemplatePart::toJson() const
{
    // A part holds one alternative at a time, so exactly one case key is written, as fromJson
    // demands.
    QJsonObject valueObject;
    if (const QString *literal = textValue())
        valueObject.insert(QStringLiteral("text"), payload(*literal));
    else if (const FilenameTemplateToken *builtIn = tokenValue())
        valueObject.insert(QStringLiteral("token"), payload(rawValue(*builtIn)));
    else if (const QUuid *custom = customTokenID())
        valueObject.insert(QStringLiteral("customToken"), payload(uuidText(*custom)));
    return QJsonObject{{QStringLiteral("id"), uuidText(id)}, {QStringLiteral("value"), valueObject}};
}

std::optional<FilenameTemplatePart> FilenameTemplatePart::fromJson(const QJsonValue &json, QString *error)
{
    if (!json.isObject()) {
        setError(error, QStringLiteral("Expected an object for a template part."));
        return std::nullopt;
    }
    const QJsonObject object = json.toObject();
    const std::optional<QUuid> id = requiredUuid(object, QStringLiteral("id"), error);
    if (!id)
        return std::nullopt;
    const std::optional<QJsonObject> valueObject = requiredObject(object, QStringLiteral("value"), error);
    if (!valueObject)
        return std::nullopt;

    const QString textKey = QStringLiteral("text");
    const QString tokenKey = QStringLiteral("token");
    const QString customKey = QStringLiteral("customToken");
    // Counts the known case keys. None gives 0, and "text" beside "token" gives 2; both are
    // rejected, since neither says which kind of part is meant.
    const int caseKeys = int(valueObject->contains(textKey)) + int(valueObject->contains(tokenKey)) +
                         int(valueObject->contains(customKey));
    if (caseKeys != 1) {
        setError(error, QStringLiteral("Invalid number of keys found, expected one."));
        return std::nullopt;
    }

    // One key is certain to be present here, so when it is neither of the first two it must be
    // "customToken".
    const QString caseKey = valueObject->contains(textKey)    ? textKey
                            : valueObject->contains(tokenKey) ? tokenKey
                                                              : customKey;
    const std::optional<QJsonObject> caseObject = requiredObject(*valueObject, caseKey, error);
    if (!caseObject)
        return std::nullopt;
    const QString payloadKey = QStringLiteral("_0");

    if (caseKey == textKey) {
        const std::optional<QString> literal = requiredString(*caseObject, payloadKey, error);
        if (!literal)
            return std::nullopt;
        return text(*literal, *id);
    }
    if (caseKey == tokenKey) {
        const std::optional<QString> raw = requiredString(*caseObject, payloadKey, error);
        if (!raw)
            return std::nullopt;
        // A raw value missing from the table fails this part, and through decodeArray the whole
        // template with it.
        const std::optional<FilenameTemplateToken> builtIn = filenameTemplateTokenFromRawValue(*raw);
        if (!builtIn) {
            setError(error, QStringLiteral("Unknown token \"%1\".").arg(*raw));
            return std::nullopt;
        }
        return token(*builtIn, *id);
    }
    // Only the form of the id is checked here, not whether a custom field with that id exists.
    const std::optional<QUuid> fieldID = requiredUuid(*caseObject, payloadKey, error);
    if (!fieldID)
        return std::nullopt;
    return customToken(*fieldID, *id);
}

QJsonObject CustomFilenameTemplateToken::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), uuidText(id)},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("prompt"), prompt}};
}

std::optional<CustomFilenameTemplateToken> CustomFilenameTemplateToken::fromJson(const QJsonValue &json,
                                                                                 QString *error)
{
    if (!json.isObject()) {
        setError(error, QStringLiteral("Expected an object for a custom field."));
        return std::nullopt;
    }
    const QJsonObject object = json.toObject();
    const std::optional<QUuid> id = requiredUuid(object, QStringLiteral("id"), error);
    if (!id)
        return std::nullopt;
    // Name and prompt must be present and be strings, but either may be empty.
    const std::optional<QString> name = requiredString(object, QStringLiteral("name"), error);
    if (!name)
        return std::nullopt;
    const std::optional<QString> prompt = requiredString(object, QStringLiteral("prompt"), error);
    if (!prompt)
        return std::nullopt;
    return CustomFilenameTemplateToken{*id, *name, *prompt};
}

// The braces are left out because uuidFromText rejects them; text made here can be read back
// there.
QString uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(const QString &text)
{
    // The pattern is checked first because QUuid::fromString() reports malformed text as a null
    // UUID, which would look like a value. The anchors cover the whole text, and \z, unlike $,
    // does not accept a line break at the end.
    static const QRegularExpression pattern(
        QStringLiteral("\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

QByteArray encodeTemplateParts(const QList<FilenameTemplatePart> &parts)
{
    return encodeArray(parts);
}

std::optional<QList<FilenameTemplatePart>> decodeTemplateParts(const QByteArray &json, QString *error)
{
    return decodeArray<FilenameTemplatePart>(json, error);
}

QByteArray encodeCustomTemplateTokens(const QList<CustomFilenameTemplateToken> &tokens)
{
    return encodeArray(tokens);
}

std::optional<QList<CustomFilenameTemplateToken>> decodeCustomTemplateTokens(const QByteArray &json,
                                                                             QString *error)
{
    return decodeArray<CustomFilenameTemplateToken>(json, error);
}

const QList<FilenameTemplatePart> &defaultFilenameTemplateParts()
{
    // The parts get their random ids when this list is first made. Comparison of parts includes
    // the id, so building the list anew on each call would make two default templates unequal. No
    // text stands between currency and amount, so they join directly in the name.
    static const QList<FilenameTemplatePart> parts{
        FilenameTemplatePart::token(FilenameTemplateToken::date),
        FilenameTemplatePart::text(QStringLiteral(" - ")),
        FilenameTemplatePart::token(FilenameTemplateToken::vendor),
        FilenameTemplatePart::text(QStringLiteral(" - ")),
        FilenameTemplatePart::token(FilenameTemplateToken::currency),
        FilenameTemplatePart::token(FilenameTemplateToken::amount),
    };
    return parts;
}
