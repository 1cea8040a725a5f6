/*
 * Tests of the settings window: its stored tab, the fields page with its edit sheet, and the
 * models page with its storage row. Edits go through DocumentStore or LocalModelStore, and the
 * pages must then show what the store holds. The model tests pass their own runners to the store,
 * so a download or warm-up progresses, fails or finishes when the test says so. Stores read files
 * when they are made, so leftovers are removed or test files written first, or the store is told
 * to refresh. Windows and sheets delete themselves later, which the tests wait for or force.
 */
#include "ShellTestSupport.h"

#include "EventLoopWait.h"
#include "FakeModelSnapshot.h"

#include "App/Settings/CustomFieldSheet.h"
#include "App/Settings/CustomFieldsSettings.h"
#include "App/Settings/ModelsSettings.h"
#include "App/Settings/SettingsWindow.h"

#include "Documents/DocumentStore.h"
#include "Documents/Naming/FieldPromptStore.h"
#include "Models/LocalModelStore.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTest>

#include <clocale>

namespace {

// Gives each test a DocumentStore without field descriptions left over from earlier tests and with
// a suggestion source that suggests nothing.
class SettingsTest : public DossioTest::ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // This must come before the store is made, or custom descriptions saved by an earlier test
        // could show up in it. Without a path there is no file to remove.
        if (const std::optional<QString> path = fieldPromptOverridesFileURL().path)
            QFile::remove(*path);
        store = std::make_unique<DocumentStore>(settings, std::make_shared<DossioTest::NoSuggestions>());
    }
    void TearDown() override
    {
        // The store was built on the base fixture's settings, so it goes before the base tears
        // them down.
        store.reset();
        ShellTest::TearDown();
    }

    std::unique_ptr<DocumentStore> store;
};

TEST_F(SettingsTest, StoredTabOpensAndChangesAreStored)
{
    // The second argument runs downloads and the third runs warm-ups. This test starts neither, so
    // both stay empty.
    LocalModelStore models(settings, {}, {});
    // A missing value and an unknown one both fall back to the fields tab.
    const struct
    {
        std::optional<QString> stored;
        SettingsTab expected;
    } cases[] = {{std::nullopt, SettingsTab::customFields},
                 {QStringLiteral("models"), SettingsTab::models},
                 {QStringLiteral("garbage"), SettingsTab::customFields}};
    for (const auto &c : cases) {
        // The cases share one settings store, so the case without a value removes the key instead
        // of relying on it being absent.
        if (c.stored)
            QSettings().setValue(QStringLiteral("settingsSelectedTab"), *c.stored);
        else
            QSettings().remove(QStringLiteral("settingsSelectedTab"));
        SettingsWindow window(*store, models, settings);
        EXPECT_EQ(window.preferences()->selectedTab(), c.expected)
            << c.stored.value_or(QStringLiteral("none")).toStdString();
        EXPECT_EQ(window.objectName(), QStringLiteral("settings"));
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Dossio Settings"));
    }
    SettingsWindow window(*store, models, settings);
    auto *tabs = window.findChild<QTabWidget *>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Fields"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Models"));
    // The last stored value was garbage, so this window opened on tab 0. Moving to tab 1 is a real
    // change, and Qt signals nothing when the index stays the same.
    tabs->setCurrentIndex(1);
    EXPECT_EQ(QSettings().value(QStringLiteral("settingsSelectedTab")).toString(), QStringLiteral("models"));
    EXPECT_GE(window.preferences()->fieldsPage()->minimumWidth(), 380);
    EXPECT_GE(window.preferences()->modelsPage()->minimumWidth(), 520);
}

TEST_F(SettingsTest, CtrlWAndEscapeCloseTheWindow)
{
    LocalModelStore models(settings, {}, {});
    const struct
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {{"Ctrl+W", Qt::Key_W, Qt::ControlModifier}, {"Escape", Qt::Key_Escape, Qt::NoModifier}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The window is made on the heap because closing it deletes it; the guarded pointer then
        // turns null.
        QPointer<SettingsWindow> window = new SettingsWindow(*store, models, settings);
        window->show();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, DossioTest::resultWaitMs()));
        // The key goes to a page inside the window, not to the window itself, so this also covers
        // closing while a child has the focus.
        QTest::keyClick(window->preferences()->fieldsPage(), c.key, c.modifiers);
        EXPECT_TRUE(DossioTest::waitUntil([&] { return !window; })) << "closed and deleted";
        // After a pass the pointer is null and this does nothing. After a failure it removes the
        // leftover window, so the next case starts without it.
        delete window.data();
    }
}

