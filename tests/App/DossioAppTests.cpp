#include "EventLoopWait.h"
#include "FileSizeLimit.h"
#include "ShellTestSupport.h"

#include "App/DossioApp.h"
#include "App/DossioServices.h"
#include "App/InstanceCheck.h"
#include "App/Onboarding/OnboardingFlag.h"
#include "App/Onboarding/OnboardingGate.h"
#include "App/Onboarding/OnboardingState.h"
#include "App/Onboarding/OnboardingWindow.h"
#include "App/Settings/SettingsWindow.h"
#include "App/Shell/AboutDialog.h"
#include "App/Shell/MenuCommands.h"
#include "App/Shell/ShellStyle.h"
#include "App/Shell/ShellWindows.h"
#include "BuildInfo.h"

#include "Common/PrivateTemporaryFolder.h"
#include "Documents/DocumentStore.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/DetailView.h"
#include "MainWindow/Previews/PDFPreviewView.h"
#include "MainWindow/Previews/QuickLookPreviewPresenter.h"
#include "MainWindow/StoreErrorPresenter.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>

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
        for (QAction *menu : app->mainWindow().menuBar()->actions())
            if (menu->isVisible())
                titles.append(menu->text());
        return titles;
    }

    std::unique_ptr<DossioApp> app;
};

QList<QAction *> menuItems(QAction *menu)
{
    QList<QAction *> items = menu->menu<QMenu *>()->actions();
    items.removeIf([](const QAction *item) { return item->isSeparator(); });
    return items;
}

TEST_F(DossioAppTest, FirstLaunchShowsOnboardingAndCompletingItShowsTheMainWindowWithItsMenus)
{
    app = std::make_unique<DossioApp>(applicationAnalytics());
    app->launch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window(OnboardingWindow::identifier) != nullptr; },
                                DossioTest::resultWaitMs()));
    QPointer<QWidget> onboarding = window(OnboardingWindow::identifier);
    EXPECT_TRUE(onboarding->isVisible());
    EXPECT_FALSE(app->mainWindow().isVisible());
    EXPECT_EQ(analytics->eventsNamed(QStringLiteral("app_opened")).size(), 1);

    // One Ctrl+Q for the process: the menu shows the application's quit command.
    EXPECT_EQ(menuTitles(),
              (QStringList{QStringLiteral("&File"), QStringLiteral("&Edit"), QStringLiteral("&Help")}));
    EXPECT_EQ(app->menuCommands().quitAction(), app->quitAction());
    EXPECT_FALSE(app->menuCommands().settingsAction()->isEnabled());

    // The main window's menu bar is hidden with it: the onboarding window has the commands that
    // work during onboarding, the same actions, above its content.
    const MenuCommands &menus = app->menuCommands();
    auto *bar = onboarding->findChild<QMenuBar *>();
    ASSERT_NE(bar, nullptr);
    const QList<QAction *> titles = bar->actions();
    ASSERT_EQ(titles.size(), 2);
    EXPECT_EQ(titles[0]->text(), QStringLiteral("&File"));
    EXPECT_EQ(menuItems(titles[0]), QList<QAction *>{app->quitAction()});
    EXPECT_EQ(titles[1]->text(), QStringLiteral("&Help"));
    EXPECT_EQ(menuItems(titles[1]),
              (QList<QAction *>{menus.videoAction(), menus.aboutAction(), menus.checkForUpdatesAction()}));
    EXPECT_EQ(qobject_cast<OnboardingWindow *>(onboarding)->container()->minimumSize(), QSize(920, 720));
    EXPECT_EQ(onboarding->minimumSize().height(), 720 + bar->heightForWidth(920));

    // Ctrl+Q there is the application's quit command (kept from quitting the test).
    QObject::disconnect(app->quitAction(), &QAction::triggered, qApp, nullptr);
    QSignalSpy quits(app->quitAction(), &QAction::triggered);
    onboarding->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(onboarding, DossioTest::resultWaitMs()));
    QTest::keyClick(onboarding, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits.count(), 1);

    // About opens over the window the command came from, its texts clear of the edges.
    menus.aboutAction()->trigger();
    auto *about = onboarding->findChild<AboutDialog *>();
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about, DossioTest::resultWaitMs()));
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About Dossio"));
    ASSERT_EQ(about->textLabels().size(), 3);
    EXPECT_EQ(about->textLabels()[1]->text(), QStringLiteral("Version %1 (%2)")
                                                  .arg(QString::fromUtf8(Dossio::BuildInfo::version),
                                                       QString::fromUtf8(Dossio::BuildInfo::buildNumber)));
    for (QLabel *text : about->textLabels()) {
        const QRect place(text->mapTo(about, QPoint(0, 0)), text->size());
        EXPECT_GE(place.left(), 20) << text->text().toStdString();
        EXPECT_GE(place.top(), 20) << text->text().toStdString();
        EXPECT_LE(place.right(), about->width() - 20) << text->text().toStdString();
    }
    about->close();

    app->onboardingState().setDidComplete(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->mainWindow().isVisible() && onboarding.isNull(); },
                                DossioTest::resultWaitMs()));
    EXPECT_TRUE(QSettings().value(Settings::hasCompletedOnboarding.name).toBool());
    // The least size is the content's; the menu bar and the toolbar come on top.
    EXPECT_EQ(app->mainWindow().centralWidget()->minimumSize(), QSize(820, 620));
    EXPECT_GT(app->mainWindow().minimumSizeHint().height(), 620);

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
    QSettings().setValue(Settings::hasCompletedOnboarding.name, true);
    app = std::make_unique<DossioApp>(applicationAnalytics());
    app->launch();
    EXPECT_TRUE(app->mainWindow().isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->onboardingGate().appliedVisibility().has_value(); },
                                DossioTest::resultWaitMs()));
    EXPECT_EQ(window(OnboardingWindow::identifier), nullptr);
    EXPECT_TRUE(app->mainWindow().isVisible());
    EXPECT_TRUE(app->menuCommands().settingsAction()->isEnabled());
    EXPECT_TRUE(analytics->eventsNamed(QStringLiteral("onboarding_started")).isEmpty());
}

