/*
 * Runs the updater against a local scripted server, with update files signed by real Ed25519 keys
 * made on the spot. feed() writes the appcast, serve() puts it and the release file on the server,
 * and check() asks for an update and hands back the result. An updater that has a key begins a
 * background check by itself and refuses another while that one runs. The tests therefore wait for
 * it to finish before they call check().
 */
#include "ShellTestSupport.h"
#include "TestTime.h"

#include "PeakMemory.h"
#include "ScriptedHttpServer.h"

#include "App/Shell/UpdaterViewModel.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <openssl/evp.h>

namespace {

using DossioTest::ScriptedHttpServer;
using Outcome = UpdateCheckResult::Outcome;

// An Ed25519 key pair made by the test.
struct SigningKey
{
    // Keygen allocates the key because the pointer starts out null. The context serves only the
    // generation and is freed at once; the key stays until the destructor.
    SigningKey()
    {
        EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &key);
        EVP_PKEY_CTX_free(context);
    }
    ~SigningKey() { EVP_PKEY_free(key); }
    // The destructor frees the key, so a copy would free it a second time.
    SigningKey(const SigningKey &) = delete;
    SigningKey &operator=(const SigningKey &) = delete;

    // Gives the raw 32-byte key as Base64 text of 44 characters, the form the updater is handed.
    // The length goes in as the buffer's size and comes back as the number of bytes written.
    QString publicKeyBase64() const
    {
        QByteArray raw(32, '\0');
        size_t length = 32;
        EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(raw.data()), &length);
        return QString::fromLatin1(raw.toBase64());
    }

    // Ed25519 does its own hashing, so no digest is named and the message is signed in one call. A
    // signature is 64 bytes long.
    QByteArray sign(const QByteArray &message) const
    {
        QByteArray signature(64, '\0');
        size_t length = 64;
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()));
        EVP_MD_CTX_free(context);
        return signature;
    }

    EVP_PKEY *key = nullptr;
};

class UpdaterTest : public DossioTest::ShellTest
{
protected:
    // The older item comes first and both share one download address, so finding the update
    // depends on comparing versions and not on position. The signature and length are taken as
    // given, which lets a test announce values that do not fit the served file.
    QByteArray feed(const QString &version, const QByteArray &signature, qint64 length) const
    {
        return QStringLiteral(R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:sparkle="urn:dossio:test-appcast">
  <channel><title>Dossio</title>
    <item><title>Old</title><sparkle:version>1</sparkle:version>
      <enclosure url="%1" length="3" sparkle:edSignature="AAAA"/></item>
    <item><title>New</title><sparkle:version>%2</sparkle:version>
      <sparkle:shortVersionString>1.2.0</sparkle:shortVersionString>
      <link>%3</link>
      <enclosure url="%1" length="%4" sparkle:edSignature="%5" type="application/octet-stream"/></item>
  </channel>
</rss>)")
            .arg(server.url(QStringLiteral("/Dossio.deb")).toString(), version,
                 server.url(QStringLiteral("/download")).toString(), QString::number(length),
                 QString::fromLatin1(signature.toBase64()))
            .toUtf8();
    }

    // The feed is copied into the responder, while the release is read from the fixture at each
    // request. Calling this again replaces the earlier responder.
    void serve(const QByteArray &feedBody)
    {
        server.setResponder([this, feedBody](const ScriptedHttpServer::Request &request) {
            ScriptedHttpServer::Response response;
            if (request.path == "/appcast.xml")
                response.body = feedBody;
            else if (request.path == "/Dossio.deb")
                response.body = release;
            else
                response.status = 404;
            return response;
        });
    }

