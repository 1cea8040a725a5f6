/*
 * Drives the onboarding window's download step with the model store behind it, against a scripted
 * hub on the loopback interface. A test scripts the hub's answers, opens the step, starts a
 * download by button or by call, and then waits on the event loop until the store no longer lists
 * the model as busy. What the user sees is compared as a whole: title, button and symbol. The last
 * test leaves the hub aside and covers how the window closes.
 */
#include "ShellTestSupport.h"
#include "TestTime.h"

#include "CapturedLogLines.h"
#include "FakeModelHub.h"
#include "FakeModelSnapshot.h"

#include "App/Onboarding/OnboardingPrimaryButton.h"
#include "App/Onboarding/OnboardingState.h"
#include "App/Onboarding/OnboardingViews.h"
#include "App/Onboarding/OnboardingWindow.h"

#include "Models/LocalModelStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QSettings>
#include <QTest>

namespace {

using ShellTest = DossioTest::ShellTest;

using DossioTest::FakeModelHub;
using Step = OnboardingState::Step;

// The onboarding window on its download step, with the real downloader against the loopback hub.
class DownloadStepTest : public DossioTest::ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        hub.repository = medium().repositoryID.toUtf8();
        hub.files[QStringLiteral("config.json")] = {R"({"model_type":"qwen3_vl"})"};
        hub.files[QStringLiteral("tokenizer.json")] = {R"({"version":"1.0"})"};
        // Three MiB is large enough for a script to stall the transfer partway, with the other two
        // files already small and quick to fetch.
        hub.files[QStringLiteral("model.safetensors")] = {QByteArray(3 * 1024 * 1024, 'm'), true};
        hub.useAsHubEndpoint();
    }

    void TearDown() override
    {
        // The window goes first, while the state and the base fixture it was built on still exist.
        window.reset();
        ShellTest::TearDown();
    }

    // Also serves as a second launch: a test that has reset the window calls it again and gets a
    // new window over the same state. Being void, it can use a fatal assertion, but that only
    // leaves this helper, not the calling test.
    void openDownloadStep()
    {
        window = std::make_unique<OnboardingWindow>(state, onboardingModelStore());
        window->show();
        state.advance();
        ASSERT_EQ(state.currentStep(), Step::download);
    }

    ModelDownloadStepView &step() const { return *window->container()->downloadStep(); }
    OnboardingModelDownloadPanel &panel() const { return *window->container()->downloadPanel(); }
    LocalModelStore &models() const { return window->container()->modelStore(); }
    // Turns false after a success, a failure or a quit alike, so each wait on it is followed by a
    // check of how the download ended.
    bool busy() const { return models().busyModelIDs().contains(medium().id); }

    // An empty button title stands for a hidden button. Visibility in Qt also depends on the
    // parents, so the window must be shown before this can expect a visible one.
    void expectFace(const char *title, const char *button, const char *symbol)
    {
        EXPECT_EQ(step().stepTitle(), QString::fromUtf8(title));
        EXPECT_EQ(step().primaryButtonTitle(), QString::fromUtf8(button));
        EXPECT_EQ(step().primaryButton()->isVisible(), *button != '\0');
        EXPECT_EQ(panel().symbolName(), QString::fromUtf8(symbol));
    }

    // Members are destroyed in reverse order: the window, then the state it refers to, then the
    // hub.
    FakeModelHub hub;
    // The first callback denies a system model, so advancing from the recap leads to the download
    // step. The second denies a video, so advancing from the download step finishes onboarding.
    OnboardingState state{settings, [] { return false; }, [] { return false; }};
    std::unique_ptr<OnboardingWindow> window;
};

