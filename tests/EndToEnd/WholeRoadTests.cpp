// The application's whole road as a new user takes it, in real windows with real input: a fresh
// launch, onboarding with the model download from a loopback model hub, the four sample invoices,
// a correction in the inspector, a changed filename template, "Rename 4 Files" and "Export CSV...".
// Once with the model answering through the fake inference server, once with no server to run.

#include "ShellTestSupport.h"
#include "WindowDriver.h"

#include "CapturedLogLines.h"
#include "FakeInferenceServer.h"
#include "FakeModelHub.h"
#include "FakeModelSnapshot.h"
#include "SampleInvoiceTruth.h"
#include "TestEnvironment.h"

#include "App/DossioApp.h"
#include "App/Onboarding/OnboardingFlag.h"
#include "App/Onboarding/OnboardingViews.h"
#include "App/Onboarding/OnboardingWindow.h"
#include "App/Shell/ShellWindows.h"

#include "Common/PrivateTemporaryFolder.h"
#include "Documents/DocumentStore.h"
#include "Documents/Naming/FilenameComposition.h"
#include "InlineTokenField.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/DocumentList/DocumentItemModel.h"
#include "MainWindow/DocumentList/DocumentTableView.h"
#include "MainWindow/DocumentList/EmptyStateView.h"
#include "MainWindow/DocumentList/FileListView.h"
#include "MainWindow/Inspector/DocumentInspectorView.h"
#include "MainWindow/Inspector/InspectorFieldEdit.h"
#include "MainWindow/MainWindowToolbar.h"
#include "MainWindow/RenameAllProgressButton.h"
#include "MainWindow/TemplateEditor/FilenameTemplateView.h"
#include "Models/LocalModelStore.h"
#include "TokenTextEdit.h"

#include <QDockWidget>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>
#include <QUuid>

namespace {

using DossioTest::FakeInferenceServer;
using DossioTest::FakeModelHub;
using DossioTest::processingDeadlineMs;
using DossioTest::SampleInvoiceTruth;
using DossioTest::ScreenshotSeries;
using DossioTest::uiDeadlineMs;
using Kind = PDFRenameItem::ProcessingState::Kind;

const SampleInvoiceTruth &truthNamed(const QString &resourceName)
{
    for (const SampleInvoiceTruth &truth : DossioTest::sampleInvoiceTruths())
        if (truth.resourceName == resourceName)
            return truth;
    ADD_FAILURE() << "no sample " << resourceName.toStdString();
    return DossioTest::sampleInvoiceTruths().first();
}

RenameFields fieldsOf(const SampleInvoiceTruth &truth)
{
    RenameFields fields;
    fields.date = truth.date;
    fields.merchant = truth.merchant;
    fields.currency = truth.currency;
    fields.amount = truth.amount;
    fields.vatPercent = truth.vatPercent;
    fields.vatAmount = truth.vatAmount;
    return fields;
}

// What a model that reads each sample right answers, chosen by a word of the sample's text (the
// text layer or the recognised text the request carries).
QList<std::pair<QString, QString>> rightAnswersByMarker()
{
    const std::pair<const char *, const char *> markers[] = {
        {"Bergblick", "Scanned Document 0003"},
        {"Harbour", "My Scan 006"},
        {"Stuttgart", "Untitled Scan 0012"},
        {"Cedar Street", "Document 0007"},
    };
    QList<std::pair<QString, QString>> answers;
    for (const auto &[marker, sample] : markers) {
        const SampleInvoiceTruth &truth = truthNamed(QString::fromUtf8(sample));
        const QJsonObject answer{{QStringLiteral("date"), truth.date},
                                 {QStringLiteral("merchant"), truth.merchant},
                                 {QStringLiteral("currency"), truth.currency},
                                 {QStringLiteral("amount"), truth.amount},
                                 {QStringLiteral("vat_percent"), truth.vatPercent},
                                 {QStringLiteral("vat_amount"), truth.vatAmount},
                                 {QStringLiteral("confidence"), QStringLiteral("0.9")}};
        answers.append({QString::fromUtf8(marker),
                        QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact))});
    }
    return answers;
}

