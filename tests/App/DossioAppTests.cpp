#include "ShellTestSupport.h"

#include "DossioApp.h"
#include "MenuCommands.h"
#include "OnboardingFlag.h"
#include "OnboardingGate.h"
#include "OnboardingState.h"
#include "OnboardingWindow.h"
#include "SettingsWindow.h"
#include "ShellWindows.h"

#include "Documents/DocumentStore.h"
#include "MainWindow/ContentView.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

class DossioAppTest : public DossioTest::ShellTest
{
protected:
    void TearDown() override
    {
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ShellTest::TearDown();
    }

    QWidget *window(const QString &identifier) const { return app->windows().window(identifier); }

    QStringList menuTitles() const
    {
        QStringList titles;
        for (QAction *menu : app->mainWindow().menuBar()->actions()) {
            if (menu->isVisible())
                titles.append(menu->text());
        }
        return titles;
    }

    std::unique_ptr<DossioApp> app;
};

TEST_F(DossioAppTest, FirstLaunchShowsOnboardingAndCompletingItShowsTheMainWindowWithItsMenus)
{
    app = std::make_unique<DossioApp>();
    app->launch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window(OnboardingWindow::identifier) != nullptr; }, 5000));
    QPointer<QWidget> onboarding = window(OnboardingWindow::identifier);
    EXPECT_TRUE(onboarding->isVisible());
    EXPECT_FALSE(app->mainWindow().isVisible());
    EXPECT_EQ(analytics->eventsNamed(QStringLiteral("app_opened")).size(), 1);

    // One Ctrl+Q for the process: the menu shows the application's quit command.
    EXPECT_EQ(menuTitles(), (QStringList{QStringLiteral("&File"), QStringLiteral("&Edit"), QStringLiteral("&Help")}));
    EXPECT_EQ(app->menuCommands().quitAction(), app->quitAction());
    EXPECT_FALSE(app->menuCommands().settingsAction()->isEnabled());

    app->onboardingState().setDidComplete(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->mainWindow().isVisible() && onboarding.isNull(); }, 5000));
    EXPECT_TRUE(QSettings().value(OnboardingFlag::settingsKey).toBool());

    QAction *settings = app->menuCommands().settingsAction();
    ASSERT_TRUE(settings->isEnabled());
    settings->trigger();
    QWidget *settingsWindow = window(SettingsWindow::identifier);
    ASSERT_NE(settingsWindow, nullptr);
    EXPECT_TRUE(settingsWindow->isVisible());
    EXPECT_EQ(settingsWindow->objectName(), QStringLiteral("settings"));
    EXPECT_EQ(settingsWindow->windowTitle(), QStringLiteral("Dossio Settings"));
    EXPECT_TRUE(settingsWindow->actions().contains(app->quitAction()));
    EXPECT_EQ(analytics->eventsNamed(QStringLiteral("settings_opened")).size(), 1);
}

TEST_F(DossioAppTest, ALaterLaunchGoesStraightToTheMainWindow)
{
    QSettings().setValue(OnboardingFlag::settingsKey, true);
    app = std::make_unique<DossioApp>();
    app->launch();
    EXPECT_TRUE(app->mainWindow().isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->onboardingGate().appliedVisibility().has_value(); }, 5000));
    EXPECT_EQ(window(OnboardingWindow::identifier), nullptr);
    EXPECT_TRUE(app->mainWindow().isVisible());
    EXPECT_TRUE(app->menuCommands().settingsAction()->isEnabled());
    EXPECT_TRUE(analytics->eventsNamed(QStringLiteral("onboarding_started")).isEmpty());
}

TEST_F(DossioAppTest, ClosingTheOnboardingWindowQuits)
{
    app = std::make_unique<DossioApp>();
    int quits = 0;
    app->onboardingGate().setQuitFunction([&] { ++quits; });
    app->launch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window(OnboardingWindow::identifier) != nullptr; }, 5000));
    window(OnboardingWindow::identifier)->close();
    EXPECT_EQ(quits, 1);
}

TEST_F(DossioAppTest, FilesGivenAtStartAreAddedAsADropAddsThem)
{
    QSettings().setValue(OnboardingFlag::settingsKey, true);
    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("Scan 1.pdf"));
    const QString image = folder.filePath(QStringLiteral("photo.png"));
    const QString text = folder.filePath(QStringLiteral("notes.txt"));
    for (const QString &path : {pdf, image, text}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    app = std::make_unique<DossioApp>();
    app->launch();
    app->mainWindow().showMinimized();
    app->openFiles({pdf, text, image});
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->store().items().size() == 2; }, 5000));
    EXPECT_EQ(app->store().items().at(0).fileURL, pdf);
    EXPECT_EQ(app->store().items().at(1).fileURL, image);
    EXPECT_EQ(app->store().selectedItem()->fileURL, image)
        << "as in a drop, the file handed over last is selected";
    EXPECT_TRUE(app->mainWindow().isVisible());
    EXPECT_FALSE(app->mainWindow().isMinimized()) << "the window comes to the front";
}

TEST_F(DossioAppTest, FilesGivenDuringOnboardingWaitForItsEnd)
{
    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("invoice.pdf"));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    app = std::make_unique<DossioApp>();
    app->launch();
    app->openFiles({pdf});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window(OnboardingWindow::identifier) != nullptr; }, 5000));
    app->openFiles({});
    EXPECT_TRUE(window(OnboardingWindow::identifier)->isVisible());
    EXPECT_FALSE(app->mainWindow().isVisible());
    EXPECT_TRUE(app->store().items().isEmpty());

    app->onboardingState().setDidComplete(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->store().items().size() == 1; }, 5000));
    EXPECT_EQ(app->store().items().at(0).fileURL, pdf);
    EXPECT_TRUE(app->mainWindow().isVisible());
}

} // namespace