TEST_F(DownloadStepTest, DownloadsWithProgressAndWaitsForContinue)
{
    // One of the three MiB arrives and then nothing more, so progress rises above zero while the
    // download can't complete before the test ends it.
    hub.getScripts[QStringLiteral("model.safetensors")] = {
        {FakeModelHub::GetScript::Kind::stallAfter, 1024 * 1024}};
    openDownloadStep();
    expectFace("AI model", "Download AI", "cpu");
    EXPECT_EQ(analytics->eventsNamed(QStringLiteral("onboarding_model_download_viewed")).size(), 1);
    EXPECT_EQ(analytics->eventsNamed(QStringLiteral("onboarding_started")).size(), 1);
    EXPECT_TRUE(step().stepMessage().startsWith(QStringLiteral("Dossio needs an AI model")));

    step().primaryButton()->click();
    EXPECT_EQ(analytics->eventsNamed(QStringLiteral("onboarding_model_download_started"))
                  .first()
                  .properties.value(QStringLiteral("model"))
                  .toString(),
              medium().id);
    // The choice of model is stored when the download starts, not when it succeeds.
    EXPECT_EQ(QSettings().value(QStringLiteral("activeMLXLocalModelID")).toString(), medium().id);
    ASSERT_TRUE(busy());
    expectFace("Downloading AI", "", "cup.and.heat.waves.fill");
    EXPECT_TRUE(panel().showsProgress());
    EXPECT_EQ(panel().statusText(), QStringLiteral("Preparing download..."));
    // The click only starts the work; progress arrives through the event loop, which this wait
    // keeps running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel().progressValue() > 0; }, DossioTest::resultWaitMs()))
        << panel().statusText().toStdString();
    EXPECT_TRUE(panel().statusText().startsWith(QStringLiteral("Downloading ")))
        << panel().statusText().toStdString();

    // The stalled transfer ends with the quit; the next launch's store resumes from what is on disk.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    // Only the signal was raised, so the application is still running and the event loop can carry
    // the transfer to its end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !busy(); }, DossioTest::resultWaitMs()));
    // The quit leaves a partial download rather than a failed one, and the step offers the
    // download again.
    EXPECT_TRUE(models().partialModelIDs().contains(medium().id));
    expectFace("AI model", "Download AI", "cpu");

    window.reset();
    // Without this the new transfer would stall at one MiB again. Clearing the recorded requests
    // makes the lines checked below belong to the second run alone.
    hub.getScripts.clear();
    hub.clearRequests();
    openDownloadStep();
    step().primaryButton()->click();
    // With a partial download on disk the status says resuming, where the first run said
    // preparing.
    EXPECT_EQ(panel().statusText(), QStringLiteral("Resuming download..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !busy(); }, DossioTest::resultWaitMs()))
        << panel().statusText().toStdString() << " "
        << hub.hubRequestLines().join(QStringLiteral(", ")).toStdString();
    // Files stored before the quit are not fetched again.
    const QString lines = hub.hubRequestLines().join(QStringLiteral(", "));
    EXPECT_FALSE(lines.contains(QStringLiteral("GET /") + medium().repositoryID +
                                QStringLiteral("/resolve/main/config.json")))
        << lines.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("model.safetensors"))) << lines.toStdString();
    expectFace("AI is ready", "Continue", "checkmark");
    EXPECT_EQ(state.currentStep(), Step::download) << "the step never advances by itself";
    step().primaryButton()->click();
    EXPECT_TRUE(state.didComplete());
}

TEST_F(DownloadStepTest, FailedDownloadShowsTheErrorAndOffersItAgain)
{
    // The file name and the status code scripted here both come back in the error text checked
    // below.
    hub.getScripts[QStringLiteral("config.json")] = {{FakeModelHub::GetScript::Kind::status, 500}};
    openDownloadStep();
    step().startModelDownload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !busy(); }, DossioTest::resultWaitMs()));
    expectFace("AI model", "Download AI", "cpu");
    EXPECT_EQ(models().lastError(), QStringLiteral("Download failed for config.json with HTTP 500."));
    // The label is found by its text among all children, so the test doesn't depend on where the
    // step places it.
    const QLabel *error = nullptr;
    for (const QLabel *label : step().findChildren<QLabel *>())
        if (label->text() == models().lastError())
            error = label;
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
}

