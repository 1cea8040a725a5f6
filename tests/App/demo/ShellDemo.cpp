// Shows one shell window in a given state, with private settings and model folder, for looking
// at the windows (screenshots). Not part of the application.
//   dossio-shell-demo recap | download-idle | download-preparing | download-busy | download-installed |
//                     download-failed | download-offline | video | fields | models | models-busy |
//                     models-loading | models-small-alert | sheet-builtin | sheet-new-error |
//                     sheet-new | onboarding-menu | about | video-window
// download-offline uses the real downloader against the configured hub (huggingface.co unless
// DOSSIO_HUB_ENDPOINT says otherwise), so without a network it shows what an offline user sees.
// DOSSIO_VIDEO_URL names the video (an address that cannot be reached by default).

#include "App/Onboarding/GettingStartedVideo.h"
#include "App/Onboarding/OnboardingFlag.h"
#include "App/Onboarding/OnboardingState.h"
#include "App/Onboarding/OnboardingWindow.h"
#include "App/Settings/CustomFieldSheet.h"
#include "App/Settings/CustomFieldsSettings.h"
#include "App/Settings/ModelsSettings.h"
#include "App/Settings/SettingsWindow.h"
#include "App/Shell/MenuCommands.h"
#include "App/Shell/ShellStyle.h"

#include "Common/PrivateTemporaryFolder.h"
#include "Common/Settings.h"
#include "Documents/DocumentStore.h"
#include "MainWindow/MainWindowActions.h"
#include "Models/LocalModelStore.h"
#include "Models/MLXLocalModelRuntime.h"

#include "FakeModelSnapshot.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPromise>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>

namespace {

class NoSuggestions final : public RenameSuggestionProviding
{
public:
    RenameSuggestionResult suggestName(const RenameSuggestionRequest &) const override
    {
        return RenameSuggestion{};
    }
};

using Result = std::optional<ModelRuntimeFailure>;

// A task that never ends.
QFuture<Result> pending()
{
    static QList<std::shared_ptr<QPromise<Result>>> kept;
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    kept.append(promise);
    return promise->future();
}

// A download that reports 42% and never ends, or fails at once.
LocalModelStore::ModelTaskRunner scriptedDownloader(bool fail)
{
    return [fail](const LocalModelCatalogEntry &, MLXLocalModelRuntime::ModelProgressHandler handler) {
        auto promise = std::make_shared<QPromise<Result>>();
        promise->start();
        if (fail) {
            promise->addResult(Result(ModelRuntimeFailure::make(
                ModelRuntimeFailure::Source::network, QStringLiteral("Could not connect to the server."))));
            promise->finish();
        } else {
            handler(MLXLocalModelRuntime::ModelProgress::of(1'720'000'000, 4'100'000'000));
            static QList<std::shared_ptr<QPromise<Result>>> kept;
            kept.append(promise);
        }
        return promise->future();
    };
}

} // namespace

