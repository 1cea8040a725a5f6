/*
 * Makes one asynchronous D-Bus call and turns a missing bus or an error reply into a second
 * attempt through openFolder. The failure callback runs only if that attempt fails as well. The
 * path and callbacks move into the reply handler, so the caller need not keep them alive.
 */
#include "MainWindow/Bridges/FileManagerRevealer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>

namespace {

// The second way, after the file manager gave `reason` for not showing the file.
void openFolder(const QString &filePath, const QString &reason, const FileManagerRevealer::Failed &failed,
                const FileManagerRevealer::Ways &ways)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    const QUrl url = QUrl::fromLocalFile(folder);
    // The opener runs before `failed` is tested, so the folder is still opened for a caller that
    // passed no callback.
    if ((ways.openFolder ? ways.openFolder(url) : QDesktopServices::openUrl(url)) || !failed)
        return;
    // The three-argument arg() fills the places in one pass, so a file name that itself contains
    // "%2" stays intact.
    failed(QStringLiteral(
               "No file manager showed \u201c%1\u201d (%2), and its folder \u201c%3\u201d could not be "
               "opened either.")
               .arg(QFileInfo(filePath).fileName(), reason, folder));
}

} // namespace

namespace FileManagerRevealer {

void reveal(const QString &filePath, Failed failed, Ways ways)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(filePath, QStringLiteral("there is no session bus"), failed, ways);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        ways.fileManagerService, QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(filePath).toString(QUrl::FullyEncoded)} << QString();
    // No reply within 5000 ms counts as an error and leads to openFolder. The application as
    // parent lets the watcher outlive this function.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), QCoreApplication::instance());
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher,
        [filePath, failed = std::move(failed), ways = std::move(ways)](QDBusPendingCallWatcher *finished) {
            if (QDBusPendingReply<> reply = *finished; reply.isError())
                openFolder(filePath, reply.error().message(), failed, ways);
            // Deferred, because the watcher is still emitting the signal handled here.
            finished->deleteLater();
        });
}

} // namespace FileManagerRevealer
