#include "HubClient.h"

#include "Common/BoundedReplyRead.h"
#include "Common/ConfigurationValue.h"
#include "Common/Logging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QUrlQuery>

#include <memory>
#include <utility>

HubClient::HubClient(QUrl endpoint, QNetworkAccessManager *network)
    : m_endpoint(std::move(endpoint))
    , m_network(network)
{}

QUrl HubClient::defaultEndpoint()
{
    const std::optional<QString> configured = configurationValue(QStringLiteral("DOSSIO_HUB_ENDPOINT"));
    return QUrl(configured.value_or(QStringLiteral("https://huggingface.co")).trimmed());
}

namespace {

QString encodedSegment(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString encodedPath(const QString &path)
{
    QStringList segments = path.split(QLatin1Char('/'));
    for (QString &segment : segments)
        segment = encodedSegment(segment);
    return segments.join(QLatin1Char('/'));
}

QUrl withPath(const QUrl &base, const QString &encodedSuffix)
{
    QUrl url = base;
    QString path = base.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + encodedSuffix, QUrl::StrictMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(-1) == b.port(-1);
}

} // namespace

QUrl HubClient::treeURL(const HubRepository &repository, const QString &revision) const
{
    QUrl url = withPath(m_endpoint, QStringLiteral("/api/models/") + encodedPath(repository.owner) +
                                        QLatin1Char('/') + encodedPath(repository.name) +
                                        QStringLiteral("/tree/") + encodedSegment(revision));
    url.setQuery(QStringLiteral("recursive=true"));
    return url;
}

QUrl HubClient::resolveURL(const HubRepository &repository, const QString &revision,
                           const QString &path) const
{
    return withPath(m_endpoint, QLatin1Char('/') + encodedPath(repository.owner) + QLatin1Char('/') +
                                    encodedPath(repository.name) + QStringLiteral("/resolve/") +
                                    encodedSegment(revision) + QLatin1Char('/') + encodedPath(path));
}

QNetworkRequest HubClient::request(const QUrl &url) const
{
    QNetworkRequest request(url);
    request.setTransferTimeout(m_timeoutMilliseconds);
    // Qt would otherwise ask for gzip and inflate silently, which breaks sizes and ranges.
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

ModelRuntimeFailure hubTransportFailure(const QNetworkReply &reply)
{
    const QNetworkReply::NetworkError code = reply.error();
    const QString host = reply.url().host();
    qCCritical(modelsLogger, "Model hub request failed url=%s: %s",
               qUtf8Printable(reply.url().toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)),
               qUtf8Printable(reply.errorString()));
    switch (code) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return ModelRuntimeFailure::network(
            code,
            QStringLiteral("The model hub (%1) could not be reached. Check the internet connection, then "
                           "try the download again.")
                .arg(host));
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::ProxyTimeoutError:
        return ModelRuntimeFailure::network(
            code, QStringLiteral("The connection to the model hub (%1) timed out. Try the download again; it "
                                 "continues where it stopped.")
                      .arg(host));
    default:
        return ModelRuntimeFailure::network(code, reply.errorString());
    }
}

std::optional<QUrl> nextPageURL(const QByteArray &linkHeader, const QUrl &pageURL)
{
    static const QRegularExpression link(QStringLiteral("<([^>]*)>\\s*((?:;\\s*[^;,]*)*)"));
    static const QRegularExpression nextRel(QStringLiteral(";\\s*rel\\s*=\\s*\"?([^\";,]*)\"?"));
    const QString header = QString::fromLatin1(linkHeader);
    auto links = link.globalMatch(header);
    while (links.hasNext()) {
        const QRegularExpressionMatch match = links.next();
        auto rels = nextRel.globalMatch(match.captured(2));
        while (rels.hasNext()) {
            const QStringList names = rels.next().captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (names.contains(QLatin1String("next"), Qt::CaseInsensitive))
                return pageURL.resolved(QUrl(match.captured(1)));
        }
    }
    return std::nullopt;
}