// A temporary folder that takes no byte more (as a full one): the start cannot make its lock there,
// so it cannot tell whether another Dossio runs. It says so, naming the folder and the reason,
// and its window opens at once, as with a temporary folder that cannot be made at all.
TEST_F(DossioAppTest, AStartInAFullTemporaryFolderOpensItsWindowAndSaysWhy)
{
    const PrivateTemporaryFolderResult folder = privateTemporaryFolder();
    ASSERT_TRUE(folder.ok());
    InstanceCheck check;
    {
        const DossioTest::FileSizeLimit full;
        ASSERT_TRUE(full.isActive());
        // Far longer than the test may take: nothing answers a start that holds no lock.
        check = checkInstance({}, 600000);
    }
    EXPECT_EQ(check.outcome, InstanceCheck::Outcome::run);
    EXPECT_EQ(check.instance, nullptr) << "it holds no lock and answers no later start";
    EXPECT_EQ(check.message,
              QStringLiteral("Dossio cannot tell whether it is already running: Could not make "
                             "the lock file \u201cDossio.lock\u201d in \u201c%1\u201d: %2\n")
                  .arg(*folder.path, QString::fromLocal8Bit(std::strerror(EFBIG))));

    app = std::make_unique<DossioApp>(applicationAnalytics());
    app->launch();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return window(OnboardingWindow::identifier) && window(OnboardingWindow::identifier)->isVisible();
        },
        DossioTest::resultWaitMs()));
}

TEST_F(DossioAppTest, ThePreviewsReadTheirPicturesWithThePreviewReaderOnly)
{
    app = std::make_unique<DossioApp>(applicationAnalytics());
    const std::shared_ptr<PreviewImageSource> &pictures = app->services().previewImages();
    ASSERT_NE(pictures, nullptr);
    EXPECT_EQ(app->mainWindow().detailView()->preview()->imageSource(), pictures);
    EXPECT_EQ(app->quickLook().imageSource(), pictures);
    // Quick Look once shown: its window is the application's too.
    app->quickLook().showPreview(QStringLiteral("/nowhere/receipt.jpg"));
    ASSERT_NE(app->quickLook().window(), nullptr);
    const std::weak_ptr<PreviewImageSource> held = pictures;
    app.reset();
    EXPECT_TRUE(held.expired()) << "nothing keeps the preview reader beyond the application";
}

