#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What the hub's metadata request says about one repository file.
struct RemoteFileMetadata
{
    // Normalised entity tag, never empty; it names the file's blob in the hub cache.
    QString etag;
    // "X-Repo-Commit" as sent; absent when the reply had none.
    std::optional<QString> commit;
    // Bytes; never below the fallback size the caller passed.
    qint64 size = 0;
    // The size the reply itself announced ("X-Linked-Size", else "Content-Length"); a finished
    // transfer must have exactly this many bytes.
    std::optional<qint64> announcedSize;

    bool operator==(const RemoteFileMetadata &) const = default;
};

// Quotes trimmed from both ends, every "W/" removed, quotes trimmed again.
QString normalizedETag(const QString &rawETag);

// The normalised ETag of a metadata reply: the linked one ("X-Linked-ETag") whenever the reply
// carried that header, even with an empty value, else its own "ETag"; none when the chosen value
// is missing or normalises to nothing. Qt's HTTP/1.1 reader drops header fields with empty values,
// so over HTTP/1.1 an empty linked ETag arrives as no header at all and the own ETag is used.
std::optional<QString> metadataETag(const std::optional<QByteArray> &linkedETag,
                                    const std::optional<QByteArray> &ownETag);

// An optional "+" or "-" then digits and nothing else, within 64 bits.
std::optional<qint64> parseHeaderInteger(const QByteArray &value);

// The hub gives the SHA-256 of a large file as its ETag: 64 hexadecimal digits.
bool isSHA256ETag(const QString &etag);