TEST_F(SettingsTest, RefocusAfterTheWindowIsGoneDoesNothing)
{
    LocalModelStore models(settings, {}, {});
    auto *window = new SettingsWindow(*store, models, settings);
    EXPECT_EQ(SettingsWindow::remembered(), window);
    window->close();
    // Closing only schedules the deletion; delivering it here makes the window really gone before
    // the refocus below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(SettingsWindow::remembered(), nullptr);
    refocusSettingsWindow(0);
    // A refocus may be posted to the event loop, so its effect would appear only once the queued
    // work has run.
    ASSERT_TRUE(DossioTest::waitForQueuedWork());
    EXPECT_EQ(QApplication::activeWindow(), nullptr);
}

TEST_F(SettingsTest, FieldsPageRowsFollowTheStoreAndSendEvents)
{
    CustomFieldsSettings page(*store);
    page.show();
    EXPECT_EQ(analytics->eventsNamed(QStringLiteral("custom_template_tokens_settings_viewed")).size(), 1);
    // Joining title and detail lets one comparison check texts and order. A row without a detail
    // leaves nothing after the bar.
    QStringList titles;
    for (FieldSettingsRow *row : page.builtInRows())
        titles.append(row->title() + QLatin1Char('|') + row->detail().value_or(QString()));
    EXPECT_EQ(titles, (QStringList{"Date|Default description", "Vendor|Default description",
                                   "Currency|Default description", "Amount|Default description",
                                   "VAT%|Default description", "VAT Amount|Default description"}));
    EXPECT_TRUE(page.showsNoCustomFields());

    // The page is already open, so its rows must follow these store changes by themselves. Amount
    // is the fourth built-in field, hence index 3 below.
    store->updateBuiltInFieldPrompt(QStringLiteral("Only the net amount."), FilenameTemplateToken::amount);
    store->addCustomTemplateToken(QStringLiteral("Country"), QString());
    EXPECT_EQ(page.builtInRows().at(3)->detail(), QStringLiteral("Custom description"));
    ASSERT_EQ(page.customRows().size(), 1);
    EXPECT_EQ(page.customRows().first()->title(), QStringLiteral("Country"));
    // A custom field without a description shows no detail at all, unlike a built-in field, which
    // falls back to its default.
    EXPECT_FALSE(page.customRows().first()->detail().has_value());
    EXPECT_FALSE(page.showsNoCustomFields());

    page.builtInRows().at(3)->click();
    const auto opened = analytics->eventsNamed(QStringLiteral("built_in_field_prompt_edit_opened"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().properties.value(QStringLiteral("field")).toString(), QStringLiteral("amount"));
    // True because of the description stored above; the event must report the field's state at the
    // moment the sheet opens.
    EXPECT_TRUE(opened.first().properties.value(QStringLiteral("has_custom_prompt")).toBool());
    ASSERT_NE(page.openSheet(), nullptr);
    EXPECT_EQ(page.openSheet()->title(), QStringLiteral("Amount"));
    // One sheet at a time.
    page.addField();
    // The missing event shows that the request was dropped while the Amount sheet was open, not
    // queued for later.
    EXPECT_TRUE(analytics->eventsNamed(QStringLiteral("custom_template_token_add_opened")).isEmpty());
    // For a built-in field this button is Reset: it removes the custom description and closes the
    // sheet.
    page.openSheet()->extraButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page.openSheet(), nullptr);
    EXPECT_EQ(page.builtInRows().at(3)->detail(), QStringLiteral("Default description"));
    page.addField();
    // The count covers custom fields alone: Country makes it 1, and the six built-in fields are
    // left out.
    EXPECT_EQ(analytics->eventsNamed(QStringLiteral("custom_template_token_add_opened"))
                  .first()
                  .properties.value(QStringLiteral("field_count")),
              1);
}

