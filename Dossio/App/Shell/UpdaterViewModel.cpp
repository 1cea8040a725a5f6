/*
 * Checks a feed for a newer release, verifies that release's file by signature, and shows the
 * outcome. A check runs from startCheck() through feedArrived() and, if something newer is listed,
 * enclosureArrived(); each path ends in finish(), which emits checkFinished for
 * UpdateAlertPresenter. m_reply marks a check in progress: it passes from the feed's reply
 * straight to the enclosure's, so the updater stays busy between the two downloads. The
 * interactive flag travels along the whole way and decides how much the user is told.
 */
#include "App/Shell/UpdaterViewModel.h"

#include "BuildInfo.h"
#include "Common/ConfigurationValue.h"
#include "Common/ServiceAddress.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPushButton>

namespace {

std::optional<QString> builtInPublicKey()
{
    // Build-time information only: the environment must not be able to swap the key.
    return buildInfoValue(QStringLiteral("DOSSIO_UPDATE_PUBLIC_KEY"));
}

std::optional<QUrl> configuredFeedURL()
{
    const std::optional<QString> text = configurationValue(QStringLiteral("DOSSIO_UPDATE_FEED_URL"));
    if (!text)
        return std::nullopt;
    // Strict parsing leaves a malformed address invalid instead of repairing it.
    return QUrl(*text, QUrl::StrictMode);
}

constexpr qint64 maximumFeedBytes = 4 * 1024 * 1024;

} // namespace

UpdaterViewModel::UpdaterViewModel(QObject *parent)
    : UpdaterViewModel(builtInPublicKey(), configuredFeedURL(),
                       QString::fromUtf8(Dossio::BuildInfo::buildNumber), parent)
{}

UpdaterViewModel::UpdaterViewModel(std::optional<QString> publicKey, std::optional<QUrl> feedURL,
                                   QString currentVersion, QObject *parent)
    : QObject(parent)
    , m_publicKey(std::move(publicKey))
    , m_feedURL(std::move(feedURL))
    , m_currentVersion(std::move(currentVersion))
{
    // Returning here leaves m_started false and the timer idle, which keeps canCheckForUpdates()
    // false for good.
    if (!m_publicKey || m_publicKey->isEmpty())
        return;
    m_started = true;
    // 21600 s * 1000 = 21,600,000 ms, that is six hours.
    m_timer.setInterval(automaticCheckIntervalSeconds * 1000);
    connect(&m_timer, &QTimer::timeout, this, &UpdaterViewModel::checkInBackground);
    m_timer.start();
    // Waits for the event loop, so that listeners can connect after construction. Without a usable
    // feed address startCheck() emits its result at once, and they would miss it.
    QTimer::singleShot(0, this, &UpdaterViewModel::checkInBackground);
}

void UpdaterViewModel::checkForUpdates()
{
    if (canCheckForUpdates())
        startCheck(true);
}

void UpdaterViewModel::checkInBackground()
{
    // A tick that falls into a running check is skipped, not queued; the next one comes a full
    // interval later.
    if (canCheckForUpdates())
        startCheck(false);
}

void UpdaterViewModel::setBusy(QNetworkReply *reply)
{
    // Availability is compared before and after the change, so the signal fires only when it
    // really flips.
    const bool could = canCheckForUpdates();
    m_reply = reply;
    if (could != canCheckForUpdates())
        emit canCheckForUpdatesChanged(canCheckForUpdates());
}

QNetworkReply *UpdaterViewModel::get(const QUrl &url, qint64 limit, Arrival arrived)
{
    QNetworkRequest request(url);
    // Counts time without any data moving, in milliseconds: a slow download that keeps progressing
    // may take longer than 60 s.
    request.setTransferTimeout(60000);
    // Redirects may not leave https (or loopback).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network.get(request);
    // The policy alone would let a loopback http address redirect to http on another host; this
    // check aborts that, and the check then ends as failed.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &target) {
        if (!isHttpsOrLoopbackHttp(target))
            reply->abort();
    });
    BoundedReplyRead::start(
        reply, {limit}, this,
        [reply, arrived = std::move(arrived)](BoundedReplyRead::Ending ending, const QByteArray &body) {
            // Deferred deletion, since arrived() still reads the reply. It also keeps m_reply set
            // until the handler has replaced or cleared it.
            reply->deleteLater();
            arrived(reply, ending, body);
        });
    return reply;
}

void UpdaterViewModel::startCheck(bool interactive)
{
    ++m_checksStarted;
    if (!m_feedURL || !isHttpsOrLoopbackHttp(*m_feedURL)) {
        setBusy(nullptr);
        finish({UpdateCheckResult::Outcome::failed, std::nullopt,
                QStringLiteral("No secure update feed address is configured.")},
               interactive);
        return;
    }
    setBusy(
        get(*m_feedURL, maximumFeedBytes,
            [this, interactive](QNetworkReply *reply, BoundedReplyRead::Ending ending,
                                const QByteArray &body) { feedArrived(interactive, reply, ending, body); }));
}