TEST_F(DossioAppTest, ClosingTheOnboardingWindowQuits)
{
    app = std::make_unique<DossioApp>(applicationAnalytics());
    int quits = 0;
    app->onboardingGate().setQuitFunction([&] { ++quits; });
    app->launch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window(OnboardingWindow::identifier) != nullptr; },
                                DossioTest::resultWaitMs()));
    window(OnboardingWindow::identifier)->close();
    EXPECT_EQ(quits, 1);
}

TEST_F(DossioAppTest, WindowsTakeTheInstalledIconElseTheBundledOne)
{
    app = std::make_unique<DossioApp>(applicationAnalytics());
    EXPECT_FALSE(QApplication::windowIcon().pixmap(QSize(64, 64)).isNull());
    EXPECT_TRUE(ShellStyle::applicationIcon().name().isEmpty()) << "no icon theme holds it here";

    // An icon theme with the installed icon, as packaging puts it into hicolor.
    const QString identifier = QString::fromUtf8(Dossio::BuildInfo::bundleIdentifier);
    QTemporaryDir themes;
    ASSERT_TRUE(QDir(themes.path()).mkpath(QStringLiteral("hicolor/scalable/apps")));
    QFile index(themes.filePath(QStringLiteral("hicolor/index.theme")));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=hicolor\nDirectories=scalable/apps\n\n"
                "[scalable/apps]\nSize=128\nMinSize=16\nMaxSize=512\nType=Scalable\n");
    index.close();
    ASSERT_TRUE(QFile::copy(
        QStringLiteral(":/ApplicationIcon.svg"),
        themes.filePath(QStringLiteral("hicolor/scalable/apps/") + identifier + QStringLiteral(".svg"))));
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName(QStringLiteral("hicolor"));
    const QIcon installed = ShellStyle::applicationIcon();
    const QString installedName = installed.name();
    const bool drawn = !installed.pixmap(QSize(64, 64)).isNull();
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeName);
    EXPECT_EQ(installedName, identifier);
    EXPECT_TRUE(drawn);
}

TEST_F(DossioAppTest, FilesGivenAtStartAreAddedAsADropAddsThem)
{
    QSettings().setValue(Settings::hasCompletedOnboarding.name, true);
    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("Scan 1.pdf"));
    const QString image = folder.filePath(QStringLiteral("photo.png"));
    const QString text = folder.filePath(QStringLiteral("notes.txt"));
    for (const QString &path : {pdf, image, text}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    app = std::make_unique<DossioApp>(applicationAnalytics());
    app->launch();
    app->mainWindow().showMinimized();
    app->openFiles({pdf, text, image});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app->store().items().size() == 2; }, DossioTest::resultWaitMs()));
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
    app = std::make_unique<DossioApp>(applicationAnalytics());
    app->launch();
    app->openFiles({pdf});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window(OnboardingWindow::identifier) != nullptr; },
                                DossioTest::resultWaitMs()));
    app->openFiles({});
    EXPECT_TRUE(window(OnboardingWindow::identifier)->isVisible());
    EXPECT_FALSE(app->mainWindow().isVisible());
    EXPECT_TRUE(app->store().items().isEmpty());

    app->onboardingState().setDidComplete(true);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app->store().items().size() == 1; }, DossioTest::resultWaitMs()));
    EXPECT_EQ(app->store().items().at(0).fileURL, pdf);
    EXPECT_TRUE(app->mainWindow().isVisible());
}