int main(int argc, char *argv[])
{
    const PrivateTemporaryFolderResult folder = privateTemporarySubfolder(QStringLiteral("shell-demo"));
    if (!folder.ok())
        return 1;
    QTemporaryDir home(*folder.path + QStringLiteral("/home-XXXXXX"));
    const QByteArray root = home.path().toLocal8Bit();
    setenv("HOME", root.constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    setenv("DOSSIO_VIDEO_URL", "https://127.0.0.1:9/none.mp4", 0);
    // The GStreamer backend needs plugin packages this machine may lack.
    setenv("QT_MEDIA_BACKEND", "ffmpeg", 0);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("DossioShellDemo"));
    QApplication::setWindowIcon(ShellStyle::applicationIcon());
    const QString scene = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("recap");

    static Settings settings;
    static DocumentStore store(settings, std::make_shared<NoSuggestions>());
    static OnboardingState state(
        settings, [] { return false; }, [] { return true; });
    const LocalModelCatalogEntry &medium = LocalModelCatalogEntry::defaultCatalogEntry();

    if (scene == QLatin1String("video-window")) {
        (new GettingStartedVideoWindow)->show();
        return app.exec();
    }
    if (scene == QLatin1String("onboarding-menu") || scene == QLatin1String("about")) {
        // The menus of the (hidden) main window during onboarding, as the application wires them.
        static QMainWindow main;
        static OnboardingFlag flag(settings);
        static MainWindowActions commands(&store);
        auto *menus = new MenuCommands(main, commands, flag, nullptr, {}, hasGettingStartedVideo());
        auto *window = new OnboardingWindow(
            state, std::make_unique<LocalModelStore>(settings, LocalModelStore::defaultDownloader(),
                                                     LocalModelStore::ModelTaskRunner()));
        QMenuBar *bar = menus->makeOnboardingMenuBar();
        window->setMenuBar(bar);
        window->show();
        // Once the window is up and active, so that About opens over it. On the virtual display,
        // windows mapped later show black in a picture of the whole screen: picture each window
        // by its id (xwd -id) instead.
        QTimer::singleShot(1000, window, [bar, menus, scene] {
            if (scene == QLatin1String("about")) {
                menus->aboutAction()->trigger();
                return;
            }
            const QList<QAction *> titles = bar->actions();
            bar->setActiveAction(titles.last());
        });
        return app.exec();
    }

    if (scene.startsWith(QLatin1String("download")) || scene == QLatin1String("recap") ||
        scene == QLatin1String("video")) {
        if (scene == QLatin1String("download-installed"))
            DossioTest::FakeModelSnapshot::write(medium, DossioTest::FakeModelSnapshot::completeFiles());
        LocalModelStore::ModelTaskRunner downloader =
            scriptedDownloader(scene == QLatin1String("download-failed"));
        if (scene == QLatin1String("download-preparing"))
            downloader = [](const LocalModelCatalogEntry &, MLXLocalModelRuntime::ModelProgressHandler) {
                return pending();
            };
        else if (scene == QLatin1String("download-offline"))
            downloader = LocalModelStore::defaultDownloader();
        auto modelStore =
            std::make_unique<LocalModelStore>(settings, downloader, LocalModelStore::ModelTaskRunner());
        LocalModelStore *models = modelStore.get();
        auto *window = new OnboardingWindow(state, std::move(modelStore));
        if (scene != QLatin1String("recap"))
            state.advance();
        if (scene == QLatin1String("video"))
            state.advance();
        if (scene == QLatin1String("download-busy") || scene == QLatin1String("download-failed") ||
            scene == QLatin1String("download-preparing") || scene == QLatin1String("download-offline"))
            models->downloadModel(medium);
        window->show();
        return app.exec();
    }

    store.addCustomTemplateToken(QStringLiteral("Invoice Number"),
                                 QStringLiteral("Extract the invoice number."));
    store.addCustomTemplateToken(QStringLiteral("Country"), QString());
    store.updateBuiltInFieldPrompt(QStringLiteral("Use the invoice date, not the due date."),
                                   FilenameTemplateToken::date);
    if (scene.startsWith(QLatin1String("models")))
        QSettings().setValue(QStringLiteral("settingsSelectedTab"), QStringLiteral("models"));
    if (scene == QLatin1String("models-loading"))
        DossioTest::FakeModelSnapshot::write(medium, DossioTest::FakeModelSnapshot::completeFiles());
    static LocalModelStore modelStore(
        settings, scriptedDownloader(false),
        [](const LocalModelCatalogEntry &, MLXLocalModelRuntime::ModelProgressHandler) { return pending(); });
    auto *window = new SettingsWindow(store, modelStore, settings);
    window->show();
    if (scene == QLatin1String("models-busy"))
        modelStore.downloadModel(medium);
    if (scene == QLatin1String("models-loading"))
        modelStore.warmModel(medium);
    // At once: on the virtual display of the screenshot tool, windows mapped later stay black.
    if (scene == QLatin1String("models-small-alert"))
        window->preferences()->modelsPage()->selectTier(LocalModelIntelligence::small);
    if (scene.startsWith(QLatin1String("sheet"))) {
        // The sheet on its own window: the screenshot tool cannot picture a window-modal child.
        window->hide();
        auto *sheet = scene == QLatin1String("sheet-builtin")
                          ? new CustomFieldSheet(FilenameTemplateToken::date, store)
                          : new CustomFieldSheet(CustomFieldSheet::NewCustom{}, store);
        if (sheet->nameField() && scene == QLatin1String("sheet-new-error"))
            sheet->nameField()->setText(QStringLiteral("country"));
        sheet->show();
    }
    return app.exec();
}
