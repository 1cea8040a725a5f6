#pragma once

#include "Common/BoundedReplyRead.h"
#include "Updates/UpdateFeed.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

#include <QNetworkReply>
class QWidget;

// What one update check found.
struct UpdateCheckResult
{
    enum class Outcome { upToDate, updateAvailable, failed };
    Outcome outcome = Outcome::failed;
    // The verified newer release (updateAvailable).
    std::optional<UpdateFeedItem> item;
    // Why the check failed, for people (failed).
    QString message;
};
Q_DECLARE_METATYPE(UpdateCheckResult)

// Update checks of our own: with a public signing key built in ("DOSSIO_UPDATE_PUBLIC_KEY", the
// base64 text of a raw Ed25519 key; empty by default) it reads the feed at
// "DOSSIO_UPDATE_FEED_URL" over https, once in the background at start and then every 21600 s,
// and on request. A newer release counts only when its enclosure, fetched within its announced
// length, verifies against the key; the file is then dropped: nothing is installed or run. The
// user is offered the release's page (UpdateAlertPresenter). Without a key the updater is off for
// the run and canCheckForUpdates stays false.
// Main thread. `canCheckForUpdates` is true while on and idle; its change signal fires on change.
// Wiring: one per process; the menu's "Check for Updates..." calls checkForUpdates().
class UpdaterViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdaterViewModel)

public:
    static constexpr int automaticCheckIntervalSeconds = 21600;
    // Enclosures above this are refused rather than held in memory for verification.
    static constexpr qint64 maximumEnclosureBytes = 512LL * 1024 * 1024;

    // The built-in key and feed, and the build number as current version.
    explicit UpdaterViewModel(QObject *parent = nullptr);
    // A missing or empty key turns updates off; a key of spaces counts as present (and then
    // verifies nothing).
    UpdaterViewModel(std::optional<QString> publicKey, std::optional<QUrl> feedURL, QString currentVersion,
                     QObject *parent = nullptr);

    bool isStarted() const { return m_started; }
    bool canCheckForUpdates() const { return m_started && !m_reply; }
    // The automatic check timer (running while started).
    const QTimer &automaticCheckTimer() const { return m_timer; }
    int checksStarted() const { return m_checksStarted; }

    // An interactive check; its result goes out with interactive = true. Ignored while off or busy.
    void checkForUpdates();
    void checkInBackground();

signals:
    void canCheckForUpdatesChanged(bool canCheck);
    void checkFinished(const UpdateCheckResult &result, bool interactive);

private:
    using Arrival =
        std::function<void(QNetworkReply *reply, BoundedReplyRead::Ending ending, const QByteArray &body)>;

    void startCheck(bool interactive);
    void feedArrived(bool interactive, QNetworkReply *reply, BoundedReplyRead::Ending ending,
                     const QByteArray &body);
    void enclosureArrived(bool interactive, const UpdateFeedItem &item, QNetworkReply *reply,
                          BoundedReplyRead::Ending ending, const QByteArray &body);
    void finish(UpdateCheckResult result, bool interactive);
    // Reads at most `limit` bytes from `url`; `arrived` runs once, when the reply has ended.
    QNetworkReply *get(const QUrl &url, qint64 limit, Arrival arrived);
    void setBusy(QNetworkReply *reply);

    std::optional<QString> m_publicKey;
    std::optional<QUrl> m_feedURL;
    QString m_currentVersion;
    bool m_started = false;
    QTimer m_timer;
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
    int m_checksStarted = 0;
};

// Shows what checks found: an interactive check always gets a message (up to date, failed, or a
// newer version with "Open Download Page"); a background check speaks only of a verified newer
// version, once per version per run. Messages open window-modal over `parent` (or free).
// Wiring: construct with the updater and the main window.
class UpdateAlertPresenter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateAlertPresenter)

public:
    UpdateAlertPresenter(UpdaterViewModel &updater, QWidget *parent);

    // The message box last shown (tests), or none.
    QWidget *currentAlert() const { return m_alert; }

private:
    void present(const UpdateCheckResult &result, bool interactive);

    QPointer<QWidget> m_parent;
    QPointer<QWidget> m_alert;
    QString m_lastAnnouncedVersion;
};