// A settings file that cannot be read reads as no settings at all, so onboarding comes back: the
// file is moved aside before anything is written, and the first window the user sees, the
// onboarding window, says so once it is on screen, and the main window never again. One that
// cannot be moved aside is left as it is, and so is a settings folder that is no folder: the run
// keeps its settings in memory, the box says that nothing is saved, and onboarding still ends.
TEST_F(DossioAppTest, AnUnreadableSettingsFileIsMovedAsideAndToldInTheBox)
{
    struct Case
    {
        const char *name;
        std::function<bool(const QString &file)> make;
        QString title;
        std::function<QString(const QString &file)> message;
        // Whether what was made is still where it was moved (or left).
        std::function<bool(const QString &file)> kept;
        // Not the tests' own: one with no room left for ".unreadable", so the file cannot be moved
        // aside, whoever runs the test (root may move a file out of a read-only folder).
        QString applicationName = {};
    };
    const QByteArray notIni("\x89PNG\r\n\x1a\n[broken\nno equals sign\n");
    const QByteArray noise = QByteArray::fromHex("00ff13c3289f8e0a").repeated(512);
    const auto writeFile = [](const QString &path, const QByteArray &bytes) {
        QFile settings(path);
        return settings.open(QIODevice::WriteOnly) && settings.write(bytes) == bytes.size();
    };
    const auto holds = [](const QString &path, const QByteArray &bytes) {
        QFile settings(path);
        return settings.open(QIODevice::ReadOnly) && settings.readAll() == bytes;
    };
    const auto aside = [](const QString &file) { return file + QStringLiteral(".unreadable"); };
    const auto folderOf = [](const QString &file) { return QFileInfo(file).path(); };
    const QString notRead = QStringLiteral("Couldn\u2019t Read the Settings");
    const auto movedAside = [&](const QString &reason) {
        return [&, reason](const QString &file) {
            return QStringLiteral(
                       "\u201c%1\u201d couldn\u2019t be read: %2. It was moved to \u201c%3\u201d, and "
                       "Dossio starts with the default settings.")
                .arg(file, reason, aside(file));
        };
    };
    const QList<Case> cases = {
        {"not in the settings format", [&](const QString &file) { return writeFile(file, notIni); }, notRead,
         movedAside(QStringLiteral("it is not in the settings format")),
         [&](const QString &file) { return holds(aside(file), notIni); }},
        {"a folder",
         [&](const QString &file) {
             return QFile::remove(file) && QDir().mkpath(file + QStringLiteral("/inside"));
         },
         notRead, movedAside(QStringLiteral("it is a folder")),
         [&](const QString &file) { return QFileInfo(aside(file) + QStringLiteral("/inside")).isDir(); }},
        {"random bytes that cannot be moved aside",
         [&](const QString &file) { return writeFile(file, noise); }, notRead,
         [](const QString &file) {
             return QStringLiteral(
                        "\u201c%1\u201d couldn\u2019t be read: it is not in the settings format. It "
                        "couldn\u2019t be moved aside (%2), so it is left as it is: Dossio starts with "
                        "the default settings and saves no change to them until the file is moved or "
                        "deleted and Dossio is started again.")
                 .arg(file, QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)));
         },
         [&](const QString &file) { return holds(file, noise); }, QString(250, QLatin1Char('n'))},
        {"the settings folder a regular file",
         [&](const QString &file) {
             return QDir(folderOf(file)).removeRecursively() && writeFile(folderOf(file), notIni);
         },
         QStringLiteral("Couldn\u2019t Use the Settings Folder"),
         [&](const QString &file) {
             return QStringLiteral(
                        "\u201c%1\u201d can\u2019t hold the settings: it is a regular file. Nothing "
                        "there is changed: Dossio starts with the default settings and keeps the "
                        "changes of this run in memory, saving none of them until the folder can be "
                        "used and Dossio is started again.")
                 .arg(folderOf(file));
         },
         [&](const QString &file) { return holds(folderOf(file), notIni); }},
    };
    const QString applicationName = QCoreApplication::applicationName();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.applicationName.isEmpty())
            QCoreApplication::setApplicationName(c.applicationName);
        const QString file = QSettings().fileName();
        const auto cleanUp = qScopeGuard([&] {
            app.reset();
            QFile::remove(folderOf(file));
            for (const QString &path : {aside(file), file}) {
                QDir(path).removeRecursively();
                QFile::remove(path);
            }
            QSettings().clear();
            QCoreApplication::setApplicationName(applicationName);
        });
        // Nothing reads the file after it is spoilt: Qt keeps what it parsed of a file and looks
        // again only when the file changes.
        QSettings().setValue(Settings::hasCompletedOnboarding.name, false);
        ASSERT_TRUE(c.make(file));

        app = std::make_unique<DossioApp>(applicationAnalytics());
        EXPECT_TRUE(c.kept(file)) << "moved aside whole, or left, before anything was written";
        const bool keptInMemory = app->services().settingsStartFault()->keptInMemory();
        EXPECT_TRUE(keptInMemory || QSettings().status() == QSettings::NoError)
            << "what Qt reads now is sound";
        app->launch();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window(OnboardingWindow::identifier) != nullptr; },
                                    DossioTest::resultWaitMs()));
        auto *onboarding = window(OnboardingWindow::identifier)->findChild<StoreErrorPresenter *>();
        ASSERT_NE(onboarding, nullptr);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return onboarding->openBox() != nullptr; }, DossioTest::resultWaitMs()))
            << "told over onboarding";
        EXPECT_EQ(onboarding->openBox()->parentWidget(), window(OnboardingWindow::identifier));
        EXPECT_EQ(onboarding->openBox()->text(), c.title);
        EXPECT_EQ(onboarding->openBox()->informativeText(), c.message(file));
        StoreErrorPresenter *main = app->mainWindow().errorPresenter();
        EXPECT_EQ(main->openBox(), nullptr);
        onboarding->openBox()->button(QMessageBox::Ok)->click();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return onboarding->openBox() == nullptr; }, DossioTest::resultWaitMs()));

        app->onboardingState().setDidComplete(true);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return app->mainWindow().isVisible(); }, DossioTest::resultWaitMs()))
            << "onboarding ends";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->mainWindow(), DossioTest::resultWaitMs()));
        ASSERT_TRUE(DossioTest::waitForQueuedWork());
        EXPECT_EQ(main->openBox(), nullptr) << "told once, never again in the main window";
        EXPECT_TRUE(app->onboardingFlag().isCompleted());
        EXPECT_EQ(QSettings().value(Settings::hasCompletedOnboarding.name).toBool(), !keptInMemory)
            << "later writes go to a new file, unless nothing is saved";
        EXPECT_TRUE(c.kept(file));
    }
}

