#pragma once

#include "HubCache.h"
#include "MLXLocalModelRuntimeError.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <optional>
#include <variant>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QObject;

// One entry of a repository's file tree.
struct HubTreeEntry
{
    QString path;
    bool isFile = false;
    std::optional<qint64> size;

    bool operator==(const HubTreeEntry &) const = default;
};

// The model hub's HTTP API, as far as the snapshot download needs it. A value: it borrows a
// network manager and must be used on that manager's thread; completions run on that thread too.
class HubClient final
{
public:
    HubClient(QUrl endpoint, QNetworkAccessManager *network);

    // configurationValue("DOSSIO_HUB_ENDPOINT"), by default "https://huggingface.co".
    static QUrl defaultEndpoint();

    const QUrl &endpoint() const { return m_endpoint; }
    QNetworkAccessManager *network() const { return m_network; }

    // Inactivity time-out of every request: no byte for this long ends it (60 s by default).
    int timeoutMilliseconds() const { return m_timeoutMilliseconds; }
    void setTimeoutMilliseconds(int milliseconds) { m_timeoutMilliseconds = milliseconds; }

    // The most a repository's file list may take, all its pages together: 16 MiB by default, far
    // more than a model repository lists. A longer list fails, and its connection is closed.
    qint64 maximumListingBytes() const { return m_maximumListingBytes; }
    void setMaximumListingBytes(qint64 bytes) { m_maximumListingBytes = bytes; }
    // A hub that keeps pointing to a next page is given up after this many pages.
    static constexpr int maximumListingPages = 1000;

    // <hub>/api/models/<owner>/<name>/tree/<revision>?recursive=true, the revision one segment.
    QUrl treeURL(const HubRepository &repository, const QString &revision) const;
    // <hub>/<owner>/<name>/resolve/<revision>/<path>, the revision one segment ("/" escaped), the
    // path's "/" kept as separators.
    QUrl resolveURL(const HubRepository &repository, const QString &revision, const QString &path) const;

    // A request with the time-out and identity encoding; no credentials, no user agent of ours.
    QNetworkRequest request(const QUrl &url) const;

    using TreeResult = std::variant<QList<HubTreeEntry>, ModelRuntimeFailure>;
    // Every file and folder at every depth, following the Link header's rel="next" pages on the
    // same hub, within maximumListingBytes and maximumListingPages. The completion runs once, later, on the
    // network manager's thread; `context` owns the requests (destroying it drops the completion).
    void listRepositoryTree(const HubRepository &repository, const QString &revision, QObject *context,
                            std::function<void(TreeResult)> completion) const;

private:
    QUrl m_endpoint;
    QNetworkAccessManager *m_network = nullptr;
    int m_timeoutMilliseconds = 60000;
    qint64 m_maximumListingBytes = qint64(16) * 1024 * 1024;
};

// The transport failure of a request to the hub (or the storage host it redirects to), in words a
// user can act on: the hub could not be reached (no network, no name lookup, refused), or the
// connection timed out (the request's inactivity time-out ends a silent connection, which Qt
// reports as "Operation canceled"); any other error keeps Qt's text. Only for replies that were
// not aborted on purpose. Logs Qt's own text with the address.
ModelRuntimeFailure hubTransportFailure(const QNetworkReply &reply);

// The target of rel="next" in a Link header, resolved against the page's URL; none without one.
std::optional<QUrl> nextPageURL(const QByteArray &linkHeader, const QUrl &pageURL);

// A listing page: a JSON array of {"type", "path", "size"}; none when it is not such an array.
std::optional<QList<HubTreeEntry>> parseTreePage(const QByteArray &json);
