/*
 * Reads a release feed into items, picks the newest one above a given version and checks Ed25519
 * signatures. The functions share no state: parse yields the items in feed order, newestNewerItem
 * ranks them with compareVersions, and verifyEd25519 works only on the key, message and signature
 * it is handed. Parsing does not check signatures, so that remains a separate call for the caller.
 */
#include "Updates/UpdateFeed.h"

#include <QXmlStreamReader>

#include <openssl/evp.h>

#include <memory>

namespace UpdateFeed {

std::optional<QList<UpdateFeedItem>> parse(const QByteArray &xml)
{
    QList<UpdateFeedItem> items;
    QXmlStreamReader reader(xml);
    // Holds a value only between an item's start and end tags, so a "link" or "version" that
    // belongs to the channel itself is ignored.
    std::optional<UpdateFeedItem> item;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QStringView name = reader.name();
            if (name == QLatin1String("item")) {
                item = UpdateFeedItem{};
            } else if (item && name == QLatin1String("version")) {
                // The element overwrites whatever an enclosure attribute has set, while the
                // attribute below fills only an empty field, so the element's text wins in either
                // order. A child element inside it makes readElementText raise an error, which
                // fails the whole parse.
                item->version = reader.readElementText().trimmed();
            } else if (item && name == QLatin1String("shortVersionString")) {
                item->shortVersion = reader.readElementText().trimmed();
            } else if (item && name == QLatin1String("link")) {
                item->pageURL = QUrl(reader.readElementText().trimmed(), QUrl::StrictMode);
            } else if (item && name == QLatin1String("enclosure")) {
                for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                    const QStringView attributeName = attribute.name();
                    // A length that is not a number becomes 0, and a malformed address gives an
                    // invalid QUrl.
                    const QString value = attribute.value().toString().trimmed();
                    if (attributeName == QLatin1String("url"))
                        item->enclosureURL = QUrl(value, QUrl::StrictMode);
                    else if (attributeName == QLatin1String("length"))
                        item->enclosureLength = value.toLongLong();
                    else if (attributeName == QLatin1String("edSignature"))
                        item->edSignature = QByteArray::fromBase64(value.toLatin1());
                    else if (attributeName == QLatin1String("version") && item->version.isEmpty())
                        item->version = value;
                    else if (attributeName == QLatin1String("shortVersionString") &&
                             item->shortVersion.isEmpty())
                        item->shortVersion = value;
                }
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("item") && item) {
            // An item without an enclosure still has its default QUrl, which is invalid, so it is
            // dropped here; a missing signature or length does not exclude an item.
            if (!item->version.isEmpty() && item->enclosureURL.isValid())
                items.append(*item);
            item.reset();
        }
    }
    // Truncated XML also ends the loop with an error, and the items gathered up to then are
    // discarded.
    if (reader.hasError())
        return std::nullopt;
    return items;
}

int compareVersions(const QString &left, const QString &right)
{
    const QStringList a = left.split(QLatin1Char('.'));
    const QStringList b = right.split(QLatin1Char('.'));
    // Runs to the longer list: for "2.0" against "2.0.1" the third parts are 0 and 1, giving -1,
    // while "2.0" against "2.0.0" gives 0.
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const QString x = i < a.size() ? a[i] : QStringLiteral("0");
        const QString y = i < b.size() ? b[i] : QStringLiteral("0");
        bool xNumber = false;
        bool yNumber = false;
        const qulonglong xValue = x.toULongLong(&xNumber);
        const qulonglong yValue = y.toULongLong(&yNumber);
        if (xNumber && yNumber) {
            if (xValue != yValue)
                return xValue < yValue ? -1 : 1;
        } else if (const int text = x.compare(y); text != 0) {
            // Reached when at least one part is not a number, such as "1b3"; equal texts move on
            // to the next part.
            return text;
        }
    }
    return 0;
}

std::optional<UpdateFeedItem> newestNewerItem(const QList<UpdateFeedItem> &items,
                                              const QString &currentVersion)
{
    std::optional<UpdateFeedItem> newest;
    for (const UpdateFeedItem &item : items) {
        if (compareVersions(item.version, currentVersion) <= 0)
            continue;
        // Strictly greater, so of several items with equal versions the first in the feed is kept.
        if (!newest || compareVersions(item.version, newest->version) > 0)
            newest = item;
    }
    return newest;
}

bool verifyEd25519(const QString &publicKeyBase64, const QByteArray &message, const QByteArray &signature)
{
    const QByteArray::FromBase64Result key = QByteArray::fromBase64Encoding(
        publicKeyBase64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The result is false when decoding stopped at an illegal character. The size must be checked
    // before the call below, which reads 32 bytes from the buffer.
    if (!key || key.decoded.size() != 32 || signature.size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char *>(key.decoded.constData()), 32),
        &EVP_PKEY_free);
    if (!publicKey)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument is null because Ed25519 does its own hashing and OpenSSL accepts no
    // separate digest for it.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1)
        return false;
    // Ed25519 takes the message in one call, not in pieces. Only 1 means a match; 0 and negative
    // results are mismatches or errors.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()),
                            reinterpret_cast<const unsigned char *>(message.constData()),
                            size_t(message.size())) == 1;
}

} // namespace UpdateFeed