std::optional<QList<HubTreeEntry>> parseTreePage(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<HubTreeEntry> entries;
    for (const QJsonValue &value : document.array()) {
        const QJsonObject object = value.toObject();
        if (!object.value(QLatin1String("path")).isString())
            continue;
        HubTreeEntry entry;
        entry.path = object.value(QLatin1String("path")).toString();
        entry.isFile = object.value(QLatin1String("type")).toString() == QLatin1String("file");
        const QJsonValue size = object.value(QLatin1String("size"));
        if (size.isDouble())
            entry.size = qint64(size.toDouble());
        entries.append(entry);
    }
    return entries;
}

namespace {

// Follows the pages of one listing; owned by the caller's context object.
class TreeListing final : public QObject
{
public:
    TreeListing(const HubClient &client, HubRepository repository, QObject *context,
                std::function<void(HubClient::TreeResult)> completion)
        : QObject(context)
        , m_client(client)
        , m_repository(std::move(repository))
        , m_completion(std::move(completion))
    {}

    void fetch(const QUrl &url)
    {
        if (++m_pages > HubClient::maximumListingPages)
            return finish(failure(QStringLiteral("The model hub's file list does not end.")));
        QNetworkReply *reply = m_client.network()->get(m_client.request(url));
        reply->setParent(this);
        // Each page may take what the pages before it left of the list's limit.
        BoundedReplyRead::start(reply, {m_client.maximumListingBytes() - m_listedBytes}, this,
                                [this, reply, url](BoundedReplyRead::Ending ending, const QByteArray &body) {
                                    reply->deleteLater();
                                    onPage(reply, url, ending, body);
                                });
    }

private:
    ModelRuntimeFailure failure(const QString &text) const
    {
        return ModelRuntimeFailure::make(ModelRuntimeFailure::Source::hubClient, text);
    }

    void onPage(QNetworkReply *reply, const QUrl &url, BoundedReplyRead::Ending ending,
                const QByteArray &body)
    {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return finish(hubTransportFailure(*reply));
        const int code = status.toInt();
        const QString repositoryID = m_repository.owner + QLatin1Char('/') + m_repository.name;
        if (code < 200 || code > 299)
            return finish(failure(QStringLiteral("The model hub answered HTTP %1 for the file list of %2.")
                                      .arg(code)
                                      .arg(repositoryID)));
        if (ending == BoundedReplyRead::Ending::tooLarge)
            return finish(failure(QStringLiteral("The model hub's file list of %1 is larger than %2.")
                                      .arg(repositoryID, byteCountText(m_client.maximumListingBytes()))));
        if (reply->error() != QNetworkReply::NoError)
            return finish(hubTransportFailure(*reply));
        m_listedBytes += body.size();
        const std::optional<QList<HubTreeEntry>> page = parseTreePage(body);
        if (!page)
            return finish(failure(
                QStringLiteral("The model hub sent an unreadable file list for %1.").arg(repositoryID)));
        m_entries.append(*page);
        const std::optional<QUrl> next = nextPageURL(reply->rawHeader("Link"), reply->url());
        if (!next)
            return finish(m_entries);
        // A page may only lead to more pages of the same hub.
        if (!next->isValid() || !sameOrigin(*next, url))
            return finish(failure(QStringLiteral("The model hub's file list points elsewhere.")));
        fetch(*next);
    }

    void finish(HubClient::TreeResult result)
    {
        auto completion = std::move(m_completion);
        deleteLater();
        if (completion)
            completion(std::move(result));
    }

    HubClient m_client;
    HubRepository m_repository;
    std::function<void(HubClient::TreeResult)> m_completion;
    QList<HubTreeEntry> m_entries;
    int m_pages = 0;
    qint64 m_listedBytes = 0;
};

} // namespace

void HubClient::listRepositoryTree(const HubRepository &repository, const QString &revision, QObject *context,
                                   std::function<void(TreeResult)> completion) const
{
    auto *listing = new TreeListing(*this, repository, context, std::move(completion));
    listing->fetch(treeURL(repository, revision));
}