TEST_F(SettingsTest, SheetModes)
{
    // The store returns an optional, and this field must exist for the second case, so it is
    // unwrapped straight away.
    const auto custom =
        *store->addCustomTemplateToken(QStringLiteral("Invoice Number"), QStringLiteral("The number."));
    // Vendor has no override, so its Reset button is disabled, and its default description serves
    // as both placeholder and text. The custom field can always be removed. A new field has no
    // extra button, which the empty text stands for.
    const struct
    {
        CustomFieldSheet::Mode mode;
        QString title, placeholder, name, prompt, extra, save;
        bool editableName;
        bool extraEnabled;
    } cases[] = {
        {FilenameTemplateToken::vendor, "Vendor", *defaultFieldPrompt(FilenameTemplateToken::vendor),
         "Vendor", *defaultFieldPrompt(FilenameTemplateToken::vendor), "Reset", "Save", false, false},
        {custom, "Field", "Extract the invoice number from the document.", "Invoice Number", "The number.",
         "Remove Field", "Save", true, true},
        {CustomFieldSheet::NewCustom{}, "Add Field", "Extract the invoice number from the document.", "", "",
         "", "Add", true, false},
    };
    for (const auto &c : cases) {
        CustomFieldSheet sheet(c.mode, *store);
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(sheet.title(), c.title);
        EXPECT_EQ(sheet.promptPlaceholder(), c.placeholder);
        EXPECT_EQ(sheet.promptField()->placeholderText(), c.placeholder);
        EXPECT_EQ(sheet.promptField()->toPlainText(), c.prompt);
        // A built-in field's name is fixed: the sheet shows it in a label and has no name field,
        // so nameField() is null there.
        EXPECT_EQ(sheet.nameField() != nullptr, c.editableName);
        EXPECT_EQ(c.editableName ? sheet.nameField()->text() : sheet.nameLabel()->text(), c.name);
        EXPECT_EQ(sheet.extraButton() ? sheet.extraButton()->text() : QString(), c.extra);
        // Without an extra button the expected value is compared with itself, so the check passes
        // for a new field.
        EXPECT_EQ(sheet.extraButton() ? sheet.extraButton()->isEnabled() : c.extraEnabled, c.extraEnabled);
        EXPECT_EQ(sheet.saveButton()->text(), c.save);
        EXPECT_EQ(sheet.width(), 380);

        sheet.show();
        sheet.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet, DossioTest::resultWaitMs()));
        // Both branches need a common pointer type, hence the cast. With a fixed name, the first
        // editable field is the prompt.
        QWidget *first = c.editableName ? static_cast<QWidget *>(sheet.nameField()) : sheet.promptField();
        EXPECT_EQ(QApplication::focusWidget(), first) << "typing starts in the first editable field";
        if (c.editableName) {
            QTest::keyClick(sheet.nameField(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), sheet.promptField()) << "Tab goes down the sheet";
        }
    }
}

TEST_F(SettingsTest, SheetNameErrorsFollowEveryKeystroke)
{
    // This field takes the name Country, which several of the typed names below collide with.
    const auto country = *store->addCustomTemplateToken(QStringLiteral("Country"), QString());
    // A blank name blocks saving without showing an error. Names are compared without regard to
    // case or accents, so country and Cöuntry both clash with Country. Built-in names such as
    // Vendor are taken too.
    const struct
    {
        const char *typed;
        bool error;
        bool canSave;
    } newCases[] = {{"", false, false},       {"   ", false, false},       {"country", true, false},
                    {"Cöuntry", true, false}, {"vat amount", true, false}, {"Vendor", true, false},
                    {"Region", false, true}};
    for (const auto &c : newCases) {
        CustomFieldSheet sheet(CustomFieldSheet::NewCustom{}, *store);
        // The error label counts as visible only while its sheet is shown, so the check below
        // depends on this.
        sheet.show();
        const QString typed = QString::fromUtf8(c.typed);
        // QTest types ASCII keys only.
        if (typed.toLatin1() == QByteArray(c.typed))
            QTest::keyClicks(sheet.nameField(), typed);
        else
            sheet.nameField()->insert(typed);
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(sheet.errorLabel()->isVisible(), c.error);
        EXPECT_EQ(sheet.nameError(),
                  c.error ? QStringLiteral("A custom field with this name already exists.") : QString());
        EXPECT_EQ(sheet.saveButton()->isEnabled(), c.canSave);
    }
    // Editing Country under its unchanged name must not count as a duplicate of itself.
    CustomFieldSheet own(country, *store);
    EXPECT_TRUE(own.nameError().isEmpty()) << "the edited field itself is left out";
    EXPECT_TRUE(own.canSave());
}

