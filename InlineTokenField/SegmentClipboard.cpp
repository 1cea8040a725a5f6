/*
 * Converts segment lists to and from the JSON kept on the clipboard, an array of objects such as
 * {"kind":"token","value":"name"}. Both directions share the key and kind strings below, so
 * changing one makes data encoded earlier unreadable.
 */
#include "SegmentClipboard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString jsonKindKey = QStringLiteral("kind");
const QString jsonValueKey = QStringLiteral("value");
const QString jsonTextKind = QStringLiteral("text");
const QString jsonTokenKind = QStringLiteral("token");
} // namespace

QString segmentsMimeType()
{
    return QStringLiteral("com.inlinetokenfield.segments-json");
}

std::optional<QByteArray> encodeClipboardSegments(const TokenSegmentList &segments)
{
    // An empty list is encoded as [], which decodes to an empty list and not to nullopt.
    QJsonArray array;
    for (const TokenSegment &segment : segments)
        array.append(QJsonObject{{jsonKindKey, segment.isToken() ? jsonTokenKind : jsonTextKind},
                                 {jsonValueKey, segment.value}});
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<TokenSegmentList> decodeClipboardSegments(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    TokenSegmentList result;
    for (const QJsonValue &element : document.array()) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject object = element.toObject();
        const QJsonValue kind = object.value(jsonKindKey);
        const QJsonValue value = object.value(jsonValueKey);
        // One malformed element rejects the whole list; without this check toString would turn a
        // wrong type into an empty string.
        if (!kind.isString() || !value.isString())
            return std::nullopt;
        // An element of another kind is skipped and the rest of the list is kept.
        if (kind.toString() == jsonTextKind)
            result.append(TokenSegment::text(value.toString()));
        else if (kind.toString() == jsonTokenKind)
            result.append(TokenSegment::token(value.toString()));
    }
    return result;
}
