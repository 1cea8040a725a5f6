#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// One release announced by the update feed (an RSS "appcast"): the item's build version and
// display version (elements or enclosure attributes named "version" and "shortVersionString" in
// any namespace), its page ("link"), and the enclosure's address, length and Ed25519 signature
// ("edSignature", base64 of 64 bytes over the enclosure's bytes).
struct UpdateFeedItem
{
    QString version;
    QString shortVersion;
    QUrl pageURL;
    QUrl enclosureURL;
    qint64 enclosureLength = 0;
    QByteArray edSignature;

    bool operator==(const UpdateFeedItem &) const = default;
};

namespace UpdateFeed {

// Items with a version and an enclosure address, in feed order; nullopt when the XML is broken.
std::optional<QList<UpdateFeedItem>> parse(const QByteArray &xml);

// Dotted numeric comparison ("1.10" > "1.9"; missing parts count as 0; other text compares as
// text): negative, zero or positive.
int compareVersions(const QString &left, const QString &right);

// The item with the highest version above `currentVersion`, if any.
std::optional<UpdateFeedItem> newestNewerItem(const QList<UpdateFeedItem> &items,
                                              const QString &currentVersion);

// Ed25519 (OpenSSL) of `message` with `signature` against the base64 text of a raw 32-byte public
// key. Anything malformed (key text with spaces only, wrong lengths) verifies nothing.
bool verifyEd25519(const QString &publicKeyBase64, const QByteArray &message, const QByteArray &signature);

} // namespace UpdateFeed