TEST_F(SettingsTest, SheetSavesThroughTheStoreAndClosesOnlyOnSuccess)
{
    {
        CustomFieldSheet sheet(CustomFieldSheet::NewCustom{}, *store);
        sheet.show();
        // The trailing space is deliberate: the stored name below must come out without it.
        QTest::keyClicks(sheet.nameField(), QStringLiteral("Country "));
        QTest::keyClicks(sheet.promptField(), QStringLiteral("Billing country"));
        // Return in the multi-line prompt saves the sheet instead of starting a new line.
        QTest::keyClick(sheet.promptField(), Qt::Key_Return);
        EXPECT_EQ(sheet.result(), QDialog::Accepted);
        ASSERT_EQ(store->customTemplateTokens().size(), 1);
        EXPECT_EQ(store->customTemplateTokens().first().name, QStringLiteral("Country"));
    }
    {
        // Blank prompt removes the override; Reset is enabled only with one.
        store->updateBuiltInFieldPrompt(QStringLiteral("Only the due date."), FilenameTemplateToken::date);
        // The sheet is made after the override is stored, so its Reset button starts enabled.
        CustomFieldSheet sheet(FilenameTemplateToken::date, *store);
        EXPECT_TRUE(sheet.extraButton()->isEnabled());
        sheet.promptField()->setPlainText(QStringLiteral("   "));
        sheet.save();
        EXPECT_FALSE(store->builtInFieldPromptOverrides().contains(FilenameTemplateToken::date));
    }
    {
        // This edits the Country field that the first block saved, so the blocks depend on their
        // order.
        CustomFieldSheet sheet(store->customTemplateTokens().first(), *store);
        sheet.show();
        // Removing the field closes the sheet as accepted, just as saving does.
        sheet.extraButton()->click();
        EXPECT_TRUE(store->customTemplateTokens().isEmpty());
        EXPECT_EQ(sheet.result(), QDialog::Accepted);
    }
}

// Adds a model store whose downloads the test controls. Starting one records its progress handler
// and returns a future that stays open until the test finishes the promise, so a download can be
// held at any point.
class ModelsPageTest : public SettingsTest
{
protected:
    // Made once the model folder is emptied: a store reads what is on disk when it is made.
    void SetUp() override
    {
        SettingsTest::SetUp();
        models = std::make_unique<LocalModelStore>(
            settings,
            [this](const LocalModelCatalogEntry &, MLXLocalModelRuntime::ModelProgressHandler handler) {
                handlers.append(handler);
                // Each download gets a new promise, so after a second one starts the test can
                // finish only the latest.
                promise = std::make_shared<QPromise<std::optional<ModelRuntimeFailure>>>();
                promise->start();
                return promise->future();
            },
            LocalModelStore::ModelTaskRunner());
    }

    std::unique_ptr<LocalModelStore> models;
    // The store's availability callback reads this when called, so changing it affects a store
    // that already exists.
    bool systemModelAvailable = false;
    // One entry per started download, in order, so the size also tells how many were started.
    QList<MLXLocalModelRuntime::ModelProgressHandler> handlers;
    std::shared_ptr<QPromise<std::optional<ModelRuntimeFailure>>> promise;
};