QList<FilenameTemplatePart::Value> valuesOf(const QList<FilenameTemplatePart> &parts)
{
    QList<FilenameTemplatePart::Value> values;
    for (const FilenameTemplatePart &part : parts)
        values.append(part.value);
    return values;
}

QString describe(const QList<FilenameTemplatePart> &parts)
{
    QStringList pieces;
    for (const FilenameTemplatePart &part : parts)
        pieces.append(QString::fromUtf8(QJsonDocument(part.toJson()).toJson(QJsonDocument::Compact)));
    return pieces.join(QStringLiteral(", "));
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class WholeRoadTest : public DossioTest::ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        m_savedHubEndpoint = qgetenv("DOSSIO_HUB_ENDPOINT");
        // A complete snapshot as the loader wants it, with weights large enough to show progress.
        hub.repository = medium().repositoryID.toUtf8();
        const QMap<QString, QByteArray> files = DossioTest::FakeModelSnapshot::completeFiles();
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            hub.files[it.key()] = {it.value()};
        hub.files[QStringLiteral("model.safetensors")] = {QByteArray(2 * 1024 * 1024, 'w'), true};
        hub.useAsHubEndpoint();
    }

    void TearDown() override
    {
        // Ending the application ends its inference servers.
        app.reset();
        if (m_savedHubEndpoint.isNull())
            qunsetenv("DOSSIO_HUB_ENDPOINT");
        else
            qputenv("DOSSIO_HUB_ENDPOINT", m_savedHubEndpoint);
        ShellTest::TearDown();
    }

    OnboardingWindow *onboardingWindow() const
    {
        return qobject_cast<OnboardingWindow *>(app->windows().window(OnboardingWindow::identifier));
    }

    // Launches as main() does and takes onboarding to the main window: the recap, the download
    // (when `interruptOnce`, the transfer of the weights stalls halfway, the panel's progress is
    // checked, the hub then drops the connection and the user starts the download again, which
    // resumes), then "Continue".
    void launchAndOnboard(ScreenshotSeries &shots, bool interruptOnce)
    {
        if (interruptOnce) {
            hub.getScripts[QStringLiteral("model.safetensors")] = {
                {FakeModelHub::GetScript::Kind::stallAfter, 1024 * 1024}};
        }
        app = std::make_unique<DossioApp>(applicationAnalytics());
        app->launch();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return onboardingWindow() != nullptr && onboardingWindow()->isVisible(); }, uiDeadlineMs));
        OnboardingWindow *window = onboardingWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, uiDeadlineMs));
        EXPECT_FALSE(app->mainWindow().isVisible());
        shots.take(QStringLiteral("onboarding-recap"));

        QAbstractButton *next = DossioTest::waitForButton(window, QStringLiteral("Continue"));
        ASSERT_NE(next, nullptr);
        DossioTest::click(next);

        // The onboarding window keeps a model store of its own.
        LocalModelStore &models = window->container()->modelStore();
        ModelDownloadStepView *step = window->container()->downloadStep();
        OnboardingModelDownloadPanel *panel = window->container()->downloadPanel();
        QAbstractButton *download = DossioTest::waitForButton(window, QStringLiteral("Download AI"));
        ASSERT_NE(download, nullptr);
        EXPECT_EQ(step->stepTitle(), QStringLiteral("AI model"));
        shots.take(QStringLiteral("onboarding-download-offered"));
        DossioTest::click(download);

        if (interruptOnce) {
            QProgressBar *bar = nullptr;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const QList<QProgressBar *> bars = DossioTest::visibleWidgets<QProgressBar>(panel);
                    bar = bars.size() == 1 ? bars.first() : nullptr;
                    return panel->showsProgress() && bar != nullptr && bar->value() > bar->minimum();
                },
                uiDeadlineMs))
                << panel->statusText().toStdString();
            EXPECT_EQ(step->stepTitle(), QStringLiteral("Downloading AI"));
            EXPECT_TRUE(panel->statusText().startsWith(QStringLiteral("Downloading ")))
                << panel->statusText().toStdString();
            // The weights' first half (1 MiB of the 2.1 MB) is sent before the stall, and the panel
            // counts it while the connection stays silent.
            ASSERT_TRUE(QTest::qWaitFor([&] { return hub.stalledTransferCount() == 1; }, uiDeadlineMs));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return bar->value() - bar->minimum() >= (bar->maximum() - bar->minimum()) * 45 / 100; },
                uiDeadlineMs))
                << panel->statusText().toStdString();
            EXPECT_TRUE(panel->statusText().endsWith(QStringLiteral(" of 2.1 MB")))
                << panel->statusText().toStdString();
            EXPECT_LT(bar->value(), bar->maximum());
            shots.take(QStringLiteral("onboarding-download-progress"));

            hub.closeStalledTransfers();
            download = DossioTest::waitForButton(window, QStringLiteral("Download AI"));
            ASSERT_NE(download, nullptr) << "a failed download is offered again";
            const QString error = models.lastError().value_or(QString());
            EXPECT_FALSE(error.isEmpty());
            EXPECT_EQ(DossioTest::visibleWidgets<QLabel>(
                          window, [&](QLabel *label) { return label->text() == error; })
                          .size(),
                      1)
                << error.toStdString();
            shots.take(QStringLiteral("onboarding-download-interrupted"));
            DossioTest::click(download);
        }

        QAbstractButton *finish =
            DossioTest::waitForButton(window, QStringLiteral("Continue"), processingDeadlineMs);
        ASSERT_NE(finish, nullptr) << panel->statusText().toStdString() << " "
                                   << models.lastError().value_or(QString()).toStdString();
        EXPECT_EQ(step->stepTitle(), QStringLiteral("AI is ready"));
        EXPECT_TRUE(models.installedModelIDs().contains(medium().id));
        if (interruptOnce) {
            // The second try asked only for the bytes the first did not store.
            QStringList ranges;
            for (const DossioTest::HttpRequest &request : hub.storageRequests())
                if (request.method == "GET")
                    ranges.append(QString::fromLatin1(request.headers.value("range")));
            EXPECT_EQ(ranges, (QStringList{QString(), QStringLiteral("bytes=1048576-")}));
        }
        shots.take(QStringLiteral("onboarding-model-ready"));
        DossioTest::click(finish);

        ContentView *main = &app->mainWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return main->isVisible() && onboardingWindow() == nullptr; },
                                    uiDeadlineMs));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main, uiDeadlineMs));
        EXPECT_TRUE(app->onboardingFlag().isCompleted());
        EXPECT_TRUE(QTest::qWaitForWindowActive(main, uiDeadlineMs));
        shots.take(QStringLiteral("main-window-empty"));
    }

    // The sample thumbnails of the empty state, clicked; waits until every sample has ended.
    void openSamplesAndWait(ScreenshotSeries &shots)
    {
        ContentView &main = app->mainWindow();
        QAbstractButton *samples =
            DossioTest::visibleButton(&main, QStringLiteral("Open four sample invoices"));
        ASSERT_NE(samples, nullptr);
        DossioTest::click(samples);
        ASSERT_TRUE(QTest::qWaitFor([&] { return store().items().size() == 4; }, uiDeadlineMs));
        shots.take(QStringLiteral("samples-processing"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const PDFRenameItem &item : store().items())
                    if (!item.state.is(Kind::ready) && !item.state.is(Kind::failed))
                        return false;
                return !store().isProcessing();
            },
            processingDeadlineMs));
        shots.take(QStringLiteral("samples-ready"));
    }

    DocumentStore &store() const { return app->store(); }

    std::optional<PDFRenameItem> itemOf(const QString &resourceName) const
    {
        for (const PDFRenameItem &item : store().items())
            if (item.originalName == resourceName + QStringLiteral(".pdf"))
                return item;
        return std::nullopt;
    }

    qsizetype positionOf(const QUuid &id) const
    {
        for (qsizetype i = 0; i < store().items().size(); ++i)
            if (store().items()[i].id == id)
                return i;
        return -1;
    }

    DocumentTableView *table() const { return app->mainWindow().fileListView()->tableView(); }

    // The index of the item's cell in the column titled `title`, as the table shows it.
    QModelIndex tableCell(const QUuid &id, const QString &title) const
    {
        QAbstractItemModel *model = table()->model();
        int column = -1;
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal).toString() == title)
                column = c;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, column);
            if (column >= 0 && model->data(index, DocumentItemModel::ItemIDRole).toUuid() == id)
                return index;
        }
        return {};
    }

    // The name the item must get from the true fields under the template now in use, and the
    // table shows it.
    void expectNamed(const QString &resourceName, const RenameFields &fields)
    {
        SCOPED_TRACE(resourceName.toStdString());
        const std::optional<PDFRenameItem> item = itemOf(resourceName);
        ASSERT_TRUE(item.has_value());
        const QString expected =
            composeFilename(fields, store().templateParts(), static_cast<int>(positionOf(item->id)));
        EXPECT_EQ(item->editableBaseName, expected);
        const QModelIndex cell = tableCell(item->id, QStringLiteral("New Filename"));
        ASSERT_TRUE(cell.isValid());
        EXPECT_TRUE(cell.data().toString().startsWith(expected)) << cell.data().toString().toStdString();
    }

    // Checks the item's fields against the true ones and returns the fields its name must come
    // from, which are the true ones.
    RenameFields expectFieldsRead(const SampleInvoiceTruth &truth)
    {
        SCOPED_TRACE(truth.resourceName.toStdString());
        RenameFields expected = fieldsOf(truth);
        const std::optional<PDFRenameItem> item = itemOf(truth.resourceName);
        EXPECT_TRUE(item.has_value());
        if (!item)
            return expected;
        EXPECT_TRUE(item->state.is(Kind::ready)) << item->state.failureMessage().toStdString();
        EXPECT_TRUE(item->extractedFields.has_value());
        if (!item->extractedFields)
            return expected;
        const RenameFields &fields = *item->extractedFields;
        EXPECT_EQ(fields.date, truth.date);
        EXPECT_EQ(fields.currency, truth.currency);
        EXPECT_EQ(fields.vatPercent, truth.vatPercent);
        EXPECT_EQ(fields.vatAmount, truth.vatAmount);
        EXPECT_EQ(fields.merchant, truth.merchant);
        EXPECT_EQ(fields.amount, truth.amount);
        return expected;
    }

    // Selects the item's row with a click and types `value` over the field in the inspector
    // (opened from the toolbar when hidden), then leaves the field with Tab.
    void correctInInspector(const QString &resourceName, const RenameFieldKey &key, const QString &value)
    {
        ContentView &main = app->mainWindow();
        const std::optional<PDFRenameItem> item = itemOf(resourceName);
        ASSERT_TRUE(item.has_value());
        const QModelIndex cell = tableCell(item->id, QStringLiteral("Original Filename"));
        ASSERT_TRUE(cell.isValid());
        table()->scrollTo(cell);
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, table()->visualRect(cell).center());
        ASSERT_TRUE(main.isInspectorPresented() ||
                    DossioTest::clickToolbarAction(main.toolbar(), main.toolbar()->inspectorAction()));
        DocumentInspectorView *inspector = main.inspector();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return main.inspectorPanel()->isVisible() && inspector->shownItemID() == item->id; },
            uiDeadlineMs));
        InspectorFieldEdit *edit = inspector->fieldEdit(key);
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(edit->isVisible());
        inspector->ensureWidgetVisible(edit);
        // Clicked once it is laid out and on screen, as a user would see it.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return edit->visibleRegion().boundingRect().height() >= edit->sizeHint().height() / 2; },
            uiDeadlineMs));
        DossioTest::click(edit);
        ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, uiDeadlineMs));
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, value);
        QTest::keyClick(edit, Qt::Key_Tab);
    }

    // Clicks at the end of the template's token field and types there: Backspace `removals`
    // times, then the literal text.
    void editTemplateAtEnd(int removals, const QString &literal)
    {
        auto *editor =
            qobject_cast<FilenameTemplateView *>(app->mainWindow().fileListView()->templateEditor());
        ASSERT_NE(editor, nullptr);
        TokenTextEdit *text = editor->field()->textView();
        ASSERT_TRUE(text->isVisible());
        QWidget *surface = text->viewport();
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(surface->width() - 4, surface->height() / 2));
        ASSERT_TRUE(QTest::qWaitFor([&] { return text->hasFocus(); }, uiDeadlineMs));
        QTest::keyClick(text, Qt::Key_End);
        for (int i = 0; i < removals; ++i)
            QTest::keyClick(text, Qt::Key_Backspace);
        QTest::keyClicks(text, literal);
    }

    // Opens the template editor's insert menu with a click and clicks `title` in it. The menu
    // runs its own event loop while it shows, so the item is clicked from a timer inside it.
    void insertTokenFromMenu(const QString &title)
    {
        auto *editor =
            qobject_cast<FilenameTemplateView *>(app->mainWindow().fileListView()->templateEditor());
        ASSERT_NE(editor, nullptr);
        QMenu *menu = editor->insertMenu();
        bool chosen = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!menu->isVisible())
                return;
            poll.stop();
            for (QAction *action : menu->actions()) {
                if (action->text() == title) {
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                    chosen = true;
                }
            }
            if (!chosen)
                menu->close();
        });
        poll.start();
        QTest::mouseClick(editor->insertButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return chosen && !menu->isVisible(); }, uiDeadlineMs));
    }

    // "Rename 4 Files" in the toolbar; waits until every ready item is renamed.
    void renameAllFromToolbar(int expectedCount)
    {
        RenameAllProgressButton *button = app->mainWindow().toolbar()->renameAllButton();
        ASSERT_TRUE(button->isVisible());
        ASSERT_TRUE(button->isEnabled());
        EXPECT_EQ(button->text(), QStringLiteral("Rename %1 Files").arg(expectedCount));
        DossioTest::click(button);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                int renamed = 0;
                for (const PDFRenameItem &item : store().items())
                    renamed += item.state.is(Kind::renamed) ? 1 : 0;
                return renamed == expectedCount;
            },
            processingDeadlineMs));
    }

    // File > "Export CSV..." through the menu bar, the path typed into the save dialog; returns
    // the CSV's rows.
    QList<QStringList> exportCSVThroughMenu(ScreenshotSeries &shots)
    {
        const PrivateTemporaryFolderResult folder = privateTemporarySubfolder(
            QStringLiteral("end-to-end-export/") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        EXPECT_TRUE(folder.ok());
        const QString path = folder.path.value_or(QString()) + QStringLiteral("/Receipts 2024.csv");
        EXPECT_TRUE(DossioTest::chooseMenuItem(app->mainWindow().menuBar(), QStringLiteral("File"),
                                               QStringLiteral("Export CSV...")));
        QFileDialog *dialog = DossioTest::waitForFileDialog();
        if (dialog == nullptr) {
            ADD_FAILURE() << "no file dialog showed";
            return {};
        }
        shots.take(QStringLiteral("export-dialog"));
        EXPECT_TRUE(DossioTest::typePathAndAccept(dialog, path));
        const bool saved = QTest::qWaitFor(
            [&] { return QFileInfo::exists(path) && DossioTest::waitForFileDialog(0) == nullptr; },
            uiDeadlineMs);
        if (!saved)
            shots.take(QStringLiteral("export-not-saved"));
        EXPECT_TRUE(saved);
        return DossioTest::parseCSV(QString::fromUtf8(readAll(path)));
    }

    FakeModelHub hub;
    std::unique_ptr<DossioApp> app;

private:
    QByteArray m_savedHubEndpoint;
};

