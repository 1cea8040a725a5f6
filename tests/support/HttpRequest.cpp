/*
 * Cuts HTTP requests off the front of a receive buffer; after an incomplete one the caller appends
 * more bytes and tries again.
 */
#include "HttpRequest.h"

#include <QList>

namespace DossioTest {

QByteArray HttpRequest::pathWithoutQuery() const
{
    const qsizetype query = path.indexOf('?');
    return query < 0 ? path : path.left(query);
}

std::optional<HttpRequest> takeHttpRequest(QByteArray &buffer)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    // Trimming drops the '\r' left by splitting at '\n', and value() yields an empty string for a
    // missing part.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    HttpRequest request;
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    const qsizetype bodyStart = headerEnd + 4;
    if (buffer.size() - bodyStart < length)
        return std::nullopt;
    request.body = buffer.mid(bodyStart, length);
    // Removed only once the body is complete; bytes of a following request stay for the next call.
    buffer.remove(0, bodyStart + length);
    return request;
}

} // namespace DossioTest