TEST_F(ModelsPageTest, SmallWithoutTheSystemModelAlertsOnceAndUsesMedium)
{
    QSettings().setValue(QStringLiteral("localModelProvider"), QStringLiteral("foundationModels"));
    // Replaces the fixture's store with one that can be asked whether the system model is
    // available. The page below has a separate callback of its own for the same question.
    models = std::make_unique<LocalModelStore>(settings, LocalModelStore::ModelTaskRunner(),
                                               LocalModelStore::ModelTaskRunner(),
                                               [this] { return systemModelAvailable; });
    models->setActiveProvider(LocalModelProviderKind::foundationModels);
    ModelsSettings page(*models, [] { return false; });
    // The system model has no files to manage, so there is no storage row until the page has
    // switched to Medium.
    EXPECT_FALSE(page.storageView());
    page.show();
    // Appearing with Small stored switches to Medium silently.
    EXPECT_EQ(models->activeProvider(), LocalModelProviderKind::mlxLocal);
    EXPECT_EQ(page.smallUnavailableAlert(), nullptr);
    const auto viewed = analytics->eventsNamed(QStringLiteral("models_settings_viewed"));
    ASSERT_EQ(viewed.size(), 1);
    EXPECT_EQ(viewed.first().properties.value(QStringLiteral("provider")).toString(),
              QStringLiteral("mlxLocal"));
    EXPECT_EQ(viewed.first().properties.value(QStringLiteral("active_model")).toString(),
              QStringLiteral("qwen3-vl-4b-doc"));
    // Linux has no built-in model and no unified memory.
    EXPECT_EQ(
        page.footerText(),
        QStringLiteral("Small: an operating system's built-in language model. Linux has none, so Dossio uses "
                       "Medium instead.\nMedium: recommended for most languages. Requires 12 GB of memory: "
                       "system memory, or GPU memory where MLX runs on a GPU.\nLarge: slower alternative to "
                       "Medium.\nX Large: for difficult documents."));

    page.picker()->setCurrentIndex(0);
    // Qt emits activated for a user's choice, not for setCurrentIndex, so the test sends it to
    // imitate picking Small.
    emit page.picker()->activated(0);
    ASSERT_NE(page.smallUnavailableAlert(), nullptr);
    EXPECT_EQ(page.smallUnavailableAlert()->text(), QStringLiteral("Small Isn't Available"));
    EXPECT_EQ(
        page.smallUnavailableAlert()->informativeText(),
        QStringLiteral("Small is not available on Linux: it needs an operating system's built-in language "
                       "model, and Linux has none. Dossio uses Medium."));
    EXPECT_EQ(page.smallUnavailableAlert()->buttons().first()->text(), QStringLiteral("Use Medium"));
    // The picker has jumped back from Small, so it shows the model that is really in use.
    EXPECT_EQ(page.picker()->currentText(), QStringLiteral("Medium"));
    EXPECT_EQ(models->activeModelID(), QStringLiteral("qwen3-vl-4b-doc"));
    ASSERT_NE(page.storageView(), nullptr);
    EXPECT_EQ(page.storageView()->entry().id, QStringLiteral("qwen3-vl-4b-doc"));
    page.smallUnavailableAlert()->close();

    ModelsSettings available(*models, [] { return true; });
    // The page's callback already says yes; the store's must agree before Small is chosen.
    systemModelAvailable = true;
    available.selectTier(LocalModelIntelligence::small);
    EXPECT_EQ(available.smallUnavailableAlert(), nullptr);
    EXPECT_EQ(models->activeProvider(), LocalModelProviderKind::foundationModels);
    EXPECT_EQ(available.storageView(), nullptr);
}