// The box a presenter shows, its text and message, closed once read; empty when none opens.
QStringList toldIn(StoreErrorPresenter *presenter)
{
    if (!QTest::qWaitFor([&] { return presenter->openBox() != nullptr; }, DossioTest::resultWaitMs()))
        return {};
    const QStringList told{presenter->openBox()->text(), presenter->openBox()->informativeText()};
    presenter->openBox()->button(QMessageBox::Ok)->click();
    return QTest::qWaitFor([&] { return presenter->openBox() == nullptr; }, DossioTest::resultWaitMs())
               ? told
               : QStringList();
}

// What a box says of a settings file that cannot be saved: of the settings as a whole, claiming no
// change of the user's.
QStringList settingsNotSaved(const QString &file, const QString &reason)
{
    return {
        QStringLiteral("Couldn\u2019t Save the Settings"),
        QStringLiteral("Dossio can\u2019t save its settings in \u201c%1\u201d: %2. Until it can, settings "
                       "changed in this run apply only until Dossio quits.")
            .arg(file, reason)};
}

// A settings file that cannot be written (one that takes no byte more, as on a full disk) is told
// once, at start, over the first window the user sees: onboarding, or the main window once
// onboarding is done. The saves that fail later for the same reason, Dossio's own (the model
// choice the launch warm-up writes back) as well as the user's, give no further box.
TEST_F(DossioAppTest, ASettingsFileThatCannotBeWrittenIsToldOnceAtStart)
{
    const QString file = QSettings().fileName();
    const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG));
    for (const bool onboardingDone : {false, true}) {
        SCOPED_TRACE(onboardingDone ? "onboarding done" : "during onboarding");
        QSettings().clear();
        QSettings().setValue(Settings::hasCompletedOnboarding.name, onboardingDone);
        QSettings().sync();
        const DossioTest::FileSizeLimit full;
        ASSERT_TRUE(full.isActive());
        app = std::make_unique<DossioApp>(applicationAnalytics());
        const auto cleanUp = qScopeGuard([&] { app.reset(); });
        app->launch();
        StoreErrorPresenter *main = app->mainWindow().errorPresenter();
        QPointer<StoreErrorPresenter> onboarding;
        if (!onboardingDone) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return window(OnboardingWindow::identifier) != nullptr; },
                                        DossioTest::resultWaitMs()));
            onboarding = window(OnboardingWindow::identifier)->findChild<StoreErrorPresenter *>();
            ASSERT_NE(onboarding, nullptr);
        }
        EXPECT_EQ(toldIn(onboardingDone ? main : onboarding.data()), settingsNotSaved(file, tooLarge));

        app->modelStore().warmActiveModelAtLaunch();
        if (!onboardingDone) {
            app->onboardingState().setDidComplete(true);
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return app->mainWindow().isVisible(); }, DossioTest::resultWaitMs()));
        }
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->mainWindow(), DossioTest::resultWaitMs()));
        app->mainWindow().setViewMode(FileListViewMode::list);
        ASSERT_TRUE(DossioTest::waitForQueuedWork());
        EXPECT_EQ(main->openBox(), nullptr) << "not again for the same reason";
        EXPECT_EQ(onboarding, nullptr) << "the onboarding window is gone";
        EXPECT_TRUE(app->onboardingFlag().isCompleted()) << "what failed to be saved applies in the run";
    }
}