// With the model: every sample's name is the true fields under the template; the corrected vendor
// and the new template reach the names, the files on disk and the CSV.
TEST_F(WholeRoadTest, WithTheModelEverySampleIsNamedRenamedAndExported)
{
    FakeInferenceServer::Options options;
    options.answersByMarker = rightAnswersByMarker();
    FakeInferenceServer server(options);
    ScreenshotSeries shots(QStringLiteral("model"));
    ASSERT_NO_FATAL_FAILURE(launchAndOnboard(shots, true));
    ASSERT_NO_FATAL_FAILURE(openSamplesAndWait(shots));

    EXPECT_EQ(server.requests(QStringLiteral("/v1/chat/completions")).size(), 4);
    QHash<QString, RenameFields> expected;
    QHash<QString, QByteArray> contents;
    for (const SampleInvoiceTruth &truth : DossioTest::sampleInvoiceTruths()) {
        expected[truth.resourceName] = expectFieldsRead(truth);
        expectNamed(truth.resourceName, expected[truth.resourceName]);
        contents[truth.resourceName] =
            readAll(QStringLiteral(":/SampleInvoices/%1.pdf").arg(truth.resourceName));
        ASSERT_FALSE(contents[truth.resourceName].isEmpty());
    }

    // A correction in the inspector: the name follows at once, in the inspector and the table.
    const QString receipt = QStringLiteral("Document 0007");
    ASSERT_NO_FATAL_FAILURE(
        correctInInspector(receipt, RenameFieldKey::merchant(), QStringLiteral("Cedar Street Roasters")));
    expected[receipt].merchant = QStringLiteral("Cedar Street Roasters");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return itemOf(receipt)->extractedFields->merchant == expected[receipt].merchant; },
        uiDeadlineMs));
    expectNamed(receipt, expected[receipt]);
    EXPECT_TRUE(app->mainWindow().inspector()->generatedText().startsWith(itemOf(receipt)->editableBaseName))
        << app->mainWindow().inspector()->generatedText().toStdString();
    shots.take(QStringLiteral("inspector-corrected"));

    // The template: currency and amount removed with Backspace, a literal typed, the VAT token
    // inserted from the menu.
    ASSERT_NO_FATAL_FAILURE(editTemplateAtEnd(2, QStringLiteral("paid ")));
    ASSERT_NO_FATAL_FAILURE(insertTokenFromMenu(QStringLiteral("VAT%")));
    const QList<FilenameTemplatePart> newTemplate{
        FilenameTemplatePart::token(FilenameTemplateToken::date),
        FilenameTemplatePart::text(QStringLiteral(" - ")),
        FilenameTemplatePart::token(FilenameTemplateToken::vendor),
        FilenameTemplatePart::text(QStringLiteral(" - paid ")),
        FilenameTemplatePart::token(FilenameTemplateToken::vatPercent)};
    ASSERT_TRUE(QTest::qWaitFor([&] { return valuesOf(store().templateParts()) == valuesOf(newTemplate); },
                                uiDeadlineMs))
        << describe(store().templateParts()).toStdString();
    for (const SampleInvoiceTruth &truth : DossioTest::sampleInvoiceTruths())
        expectNamed(truth.resourceName, expected[truth.resourceName]);
    shots.take(QStringLiteral("template-changed"));

    // Rename: the new names exist with the same bytes, the old ones are gone.
    QHash<QString, QString> oldPaths;
    for (const PDFRenameItem &item : store().items())
        oldPaths[item.originalName] = item.fileURL;
    ASSERT_NO_FATAL_FAILURE(renameAllFromToolbar(4));
    shots.take(QStringLiteral("renamed"));
    for (const SampleInvoiceTruth &truth : DossioTest::sampleInvoiceTruths()) {
        SCOPED_TRACE(truth.resourceName.toStdString());
        const PDFRenameItem item = *itemOf(truth.resourceName);
        const QString oldPath = oldPaths[item.originalName];
        const QString newPath = QFileInfo(oldPath).dir().filePath(filenameWithExtension(
            composeFilename(expected[truth.resourceName], newTemplate, static_cast<int>(positionOf(item.id))),
            QStringLiteral("pdf")));
        EXPECT_EQ(item.fileURL, newPath);
        EXPECT_FALSE(QFileInfo::exists(oldPath));
        EXPECT_EQ(readAll(newPath), contents[truth.resourceName]);
    }
    // Nothing else appeared beside them.
    EXPECT_EQ(QDir(QFileInfo(oldPaths.cbegin().value()).path()).entryList(QDir::Files).size(), 4);

    // Export: the header and one row per file with the corrected fields.
    const QList<QStringList> rows = exportCSVThroughMenu(shots);
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0].mid(0, 13), (QStringList{"original_filename", "proposed_filename", "renamed_filename",
                                               "current_filename", "date", "vendor", "currency", "amount",
                                               "vat_percent", "vat_amount", "state", "confidence", "error"}));
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QStringList &row = rows[i];
        ASSERT_GE(row.size(), 13);
        SCOPED_TRACE(row[0].toStdString());
        const QString resourceName = QFileInfo(row[0]).completeBaseName();
        ASSERT_TRUE(expected.contains(resourceName));
        const RenameFields &fields = expected[resourceName];
        const PDFRenameItem item = *itemOf(resourceName);
        EXPECT_EQ(row[2], QFileInfo(item.fileURL).fileName());
        EXPECT_EQ(row[3], QFileInfo(item.fileURL).fileName());
        EXPECT_EQ(row[4], fields.date.value_or(QString()));
        EXPECT_EQ(row[5], fields.merchant);
        EXPECT_EQ(row[6], fields.currency.value_or(QString()));
        EXPECT_EQ(row[7], fields.amount.value_or(QString()));
        EXPECT_EQ(row[8], fields.vatPercent.value_or(QString()));
        EXPECT_EQ(row[9], fields.vatAmount.value_or(QString()));
        EXPECT_EQ(row[10], QStringLiteral("renamed"));
        EXPECT_EQ(row[12], QString());
    }
    shots.take(QStringLiteral("exported"));
}