TEST_F(ModelsPageTest, StorageRowStatesAndSizes)
{
    ModelsSettings page(*models, [] { return false; });
    // Nothing has been downloaded for this tier, so the row offers a fresh download with its
    // estimated size.
    page.selectTier(LocalModelIntelligence::xLarge);
    SelectedModelStorageView *row = page.storageView();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->statusText(),
              QStringLiteral("Not downloaded. Download size about %1.")
                  .arg(SelectedModelStorageView::estimateText(row->entry().estimatedDownloadSizeGB)));
    EXPECT_EQ(row->actionTitle(), QStringLiteral("Download"));
    // A decimal comma in the C library's numeric locale must not reach the sizes.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // The old locale name was copied into a string because later setlocale calls may overwrite the
    // returned buffer. If this locale is not installed, the call changes nothing and the checks
    // below still hold.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(SelectedModelStorageView::estimateText(26), QStringLiteral("26 GB"));
    EXPECT_EQ(SelectedModelStorageView::estimateText(3.5), QStringLiteral("3.5 GB"));
    // The locale applies to the whole process. The checks above do not stop the test when they
    // fail, so it is always restored.
    std::setlocale(LC_NUMERIC, previous.c_str());

    page.selectTier(LocalModelIntelligence::medium);
    // The earlier pointer belongs to the row for X Large, so the row is fetched again after the
    // tier changes.
    row = page.storageView();
    row->actionButton()->click();
    ASSERT_EQ(handlers.size(), 1);
    EXPECT_TRUE(row->actionTitle().isEmpty());
    EXPECT_TRUE(row->showsProgress());
    // Reports 1000 of 4000 bytes, a quarter of the download. The row may be updated through the
    // event loop, hence the wait.
    handlers.first()(MLXLocalModelRuntime::ModelProgress::of(1000, 4000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->statusText().startsWith(QStringLiteral("Downloading")); },
                                DossioTest::resultWaitMs()));
    EXPECT_TRUE(row->errorText().isEmpty());

    // A failure with files on disk offers to resume and shows the error.
    QDir().mkpath(DossioTest::FakeModelSnapshot::repositoryFolder(medium()));
    // One file does not make a complete snapshot, so after the failure the row offers to resume,
    // not to delete the files or start afresh.
    DossioTest::FakeModelSnapshot::write(medium(), {{QStringLiteral("config.json"), "{}"}});
    // A result holding a failure means the download failed; an empty optional means success.
    promise->addResult(
        ModelRuntimeFailure::make(ModelRuntimeFailure::Source::network, QStringLiteral("Offline.")));
    promise->finish();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return models->busyModelIDs().isEmpty(); }, DossioTest::resultWaitMs()));
    EXPECT_EQ(row->actionTitle(), QStringLiteral("Resume Download"));
    EXPECT_EQ(row->errorText(), QStringLiteral("Offline."));
    EXPECT_EQ(row->statusText(),
              models->sizeLabel(medium()) + QStringLiteral(" downloaded. Estimated total ") +
                  SelectedModelStorageView::estimateText(medium().estimatedDownloadSizeGB) +
                  QStringLiteral("."));
}

TEST_F(ModelsPageTest, ADownloadErrorShowsOnlyUnderItsOwnModel)
{
    // Each download from this store fails at once, with an error that names the model's own id.
    // That makes it possible to tell whose error a row is showing.
    LocalModelStore failing(
        settings,
        [](const LocalModelCatalogEntry &entry, MLXLocalModelRuntime::ModelProgressHandler) {
            return QtFuture::makeReadyFuture(std::optional<ModelRuntimeFailure>(
                MLXLocalModelRuntimeError::downloadFailed(entry.id + QStringLiteral(".json"), 500)));
        },
        LocalModelStore::ModelTaskRunner());
    // With no minimum duration, the instant failure ends the busy state without a delay.
    failing.setMinimumDownloadDuration(std::chrono::milliseconds(0));
    ModelsSettings page(failing, [] { return false; });
    page.selectTier(LocalModelIntelligence::medium);
    page.storageView()->actionButton()->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return failing.busyModelIDs().isEmpty(); }, DossioTest::resultWaitMs()));
    const QString mediumError = QStringLiteral("Download failed for qwen3-vl-4b-doc.json with HTTP 500.");
    EXPECT_EQ(page.storageView()->errorText(), mediumError);

    // Large has not been tried yet, so Medium's error must not stay on screen.
    page.selectTier(LocalModelIntelligence::large);
    EXPECT_EQ(page.storageView()->entry().id, QStringLiteral("gemma4-e4b-fast"));
    EXPECT_TRUE(page.storageView()->errorText().isEmpty());
    page.storageView()->actionButton()->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return failing.busyModelIDs().isEmpty(); }, DossioTest::resultWaitMs()));
    EXPECT_EQ(page.storageView()->errorText(),
              QStringLiteral("Download failed for gemma4-e4b-fast.json with HTTP 500."));

    // Medium's error is still there after Large has failed too, so errors are kept for each model
    // and not just for the last download.
    page.selectTier(LocalModelIntelligence::medium);
    EXPECT_EQ(page.storageView()->errorText(), mediumError);
    // No download was started for this tier, so it has no error to show.
    page.selectTier(LocalModelIntelligence::xLarge);
    EXPECT_TRUE(page.storageView()->errorText().isEmpty());
}