    // Needs an updater that is free to check; otherwise no check starts and the wait runs out.
    UpdateCheckResult check(UpdaterViewModel &updater)
    {
        // Listens before the check starts, so a result that comes at once is not missed.
        QSignalSpy finished(&updater, &UpdaterViewModel::checkFinished);
        updater.checkForUpdates();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, DossioTest::resultWaitMs()));
        // A failed EXPECT does not leave the function, so this keeps first() from being called on
        // an empty list.
        if (finished.isEmpty())
            return {};
        // The second argument tells a requested check from the automatic one, which reports false.
        EXPECT_TRUE(finished.first().at(1).toBool());
        return finished.first().first().value<UpdateCheckResult>();
    }

    ScriptedHttpServer server;
    SigningKey key;
    QByteArray release = QByteArray("pretend installer bytes");
};

TEST_F(UpdaterTest, WithoutAKeyNothingStarts)
{
    // A valid update is on offer, so the silence checked below comes from the missing key and not
    // from a feed with nothing new.
    serve(feed(QStringLiteral("2"), key.sign(release), release.size()));
    for (const std::optional<QString> &missing :
         {std::optional<QString>(), std::optional<QString>(QString())}) {
        UpdaterViewModel updater(missing, server.url(QStringLiteral("/appcast.xml")), QStringLiteral("1"));
        QSignalSpy changed(&updater, &UpdaterViewModel::canCheckForUpdatesChanged);
        updater.checkForUpdates();
        // Gives a check that was wrongly queued the chance to show itself.
        QCoreApplication::processEvents();
        EXPECT_FALSE(updater.isStarted());
        EXPECT_FALSE(updater.canCheckForUpdates());
        EXPECT_FALSE(updater.automaticCheckTimer().isActive());
        EXPECT_EQ(updater.checksStarted(), 0);
        EXPECT_TRUE(changed.isEmpty());
    }
    // Seen from the server: neither updater asked for anything, not even the feed.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(UpdaterTest, ValidSignatureAnnouncesTheNewerVersion)
{
    serve(feed(QStringLiteral("2"), key.sign(release), release.size()));
    UpdaterViewModel updater(key.publicKeyBase64(), server.url(QStringLiteral("/appcast.xml")),
                             QStringLiteral("1"));
    EXPECT_TRUE(updater.isStarted());
    EXPECT_EQ(updater.automaticCheckTimer().interval(), 21600 * 1000);
    // One background check at start; no check may start while it runs.
    QSignalSpy background(&updater, &UpdaterViewModel::checkFinished);
    // The background check finishes through the event loop, so a spy attached after construction
    // still catches it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !background.isEmpty(); }, DossioTest::resultWaitMs()));
    EXPECT_FALSE(background.first().at(1).toBool());
    EXPECT_EQ(updater.checksStarted(), 1);
    EXPECT_TRUE(updater.canCheckForUpdates());

    const UpdateCheckResult result = check(updater);
    ASSERT_EQ(result.outcome, Outcome::updateAvailable) << result.message.toStdString();
    // The versions compared are 2 and 1; 1.2.0 is the text meant for display.
    EXPECT_EQ(result.item->shortVersion, QStringLiteral("1.2.0"));
    // The page comes from the item's link, not from the address of the installer file.
    EXPECT_EQ(result.item->pageURL, server.url(QStringLiteral("/download")));
}

TEST_F(UpdaterTest, InvalidSignatureOrLengthIsRefused)
{
    SigningKey other;
    // Each row spoils one thing. TamperedFile signs the release with one more byte while the
    // server sends it unchanged. WrongLength has a matching signature but announces 28 bytes for a
    // file of 23. The key of spaces is enough to start the updater, yet it verifies no signature.
    const struct
    {
        const char *name;
        QByteArray signature;
        qint64 length;
        QString publicKey;
    } cases[] = {
        {"SignedByAnotherKey", other.sign(release), release.size(), key.publicKeyBase64()},
        {"TamperedFile", key.sign(release + "!"), release.size(), key.publicKeyBase64()},
        {"WrongLength", key.sign(release), release.size() + 5, key.publicKeyBase64()},
        {"KeyOfSpacesCountsButVerifiesNothing", key.sign(release), release.size(), QStringLiteral("   ")},
    };
    for (const auto &c : cases) {
        serve(feed(QStringLiteral("2"), c.signature, c.length));
        UpdaterViewModel updater(c.publicKey, server.url(QStringLiteral("/appcast.xml")),
                                 QStringLiteral("1"));
        EXPECT_TRUE(updater.isStarted()) << c.name;
        ASSERT_TRUE(QTest::qWaitFor([&] { return updater.canCheckForUpdates(); }, DossioTest::resultWaitMs()))
            << c.name;
        const UpdateCheckResult result = check(updater);
        EXPECT_EQ(result.outcome, Outcome::failed) << c.name;
        // The message is the same for each cause, so it does not tell which test failed.
        EXPECT_EQ(result.message, QStringLiteral("The announced update could not be verified.")) << c.name;
    }
}

TEST_F(UpdaterTest, UpToDateAndInsecureFeeds)
{
    // The announced version equals the running one, and an equal version is not an update.
    serve(feed(QStringLiteral("1"), key.sign(release), release.size()));
    UpdaterViewModel current(key.publicKeyBase64(), server.url(QStringLiteral("/appcast.xml")),
                             QStringLiteral("1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return current.canCheckForUpdates(); }, DossioTest::resultWaitMs()));
    EXPECT_EQ(check(current).outcome, Outcome::upToDate);

    UpdaterViewModel insecure(key.publicKeyBase64(),
                              QUrl(QStringLiteral("http://updates.example.com/appcast.xml")),
                              QStringLiteral("1"));
    // The background check has to fail first; the refused address must still leave the updater
    // free for another check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return insecure.canCheckForUpdates(); }, DossioTest::resultWaitMs()));
    const UpdateCheckResult result = check(insecure);
    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_EQ(result.message, QStringLiteral("No secure update feed address is configured."));
}

TEST_F(UpdaterTest, AFeedWithoutEndFailsAtItsLimitWithoutBeingHeld)
{
    // Sixteen times the 4 MiB limit named in the message. The room is for buffers, while a feed
    // read without a limit would soon pass it.
    constexpr qint64 bound = qint64(64) * 1024 * 1024;
    server.setResponder([](const ScriptedHttpServer::Request &) {
        return ScriptedHttpServer::Response{
            .streamed =
                DossioTest::StreamedBody{DossioTest::StreamedBody::unending, qint64(32) * 1000 * 1000}};
    });
    UpdaterViewModel updater(key.publicKeyBase64(), server.url(QStringLiteral("/appcast.xml")),
                             QStringLiteral("1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater.canCheckForUpdates(); }, DossioTest::resultWaitMs()));
    // Measured from here, after the background check has met the same endless feed, so only the
    // growth of the requested check counts.
    const DossioTest::PeakMemoryGrowth memory;
    const UpdateCheckResult result = check(updater);
    EXPECT_LT(memory.bytes(), bound) << "the feed was held";
    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_EQ(result.message, QStringLiteral("The update feed could not be read: it is larger than 4 MiB."));
    // The sending side is bounded too, which shows that the transfer was ended and not read on and
    // thrown away.
    EXPECT_LT(server.bytesStreamed(), bound);
}

TEST_F(UpdaterTest, PresenterSpeaksForInteractiveChecksAndNewVersions)
{
    serve(feed(QStringLiteral("2"), key.sign(release), release.size()));
    UpdaterViewModel updater(key.publicKeyBase64(), server.url(QStringLiteral("/appcast.xml")),
                             QStringLiteral("1"));
    // Attached before the event loop runs, while the background check is still open. No check is
    // requested here, so the alert comes from the automatic one finding version 2.
    UpdateAlertPresenter presenter(updater, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return presenter.currentAlert() != nullptr; }, DossioTest::resultWaitMs()));
    auto *box = qobject_cast<QMessageBox *>(presenter.currentAlert());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("A new version of Dossio is available!"));
    QStringList buttons;
    for (QAbstractButton *button : box->buttons())
        buttons.append(button->text());
    EXPECT_TRUE(buttons.contains(QStringLiteral("Open Download Page")));
    box->close();
}

} // namespace
