/*
 * Turns raw header values into checked ones, with nullopt for a missing tag or an integer that
 * does not parse; isSHA256ETag expects a tag already normalised, since a quote left on it would
 * fail the match.
 */
#include "RemoteFileMetadata.h"

#include <QRegularExpression>

namespace {

QString trimQuotes(QString text)
{
    while (text.startsWith(QLatin1Char('"')))
        text.remove(0, 1);
    while (text.endsWith(QLatin1Char('"')))
        text.chop(1);
    return text;
}

} // namespace

QString normalizedETag(const QString &rawETag)
{
    // For W/"abc" the first trim takes only the closing quote, because the text starts with W;
    // once the mark is gone, the second trim takes the opening quote and leaves abc.
    QString etag = trimQuotes(rawETag);
    etag.remove(QStringLiteral("W/"));
    return trimQuotes(etag);
}

std::optional<QString> metadataETag(const std::optional<QByteArray> &linkedETag,
                                    const std::optional<QByteArray> &ownETag)
{
    const std::optional<QByteArray> &raw = linkedETag ? linkedETag : ownETag;
    if (!raw)
        return std::nullopt;
    const QString etag = normalizedETag(QString::fromLatin1(*raw));
    return etag.isEmpty() ? std::nullopt : std::optional<QString>(etag);
}

std::optional<qint64> parseHeaderInteger(const QByteArray &value)
{
    static const QRegularExpression pattern(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    const QString text = QString::fromLatin1(value);
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    // The pattern admits any number of digits, so a value beyond 64 bits is caught here.
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

bool isSHA256ETag(const QString &etag)
{
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9a-fA-F]{64}\\z"));
    return pattern.match(etag).hasMatch();
}