// A save that fails is told in the window the user is in, once for each reason in the run, of the
// settings as a whole: the first here is the model choice the launch warm-up writes back, a value
// the user never chose. What fails as the main window closes (its layout, as the application
// quits) shows no box.
TEST_F(DossioAppTest, ASaveThatFailsIsToldInTheWindowTheUserIsInOnceForEachReason)
{
    const QString file = QSettings().fileName();
    // A folder where the settings file should be: no save can replace it (tests may run as root).
    const auto makeUnwritable = [&] {
        QFile::remove(file);
        return QDir().mkpath(file);
    };
    const auto cleanUp = qScopeGuard([&] {
        app.reset();
        QDir(file).removeRecursively();
        QFile::remove(file);
    });
    app = std::make_unique<DossioApp>(applicationAnalytics());
    app->launch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window(OnboardingWindow::identifier) != nullptr; },
                                DossioTest::resultWaitMs()));
    QPointer<StoreErrorPresenter> onboarding =
        window(OnboardingWindow::identifier)->findChild<StoreErrorPresenter *>();
    ASSERT_NE(onboarding, nullptr);
    StoreErrorPresenter *main = app->mainWindow().errorPresenter();

    ASSERT_TRUE(makeUnwritable());
    app->modelStore().warmActiveModelAtLaunch();
    EXPECT_EQ(toldIn(onboarding.data()),
              settingsNotSaved(file, QStringLiteral("the file could not be written")))
        << "over onboarding, once for both keys";
    app->modelStore().selectIntelligence(LocalModelIntelligence::large);
    app->onboardingState().setDidComplete(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->mainWindow().isVisible(); }, DossioTest::resultWaitMs()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->mainWindow(), DossioTest::resultWaitMs()));
    app->mainWindow().setViewMode(FileListViewMode::list);
    app->mainWindow().setViewMode(FileListViewMode::table);
    ASSERT_TRUE(DossioTest::waitForQueuedWork());
    EXPECT_EQ(main->openBox(), nullptr) << "the choice, the end of onboarding, the layout: the same reason";
    EXPECT_EQ(onboarding, nullptr) << "the onboarding window is gone";

    // Another reason, told where the user is: the settings window.
    app->menuCommands().settingsAction()->trigger();
    auto *settingsWindow = qobject_cast<SettingsWindow *>(window(SettingsWindow::identifier));
    ASSERT_NE(settingsWindow, nullptr);
    settingsWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settingsWindow, DossioTest::resultWaitMs()));
    auto *settingsErrors = settingsWindow->findChild<StoreErrorPresenter *>();
    ASSERT_NE(settingsErrors, nullptr);
    ASSERT_TRUE(QDir(file).removeRecursively());
    {
        const DossioTest::FileSizeLimit full;
        ASSERT_TRUE(full.isActive());
        settingsWindow->preferences()->setSelectedTab(SettingsTab::models);
    }
    EXPECT_EQ(toldIn(settingsErrors), settingsNotSaved(file, QString::fromLocal8Bit(std::strerror(EFBIG))));
    settingsWindow->close();

    // A third, as the main window closes: a file with no room left under the 1 MiB a start reads.
    {
        const qint64 cap = 1024 * 1024;
        QSettings padded;
        padded.setValue(QStringLiteral("padding"), QByteArray(cap / 2, 'p'));
        padded.sync();
        padded.setValue(QStringLiteral("padding"),
                        QByteArray(cap / 2 + cap - QFileInfo(file).size() - 16, 'p'));
        padded.sync();
        ASSERT_EQ(padded.status(), QSettings::NoError);
        ASSERT_GT(QFileInfo(file).size(), cap - 32);
    }
    QSignalSpy failed(&app->services().settings(), &Settings::saveFailed);
    app->mainWindow().close();
    ASSERT_TRUE(DossioTest::waitForQueuedWork());
    EXPECT_EQ(failed.size(), 1) << "the layout was not saved";
    EXPECT_EQ(main->openBox(), nullptr) << "no box as the application quits";
}