TEST_F(DownloadStepTest, OfflineSaysSoAndEveryPressShowsTheAttempt)
{
    // Nothing is expected to listen on this port, so the connection is refused locally and the
    // test needs no outside network.
    qputenv("DOSSIO_HUB_ENDPOINT", "http://127.0.0.1:1");
    openDownloadStep();
    const QString offline =
        QStringLiteral("The model hub (127.0.0.1) could not be reached. Check the internet "
                       "connection, then try the download again.");
    // The second press starts with the first one's error already recorded, and must still show the
    // attempt before failing again.
    for (int press = 0; press < 2; ++press) {
        // A new capture for each press keeps the first refusal's log line from satisfying the
        // second wait.
        const DossioTest::CapturedLogLines log;
        const auto refused = [&] {
            const QStringList lines = log.messages(QStringLiteral(".Models"));
            return std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
                return line.startsWith(QStringLiteral("Model hub request failed"));
            });
        };
        step().primaryButton()->click();
        // The refusal comes at once; the attempt stays in view for a moment all the same.
        ASSERT_TRUE(QTest::qWaitFor(refused, DossioTest::resultWaitMs()));
        // Handles whatever the refusal has queued. Otherwise the step could look busy merely
        // because the failure hadn't reached it yet.
        QCoreApplication::processEvents();
        EXPECT_TRUE(busy()) << press;
        expectFace("Downloading AI", "", "cup.and.heat.waves.fill");
        EXPECT_EQ(panel().statusText(), QStringLiteral("Preparing download..."));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !busy(); }, DossioTest::resultWaitMs()));
        expectFace("AI model", "Download AI", "cpu");
        EXPECT_EQ(models().lastError(), offline);
        const QLabel *error = nullptr;
        for (const QLabel *label : step().findChildren<QLabel *>())
            if (label->text() == offline)
                error = label;
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->isVisible());
    }
}

TEST_F(DownloadStepTest, InstalledModelIsSelectedAndContinueAdvancesWithoutDownloading)
{
    DossioTest::FakeModelSnapshot::write(medium(), DossioTest::FakeModelSnapshot::completeFiles());
    // Another model is active beforehand, so finding the medium one selected further down proves
    // that opening the step changed the setting.
    QSettings().setValue(QStringLiteral("activeMLXLocalModelID"), QStringLiteral("gemma4-e4b-fast"));
    openDownloadStep();
    expectFace("AI is ready", "Continue", "checkmark");
    EXPECT_TRUE(
        step().stepMessage().startsWith(QStringLiteral("You are now set up to use the Medium AI model")));
    EXPECT_EQ(QSettings().value(QStringLiteral("activeMLXLocalModelID")).toString(), medium().id);
    window->activateWindow();
    // The key is sent to the window, not to the button, so the window has to be active before
    // Return can stand for Continue.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), DossioTest::resultWaitMs()));
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.didComplete(); }, DossioTest::resultWaitMs()));
    // An installed model is recognised from disk alone, without asking the hub.
    EXPECT_TRUE(hub.hubRequests().isEmpty());
}

TEST_F(DownloadStepTest, BackReturnsToTheRecapWhileTheDownloadGoesOn)
{
    // Stalling after 1024 bytes keeps the download running during the whole trip to the recap and
    // back.
    hub.getScripts[QStringLiteral("model.safetensors")] = {{FakeModelHub::GetScript::Kind::stallAfter, 1024}};
    openDownloadStep();
    EXPECT_TRUE(window->container()->showsBackButton());
    step().startModelDownload();
    state.goBack();
    EXPECT_EQ(window->container()->currentPage(), static_cast<QWidget *>(window->container()->recapStep()));
    EXPECT_FALSE(window->container()->showsBackButton());
    EXPECT_TRUE(busy());
    state.advance();
    expectFace("Downloading AI", "", "cup.and.heat.waves.fill");
    // A stalled transfer wouldn't end by itself, so the quit signal stops it before the fixture is
    // torn down.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !busy(); }, DossioTest::resultWaitMs()));
}

TEST_F(ShellTest, ClosingOnboardingQuitsButCompletionDoesNot)
{
    OnboardingState state(
        settings, [] { return false; }, [] { return false; });
    for (const bool byUser : {true, false}) {
        // No smart pointer owns this window: closing it either way must make it delete itself,
        // which the guard checks.
        auto *window = new OnboardingWindow(state, onboardingModelStore());
        int quits = 0;
        QObject::connect(window, &OnboardingWindow::quitRequested, [&] { ++quits; });
        window->show();
        QPointer<OnboardingWindow> guard(window);
        if (byUser)
            window->close();
        else
            window->closeForCompletion();
        EXPECT_EQ(quits, byUser ? 1 : 0);
        // Deferred deletions wait for an event loop, and none runs here, so they are delivered by
        // hand. The guard turns null once the window is destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(guard.isNull());
    }
}

} // namespace