TEST_F(ModelsPageTest, AWarmUpSaysLoadingModelWithoutAProgressBar)
{
    // The complete snapshot is written before the store is made, so the store finds Medium already
    // installed.
    DossioTest::FakeModelSnapshot::write(medium(), DossioTest::FakeModelSnapshot::completeFiles());
    QList<MLXLocalModelRuntime::ModelProgressHandler> warmUps;
    auto loading = std::make_shared<QPromise<std::optional<ModelRuntimeFailure>>>();
    LocalModelStore warming(
        settings, LocalModelStore::ModelTaskRunner(),
        [&](const LocalModelCatalogEntry &, MLXLocalModelRuntime::ModelProgressHandler handler) {
            warmUps.append(handler);
            // The promise is shared by all calls and started here, so this runner suits a single
            // warm-up, which the size check below confirms.
            loading->start();
            return loading->future();
        });
    ModelsSettings page(warming, [] { return false; });
    page.selectTier(LocalModelIntelligence::medium);
    warming.warmModel(medium());
    ASSERT_EQ(warmUps.size(), 1);
    // The server is asked for: none of the snapshot's bytes count yet.
    warmUps.first()(MLXLocalModelRuntime::ModelProgress::of(0, 4'300'000'000));
    // Delivers progress that was queued, so the row is up to date before it is checked.
    QCoreApplication::processEvents();
    SelectedModelStorageView *row = page.storageView();
    EXPECT_EQ(row->statusText(), QStringLiteral("Loading model..."));
    EXPECT_TRUE(row->actionTitle().isEmpty());
    EXPECT_FALSE(row->showsProgress()) << "an empty bar would read as a transfer that does not start";
    // An empty optional reports success, after which the row goes back to showing the disk space
    // used.
    loading->addResult(std::nullopt);
    loading->finish();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return warming.busyModelIDs().isEmpty(); }, DossioTest::resultWaitMs()));
    EXPECT_TRUE(row->statusText().startsWith(QStringLiteral("Uses ")));
}

TEST_F(ModelsPageTest, DeleteAsksFirstAndADismissalDeletesNothing)
{
    DossioTest::FakeModelSnapshot::write(medium(), DossioTest::FakeModelSnapshot::completeFiles());
    // The fixture made its store before these files were written, so it must look at the disk
    // again to see them.
    models->refreshInstalledModels();
    ModelsSettings page(*models, [] { return false; });
    page.show();
    // No tier was picked here: the page opens on Medium, the model whose files were just written.
    SelectedModelStorageView *row = page.storageView();
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->statusText().startsWith(QStringLiteral("Uses ")));
    EXPECT_EQ(row->actionTitle(), QStringLiteral("Delete Files"));

    row->actionButton()->click();
    QMessageBox *dialog = page.deleteConfirmation();
    ASSERT_NE(dialog, nullptr);
    // The model waiting for deletion is remembered while the question is open and forgotten after
    // either answer.
    EXPECT_EQ(page.modelPendingDeletion()->id, medium().id);
    EXPECT_EQ(dialog->text(), QStringLiteral("Delete Model Files?"));
    EXPECT_EQ(dialog->informativeText(),
              QStringLiteral("This removes %1 of local Medium model files. You can download "
                             "the model again later.")
                  .arg(models->sizeLabel(medium())));
    // Stands for dismissing the question: the files and the installed state must stay as they
    // were.
    dialog->reject();
    EXPECT_FALSE(page.modelPendingDeletion().has_value());
    EXPECT_TRUE(models->installedModelIDs().contains(medium().id));

    row->actionButton()->click();
    // The second click asks again, so the dialog is fetched anew and the rejected one is not
    // reused.
    dialog = page.deleteConfirmation();
    ASSERT_NE(dialog, nullptr);
    QAbstractButton *remove = nullptr;
    // The button is found by its text because the order of buttons in a message box depends on the
    // platform.
    for (QAbstractButton *button : dialog->buttons())
        if (button->text() == QStringLiteral("Delete Medium"))
            remove = button;
    ASSERT_NE(remove, nullptr);
    // The deletion is complete when the click returns, so the checks below need no wait.
    remove->click();
    EXPECT_FALSE(page.modelPendingDeletion().has_value());
    EXPECT_FALSE(models->installedModelIDs().contains(medium().id));
    // The row is fetched from the page again, as the deletion may have replaced the earlier one.
    EXPECT_TRUE(
        page.storageView()->statusText().startsWith(QStringLiteral("Not downloaded. Download size about ")));
    EXPECT_EQ(page.storageView()->actionTitle(), QStringLiteral("Download"));
}

} // namespace
