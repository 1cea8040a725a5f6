#pragma once

#include <QByteArray>
#include <QHash>

#include <optional>

namespace DossioTest {

// One HTTP/1.1 request as the test servers receive it.
struct HttpRequest
{
    QByteArray method;
    // The request target as sent: the path, still percent-encoded, with its query.
    QByteArray path;
    // Header names in lower case.
    QHash<QByteArray, QByteArray> headers;
    // Content-Length bytes; requests without that header have none.
    QByteArray body;

    // `path` without its query.
    QByteArray pathWithoutQuery() const;
};

// Takes one complete request (head and body) off the front of what a connection has received so
// far; nothing, and the buffer untouched, while it is still incomplete.
std::optional<HttpRequest> takeHttpRequest(QByteArray &buffer);

} // namespace DossioTest