// A reader program that cannot be started fails every document as unreadable; the box says once
// which program and why.
TEST_F(DossioAppTest, AReaderThatCannotBeStartedIsToldOnceInTheBox)
{
    QTemporaryDir folder;
    const QString reader = folder.filePath(QStringLiteral("no-such-reader"));
    const QByteArray builtReader = qgetenv("DOSSIO_DOCUMENT_READER");
    qputenv("DOSSIO_DOCUMENT_READER", QFile::encodeName(reader));
    const auto restore = qScopeGuard([&] { qputenv("DOSSIO_DOCUMENT_READER", builtReader); });
    QSettings().setValue(Settings::hasCompletedOnboarding.name, true);
    QStringList pdfs;
    for (const QString &name : {QStringLiteral("one.pdf"), QStringLiteral("two.pdf")}) {
        QFile pdf(folder.filePath(name));
        ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
        pdf.write("%PDF-1.4\n");
        pdfs.append(pdf.fileName());
    }
    app = std::make_unique<DossioApp>(applicationAnalytics());
    app->launch();
    StoreErrorPresenter *presenter = app->mainWindow().errorPresenter();
    const auto readThrough = [&](const QString &pdf) {
        const qsizetype before = app->store().items().size();
        app->openFiles({pdf});
        return QTest::qWaitFor(
            [&] { return app->store().items().size() == before + 1 && !app->store().isProcessing(); },
            DossioTest::resultWaitMs());
    };

    ASSERT_TRUE(readThrough(pdfs[0]));
    EXPECT_EQ(app->store().items().at(0).state.failureMessage(),
              QStringLiteral("This document could not be read."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenter->openBox() != nullptr; }, DossioTest::resultWaitMs()));
    EXPECT_EQ(presenter->openBox()->text(), QStringLiteral("Couldn\u2019t Start the Document Reader"));
    EXPECT_EQ(
        presenter->openBox()->informativeText(),
        QStringLiteral("\u201c%1\u201d could not be started: %2. Documents and their previews cannot be "
                       "read until it can.")
            .arg(reader, QString::fromLocal8Bit(std::strerror(ENOENT))));
    presenter->openBox()->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenter->openBox() == nullptr; }, DossioTest::resultWaitMs()));

    ASSERT_TRUE(readThrough(pdfs[1]));
    ASSERT_TRUE(DossioTest::waitForQueuedWork());
    EXPECT_EQ(presenter->openBox(), nullptr) << "told once";
}

} // namespace