void UpdaterViewModel::feedArrived(bool interactive, QNetworkReply *reply, BoundedReplyRead::Ending ending,
                                   const QByteArray &body)
{
    // Tested before the reply's own error, so that an oversized feed is reported with its limit.
    if (ending == BoundedReplyRead::Ending::tooLarge) {
        finish({UpdateCheckResult::Outcome::failed, std::nullopt,
                QStringLiteral("The update feed could not be read: it is larger than %1.")
                    .arg(byteCountText(maximumFeedBytes))},
               interactive);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        finish({UpdateCheckResult::Outcome::failed, std::nullopt,
                QStringLiteral("The update feed could not be read: ") + reply->errorString()},
               interactive);
        return;
    }
    const std::optional<QList<UpdateFeedItem>> items = UpdateFeed::parse(body);
    if (!items) {
        finish({UpdateCheckResult::Outcome::failed, std::nullopt,
                QStringLiteral("The update feed is not valid.")},
               interactive);
        return;
    }
    const std::optional<UpdateFeedItem> newer = UpdateFeed::newestNewerItem(*items, m_currentVersion);
    if (!newer) {
        finish({UpdateCheckResult::Outcome::upToDate, std::nullopt, {}}, interactive);
        return;
    }
    // Judged from the feed's data alone, before anything is downloaded. The length must lie
    // between 1 and 536,870,912 bytes (512 MiB), and an Ed25519 signature is exactly 64 bytes
    // long.
    if (!isHttpsOrLoopbackHttp(newer->enclosureURL) || newer->enclosureLength <= 0 ||
        newer->enclosureLength > maximumEnclosureBytes || newer->edSignature.size() != 64) {
        finish({UpdateCheckResult::Outcome::failed, std::nullopt,
                QStringLiteral("The announced update could not be verified.")},
               interactive);
        return;
    }
    // The file is fetched within its announced length only.
    m_reply = get(newer->enclosureURL, newer->enclosureLength,
                  [this, interactive, item = *newer](QNetworkReply *reply, BoundedReplyRead::Ending ending,
                                                     const QByteArray &body) {
                      // item is a copy held by the lambda, because the parsed list is gone by the
                      // time the file arrives.
                      enclosureArrived(interactive, item, reply, ending, body);
                  });
}

void UpdaterViewModel::enclosureArrived(bool interactive, const UpdateFeedItem &item, QNetworkReply *reply,
                                        BoundedReplyRead::Ending ending, const QByteArray &body)
{
    // The signature comes last, so it is computed only for a complete body; a download that stops
    // short fails on its size. m_publicKey has a value here, since no check starts without one.
    const bool verified = ending == BoundedReplyRead::Ending::finished &&
                          reply->error() == QNetworkReply::NoError && body.size() == item.enclosureLength &&
                          UpdateFeed::verifyEd25519(*m_publicKey, body, item.edSignature);
    if (!verified) {
        finish({UpdateCheckResult::Outcome::failed, std::nullopt,
                QStringLiteral("The announced update could not be verified.")},
               interactive);
        return;
    }
    finish({UpdateCheckResult::Outcome::updateAvailable, item, {}}, interactive);
}

void UpdaterViewModel::finish(UpdateCheckResult result, bool interactive)
{
    // Cleared before the result goes out, so a listener of checkFinished can already start another
    // check.
    setBusy(nullptr);
    emit checkFinished(result, interactive);
}

UpdateAlertPresenter::UpdateAlertPresenter(UpdaterViewModel &updater, QWidget *parent)
    : QObject(&updater)
    , m_parent(parent)
{
    connect(&updater, &UpdaterViewModel::checkFinished, this, &UpdateAlertPresenter::present);
}

void UpdateAlertPresenter::present(const UpdateCheckResult &result, bool interactive)
{
    // If a background check finds version 120, it is announced; the next background check finding
    // 120 stays silent, an interactive one shows it again, and 121 is announced anew. Background
    // results of "up to date" or "failed" end at the return below.
    const bool announce = result.outcome == UpdateCheckResult::Outcome::updateAvailable && result.item &&
                          (interactive || result.item->version != m_lastAnnouncedVersion);
    if (!interactive && !announce)
        return;
    // One message at a time: the older box closes, and deletes itself, before the new one is made.
    if (m_alert)
        m_alert->close();
    auto *box = new QMessageBox(m_parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Software Update"));
    switch (result.outcome) {
    case UpdateCheckResult::Outcome::upToDate:
        box->setText(QStringLiteral("You're up to date!"));
        box->setInformativeText(QStringLiteral("Dossio %1 is the newest version available.")
                                    .arg(QString::fromUtf8(Dossio::BuildInfo::version)));
        box->addButton(QMessageBox::Ok);
        break;
    case UpdateCheckResult::Outcome::failed:
        box->setIcon(QMessageBox::Warning);
        box->setText(QStringLiteral("Update check failed"));
        box->setInformativeText(result.message);
        box->addButton(QMessageBox::Ok);
        break;
    case UpdateCheckResult::Outcome::updateAvailable: {
        const UpdateFeedItem &item = *result.item;
        // Set for interactive checks too, so a later background check doesn't repeat a version the
        // user has just been shown.
        m_lastAnnouncedVersion = item.version;
        const QString shown = item.shortVersion.isEmpty() ? item.version : item.shortVersion;
        box->setText(QStringLiteral("A new version of Dossio is available!"));
        box->setInformativeText(QStringLiteral("Dossio %1 is available; you have %2.")
                                    .arg(shown, QString::fromUtf8(Dossio::BuildInfo::version)));
        // The release page is optional: without an acceptable address the button opens the
        // enclosure's, which feedArrived() has already checked.
        const QUrl page = isHttpsOrLoopbackHttp(item.pageURL) ? item.pageURL : item.enclosureURL;
        QPushButton *open = box->addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
        box->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
        connect(open, &QPushButton::clicked, box, [page] { QDesktopServices::openUrl(page); });
        break;
    }
    }
    m_alert = box;
    // open() returns at once, unlike exec(), so no nested event loop runs inside the signal
    // handler.
    box->open();
}