// Without a server to run (the model is installed but its server command is not there): the
// heuristics alone name the text-layer samples right; the scans end ready or failed, never hang.
TEST_F(WholeRoadTest, WithoutTheModelServerTheHeuristicsNameTheTextSamples)
{
    const QByteArray savedCommand = qgetenv("DOSSIO_MLX_SERVER_COMMAND");
    qputenv(
        "DOSSIO_MLX_SERVER_COMMAND",
        QDir(DossioTest::testRootPath()).filePath(QStringLiteral("no-such-inference-server")).toLocal8Bit());
    const auto restore = qScopeGuard([&] {
        if (savedCommand.isNull())
            qunsetenv("DOSSIO_MLX_SERVER_COMMAND");
        else
            qputenv("DOSSIO_MLX_SERVER_COMMAND", savedCommand);
    });
    ScreenshotSeries shots(QStringLiteral("no-server"));
    DossioTest::CapturedLogLines log;
    ASSERT_NO_FATAL_FAILURE(launchAndOnboard(shots, false));
    ASSERT_NO_FATAL_FAILURE(openSamplesAndWait(shots));

    // The model was asked, and its server could not run.
    const QStringList lines = log.messages(QStringLiteral("ModelExtraction"));
    EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
        return line.startsWith(QStringLiteral("MLX Local extraction failed"));
    })) << lines.join(u'\n').toStdString();

    for (const SampleInvoiceTruth &truth : DossioTest::sampleInvoiceTruths()) {
        SCOPED_TRACE(truth.resourceName.toStdString());
        const PDFRenameItem item = *itemOf(truth.resourceName);
        if (!truth.hasTextLayer) {
            EXPECT_TRUE(item.state.is(Kind::ready) ||
                        (item.state.is(Kind::failed) && !item.state.failureMessage().isEmpty()));
            continue;
        }
        const RenameFields fields = expectFieldsRead(truth);
        expectNamed(truth.resourceName, fields);
    }
    shots.take(QStringLiteral("heuristics-only"));
}

} // namespace
