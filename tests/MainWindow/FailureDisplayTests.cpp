/*
 * Makes things fail around a real main window and checks where the user is told. A failure of one
 * document shows in its own places: the inspector, the status symbol of its list row and its
 * status cell in the table. Failures without such a place go through the store or the window to
 * one message box, which the tests reach through the error presenter. Box and processing results
 * come in later turns of the event loop, so the tests wait for them before reading, and let queued
 * work run before they claim that no box opened.
 */
#include "MainWindowFixture.h"

#include "MainWindow/Bridges/FileManagerRevealer.h"
#include "MainWindow/DocumentList/DocumentItemModel.h"
#include "MainWindow/DocumentList/DocumentListView.h"
#include "MainWindow/DocumentList/DocumentTableView.h"
#include "MainWindow/DocumentList/FileContextMenu.h"
#include "MainWindow/DocumentList/FileListView.h"
#include "MainWindow/DocumentList/FileRowDelegate.h"
#include "MainWindow/Inspector/DocumentInspectorView.h"
#include "MainWindow/MainWindowToolbar.h"
#include "MainWindow/RenameAllProgressButton.h"
#include "MainWindow/StoreErrorPresenter.h"

#include <QAbstractButton>
#include <QAction>
#include <QHelpEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QScopeGuard>
#include <QToolTip>
#include <QUrl>
#include <QWindow>

#include <array>

namespace DossioTest {
namespace {

// Handed to the service as the reason of a failure and then expected unchanged in the inspector
// and in both tooltips, so the views must pass the text on as it is.
const QString damaged = QStringLiteral("This document is damaged or not a PDF.");

// Adds to the main window fixture what these tests share: reading a tooltip as the pointer would
// get it, and finding and closing the open message box.
class FailureDisplayTest : public MainWindowTest
{
protected:
    // The tooltip a view shows when the pointer rests at `position` of its viewport.
    static QString toolTipAt(QAbstractItemView *view, const QPoint &position)
    {
        QToolTip::hideText();
        // An item view handles the tooltip events of its viewport, so the event goes there, with
        // the position in viewport coordinates and once more in global ones. sendEvent returns
        // after the view has handled it, so the text can be read right away. With no tooltip on
        // screen the result is a null string.
        QHelpEvent event(QEvent::ToolTip, position, view->viewport()->mapToGlobal(position));
        QCoreApplication::sendEvent(view->viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    // The box open at this moment, or null. Ask again after each wait instead of keeping the
    // pointer, because a closed box is replaced by another one or by none.
    QMessageBox *box() { return window().errorPresenter()->openBox(); }

    // Closes the box as a user would, with its OK button, and waits until the presenter reports
    // none. That wait needs a moment without a box, so a following failure must not open its box
    // within the click itself. A failed assertion leaves only this helper, not the test that
    // called it.
    void closeBox()
    {
        ASSERT_NE(box(), nullptr);
        box()->button(QMessageBox::Ok)->click();
        ASSERT_TRUE(waitFor([&] { return box() == nullptr; }));
    }
};

// Follows one document through a failed run and a good one. The file's content plays no part in
// the message: the service is told which answer to give, and the three views must agree on it.
TEST_F(FailureDisplayTest, AFailedDocumentTellsWhyInTheListTheTableAndTheInspector)
{
    window().setInspectorPresented(true);
    m_store->addFiles({makeFile(QStringLiteral("notes.pdf"), "plain text")});
    m_service->release(m_store->items().at(0).fileURL, RenameSuggestionResult::failed(damaged));
    ASSERT_TRUE(waitFor([&] { return !m_store->isProcessing(); }));

    DocumentInspectorView *inspector = window().inspector();
    EXPECT_EQ(inspector->failureText(), damaged);
    EXPECT_TRUE(inspector->skeletonWidths().isEmpty()) << "nothing is still being read";
    // A failed document has no fields to edit, so the inspector builds no editor for them.
    EXPECT_EQ(inspector->fieldEdit(RenameFieldKey::merchant()), nullptr);

    window().setViewMode(FileListViewMode::list);
    DocumentListView *list = window().fileListView()->listView();
    const QRect row = list->visualRect(list->model()->index(0, 0));
    // The delegate itself says where the symbol is, so this point follows changes of the row's
    // layout or font. The point of the next check, 30 to the right and 12 down from the row's
    // corner, has to stay outside that rectangle.
    EXPECT_EQ(toolTipAt(list, FileRowDelegate::statusSymbolRect(row, list->font()).center()), damaged);
    EXPECT_EQ(toolTipAt(list, row.topLeft() + QPoint(30, 12)), QStringLiteral("notes.pdf"))
        << "the rest of the row keeps its own tooltip";

    window().setViewMode(FileListViewMode::table);
    DocumentTableView *table = window().fileListView()->tableView();
    // The status column is found by its kind, so reordering the columns does not break the test.
    // If no column has that kind, the distance is the number of columns, one past the last, and
    // the check that the cell is valid is there to stop the test.
    const auto status =
        std::find_if(window().itemModel()->columns().cbegin(), window().itemModel()->columns().cend(),
                     [](const FileTableColumn &column) {
                         return column.value.kind() == PDFRenameItemTableComparator::Column::Kind::statusIcon;
                     });
    const int statusColumn =
        static_cast<int>(std::distance(window().itemModel()->columns().cbegin(), status));
    const QRect cell = table->visualRect(table->model()->index(0, statusColumn));
    ASSERT_TRUE(cell.isValid());
    EXPECT_EQ(toolTipAt(table, cell.center()), damaged);

    // A run that comes back right is no failure any more.
    m_service->setImmediate([](const QString &) { return suggestion(QStringLiteral("Shop")); });
    // The immediate answer is set before this call, so the second run needs no release by hand.
    // The id is read from the store here, and the row stays the same, which is why the cell's
    // rectangle can be used again below.
    m_store->reprocessItemWithModel(m_store->items().at(0).id, LocalModelIntelligence::medium);
    ASSERT_TRUE(waitFor([&] { return !m_store->isProcessing(); }));
    EXPECT_EQ(inspector->failureText(), QString());
    EXPECT_EQ(toolTipAt(table, cell.center()), QStringLiteral("Ready"));
}

// Runs a table of causes against one window. Each cause must open one box with its own title and a
// message that names what failed, and closing it must leave nothing behind for the next cause.
TEST_F(FailureDisplayTest, EachFailureThatBelongsToNoDocumentIsShownOnceByTheWindow)
{
    const QString settingsFile = m_settings.fileName();
    const QString promptsFile = *fieldPromptOverridesFileURL().path;
    const auto unwritable = [](const QString &path) {
        // A folder where the file should be: no save can replace it (tests may run as root).
        QFile::remove(path);
        return QDir().mkpath(path);
    };
    // Runs on an early return from a failed assertion too. Without it the folders would stay where
    // the settings and prompts files belong and could disturb later tests.
    const auto cleanUp = qScopeGuard([&] {
        QDir(settingsFile).removeRecursively();
        QDir(promptsFile).removeRecursively();
    });
    addProcessed({makeFile(QStringLiteral("a.pdf"))},
                 [](const QString &) { return suggestion(QStringLiteral("Shop")); });
    window();

    // One way to fail: cause is run, then the box must have exactly this title, while messagePart
    // need only occur somewhere in the message.
    struct Source
    {
        std::string name;
        std::function<void()> cause;
        QString title;
        QString messagePart;
    };
    // The order matters. Saving the template turns the settings file into a folder, and saving the
    // custom fields relies on finding it that way, since it prepares nothing itself.
    const QList<Source> sources = {
        {"writing the CSV file",
         [&] {
             // The parent folder is never created, so the file cannot be opened for writing. The
             // message is expected to quote the file's name.
             m_dialogs->nextSavePath = m_dir.filePath(QStringLiteral("missing folder/Dossio Export.csv"));
             m_store->exportCSV();
         },
         QStringLiteral("Couldn\u2019t Export CSV"), QStringLiteral("\u201cDossio Export.csv\u201d")},
        {"a dropped path that is not a regular file",
         [&] {
             // The name ends in .pdf, so it is the kind of the path, not its suffix, that has to
             // be noticed.
             QDir().mkpath(m_dir.filePath(QStringLiteral("folder.pdf")));
             QMimeData data;
             data.setUrls({QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("folder.pdf")))});
             window().handleDrop(&data);
         },
         QStringLiteral("Couldn\u2019t Add Files"), QStringLiteral("it is a folder")},
        {"copying the sample invoices",
         [&] { m_store->addSampleInvoices({QStringLiteral("No Such Invoice")}); },
         QStringLiteral("Couldn\u2019t Add the Sample Invoices"),
         QStringLiteral("Could not find the sample invoice.")},
        {"saving the template",
         [&] {
             // A failed assertion returns from the lambda only. The store is then not asked to
             // save, no box opens, and the wait in the loop fails the test.
             ASSERT_TRUE(unwritable(settingsFile));
             m_store->setTemplateParts({FilenameTemplatePart::token(FilenameTemplateToken::vendor)});
         },
         QStringLiteral("Couldn\u2019t Save the Filename Template"), settingsFile},
        {"saving the custom fields", [&] { m_store->addCustomTemplateToken(QStringLiteral("Project"), {}); },
         QStringLiteral("Couldn\u2019t Save the Custom Fields"), settingsFile},
        {"saving the field descriptions",
         [&] {
             ASSERT_TRUE(unwritable(promptsFile));
             m_store->updateBuiltInFieldPrompt(QStringLiteral("Only the shop"),
                                               FilenameTemplateToken::vendor);
         },
         QStringLiteral("Couldn\u2019t Save the Field Descriptions"), promptsFile},
    };
    m_service->releaseAll();
    for (const Source &source : sources) {
        SCOPED_TRACE(source.name);
        source.cause();
        ASSERT_TRUE(waitFor([&] { return box() != nullptr; }));
        EXPECT_EQ(box()->text(), source.title);
        EXPECT_TRUE(box()->informativeText().contains(source.messagePart))
            << box()->informativeText().toStdString();
        EXPECT_EQ(box()->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box()->parentWidget(), &window());
        closeBox();
        // One more turn of the event loop gives a second box for the same failure the chance to
        // open, so the check below can notice it.
        QCoreApplication::processEvents();
        EXPECT_EQ(box(), nullptr) << "shown once";
    }
}

// "Reveal in File Manager" through the real revealer, with no file manager on the bus (or no bus):
// when the folder cannot be opened either, the box says so; when it can, nothing is shown.
TEST_F(FailureDisplayTest, ARevealThatNothingShowsIsToldInTheBox)
{
    const QString file = makeFile(QStringLiteral("a.pdf"));
    m_store->addFiles({file});
    window().setViewMode(FileListViewMode::table);
    // Captured by reference and read at the time of each reveal, so the one handler installed
    // below fails in the first half of the test and succeeds in the second.
    bool folderOpens = false;
    QList<QUrl> foldersAsked;
    window().setRevealHandler([&](const QString &path, FileManagerRevealer::Failed failed) {
        FileManagerRevealer::reveal(path, std::move(failed),
                                    {QStringLiteral("org.dossio.tests.NoFileManager"),
                                     [&](const QUrl &folder) {
                                         // Stands in for opening the folder: it notes what was
                                         // asked for and answers as the test wishes, so no program
                                         // starts on the machine that runs the tests.
                                         foldersAsked.append(folder);
                                         return folderOpens;
                                     }});
    });
    // Goes the user's way: the context menu at the middle of the first row, then the action found
    // by its text. The menu belongs to the lambda and is deleted when it returns, so a reveal that
    // reports later must not depend on it.
    const auto revealFromTheMenu = [&] {
        DocumentTableView *table = window().fileListView()->tableView();
        std::unique_ptr<FileContextMenu> menu(
            table->makeContextMenu(table->visualRect(table->model()->index(0, 0)).center()));
        const QList<QAction *> actions = menu->actions();
        const auto reveal = std::find_if(actions.cbegin(), actions.cend(), [](const QAction *action) {
            return action->text() == QStringLiteral("Reveal in File Manager");
        });
        // Guards the dereference below, since cend points at no action. It leaves the lambda only,
        // so the caller's wait is what fails next.
        ASSERT_NE(reveal, actions.cend());
        (*reveal)->trigger();
    };

    revealFromTheMenu();
    ASSERT_TRUE(waitFor([&] { return box() != nullptr; }));
    EXPECT_EQ(box()->text(), QStringLiteral("Couldn\u2019t Reveal in File Manager"));
    const QString message = box()->informativeText();
    // Only the start and the end are compared. The reason between the parentheses depends on
    // whether the machine has a bus at all.
    EXPECT_TRUE(message.startsWith(QStringLiteral("No file manager showed \u201ca.pdf\u201d (")))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith(
        QStringLiteral("), and its folder \u201c%1\u201d could not be opened either.").arg(m_dir.path())))
        << message.toStdString();
    // Asked once, and for the folder that holds the file, not for the file.
    EXPECT_EQ(foldersAsked, QList<QUrl>{QUrl::fromLocalFile(m_dir.path())});
    closeBox();

    folderOpens = true;
    revealFromTheMenu();
    // Success opens no box to wait for, so the sign of completion is the second folder request,
    // counted together with the one from the first half. Queued work then runs, so that a box
    // opened by mistake would be there to see.
    ASSERT_TRUE(waitFor([&] { return foldersAsked.size() == 2; }));
    ASSERT_TRUE(waitForQueuedWork());
    EXPECT_EQ(box(), nullptr) << "an opened folder is no failure";
}

// Rename All leaves alone the files that changed since they were read and reads them again; their
// rows then show them being read, so the box says which were not renamed and why.
// Each file on a line of its own: files of one name in six folders are told apart by their folders.
TEST_F(FailureDisplayTest, RenameAllNamesTheFilesThatChangedSinceTheyWereReadInOneBox)
{
    QStringList paths = {makeFile(QStringLiteral("a.pdf")), makeFile(QStringLiteral("b.pdf"))};
    QStringList folders;
    for (int i = 1; i <= 6; ++i) {
        folders.append(m_dir.filePath(QString::number(i)));
        // The folder has to exist before makeFile writes into it. The list ends up as a.pdf, b.pdf
        // and six files named victim.jpg, eight in all.
        ASSERT_TRUE(QDir().mkpath(folders.last()));
        paths.append(makeFile(QStringLiteral("%1/victim.jpg").arg(i)));
    }
    addProcessed(paths, [](const QString &path) { return suggestion(QFileInfo(path).baseName()); });
    window();
    QStringList changed = paths;
    // Index 1 is b.pdf, the one file left as it was read. Seven of the eight change.
    changed.removeAt(1);
    for (const QString &path : changed) {
        // The file object ends with each pass, which closes it and writes the added bytes out
        // before the button is clicked. Appending makes the file longer, so more than its time
        // differs.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(" and more");
    }
    // Has to be in place before the click, because the click itself starts the second reading. The
    // new answer also makes that reading recognisable further down.
    m_service->setImmediate([](const QString &) { return suggestion(QStringLiteral("Again")); });
    RenameAllProgressButton *button = window().toolbar()->renameAllButton();
    ASSERT_TRUE(button->isEnabled());
    button->click();

    ASSERT_TRUE(waitFor([&] { return box() != nullptr; }));
    EXPECT_EQ(box()->text(), QStringLiteral("Couldn\u2019t Rename 7 Files"));
    const QString notRenamed = QStringLiteral(
        " couldn\u2019t be renamed because it changed since it was read. It is being read again.");
    // The lines are compared as a whole list, so their order counts as well. The name a.pdf occurs
    // once and stands alone, while victim.jpg gets its folder added.
    QStringList lines = {QStringLiteral("\u201ca.pdf\u201d") + notRenamed};
    for (const QString &folder : std::as_const(folders))
        lines.append(QStringLiteral("\u201cvictim.jpg\u201d in \u201c%1\u201d").arg(folder) + notRenamed);
    EXPECT_EQ(box()->informativeText().split(QLatin1Char('\n')), lines);
    EXPECT_TRUE(m_store->items().at(1).state.is(PDFRenameItem::ProcessingState::Kind::renamed));
    for (const QString &path : std::as_const(changed))
        EXPECT_TRUE(QFileInfo::exists(path)) << qPrintable(path);
    closeBox();

    ASSERT_TRUE(waitFor([&] { return !m_store->isProcessing(); }));
    EXPECT_EQ(m_store->items().at(0).extractedFields.value_or(RenameFields{}).merchant,
              QStringLiteral("Again"));
    ASSERT_TRUE(button->isEnabled());
    button->click();
    // Read straight after the click without waiting, so the renames must be finished when click
    // returns. Only the box comes later.
    for (int i = 0; i < m_store->items().size(); ++i)
        EXPECT_TRUE(m_store->items().at(i).state.is(PDFRenameItem::ProcessingState::Kind::renamed)) << i;
    ASSERT_TRUE(waitForQueuedWork());
    EXPECT_EQ(box(), nullptr) << "files renamed are no news";
    // Not renamed counts as failed: each rename's counts add up to the documents it tried.
    const auto events = m_analytics->eventsNamed(QStringLiteral("rename_all_completed"));
    ASSERT_EQ(events.size(), 2);
    const auto counts = [](const auto &event) {
        return std::array{event.properties.value(QStringLiteral("renamed_count")).toInt(),
                          event.properties.value(QStringLiteral("failed_count")).toInt(),
                          event.properties.value(QStringLiteral("total_count")).toInt()};
    };
    // The first click renames b.pdf and leaves the seven changed files, of eight documents. The
    // second renames those seven and none fails, and the total is eight again although b.pdf was
    // renamed before.
    EXPECT_EQ(counts(events[0]), (std::array{1, 7, 8}));
    EXPECT_EQ(counts(events[1]), (std::array{7, 0, 8}));
    m_service->setImmediate({});
}

// Four failures come one after another: adding, samples, adding, adding. The three about adding
// share a box although another kind came between them, and the repeated one.pdf leaves two lines.
// The sample invoices have a title of their own and wait for the next box.
TEST_F(FailureDisplayTest, FailuresWhileABoxIsOpenJoinItOrWaitTheirTurn)
{
    window();
    for (const QString &name :
         {QStringLiteral("one.pdf"), QStringLiteral("two.pdf"), QStringLiteral("one.pdf")})
        QDir().mkpath(m_dir.filePath(name));
    m_store->addFiles({m_dir.filePath(QStringLiteral("one.pdf"))});
    m_store->addSampleInvoices({QStringLiteral("No Such Invoice")});
    m_store->addFiles({m_dir.filePath(QStringLiteral("two.pdf"))});
    m_store->addFiles({m_dir.filePath(QStringLiteral("one.pdf"))});

    ASSERT_TRUE(waitFor([&] { return box() != nullptr; }));
    EXPECT_EQ(box()->text(), QStringLiteral("Couldn\u2019t Add Files"));
    const QStringList lines = box()->informativeText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << "the same reason twice shows once";
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("\u201cone.pdf\u201d")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("\u201ctwo.pdf\u201d")));
    closeBox();

    ASSERT_TRUE(waitFor([&] { return box() != nullptr; }));
    EXPECT_EQ(box()->text(), QStringLiteral("Couldn\u2019t Add the Sample Invoices"));
    closeBox();
    QCoreApplication::processEvents();
    EXPECT_EQ(box(), nullptr);
}

// Checks the limit on what a box shows at once: with 30 reasons the message has seven of them and
// a line that counts the other 30 - 7 = 23, while the details hold all 30 in order.
TEST_F(FailureDisplayTest, ABoxOfManyReasonsShowsTheFirstAndListsThemAllInItsDetails)
{
    window();
    QStringList paths;
    QStringList reasons;
    for (int i = 0; i < 30; ++i) {
        paths.append(makeFile(QStringLiteral("notes %1.txt").arg(i)));
        reasons.append(
            QStringLiteral("\u201cnotes %1.txt\u201d couldn\u2019t be added because it is not a PDF or "
                           "image.")
                .arg(i));
    }
    // Half in one call, the rest while the box is open.
    m_store->addFiles(paths.first(15));
    ASSERT_TRUE(waitFor([&] { return box() != nullptr; }));
    // Each file comes in a call of its own, and the box is read afterwards without a wait. An open
    // box must therefore take in a new reason before addFiles returns.
    for (const QString &path : paths.sliced(15))
        m_store->addFiles({path});

    QStringList shown = reasons.first(7);
    shown.append(QStringLiteral("\u2026and 23 more, all listed under Show Details."));
    EXPECT_EQ(box()->informativeText().split(QLatin1Char('\n')), shown);
    EXPECT_EQ(box()->detailedText().split(QLatin1Char('\n')), reasons);
    EXPECT_LT(box()->sizeHint().height(), 600) << "the box stays smaller than the screen";
}

TEST_F(FailureDisplayTest, ABoxWaitsUntilTheWindowIsOnScreen)
{
    window().showMinimized();
    // Minimizing takes effect when the window system reports it, so the failure is caused only
    // after the window is no longer exposed.
    ASSERT_TRUE(waitFor([&] { return !window().windowHandle()->isExposed(); }));
    m_store->addFiles({makeFile(QStringLiteral("a.txt"))});
    ASSERT_TRUE(waitForQueuedWork());
    EXPECT_EQ(box(), nullptr) << "no box is placed against a window that is not on screen";

    // Nothing fails a second time here. The reason from before must have been kept while the
    // window was away.
    window().showNormal();
    ASSERT_TRUE(waitFor([&] { return box() != nullptr; }));
    EXPECT_EQ(box()->informativeText(),
              QStringLiteral("\u201ca.txt\u201d couldn\u2019t be added because it is not a PDF or image."));
}

// The counterpart to the box of 30 reasons: two fit into the message, so there is nothing to
// repeat in the details.
TEST_F(FailureDisplayTest, ABoxOfAFewReasonsHasNoDetails)
{
    window();
    m_store->addFiles({makeFile(QStringLiteral("a.txt")), makeFile(QStringLiteral("b.txt"))});
    ASSERT_TRUE(waitFor([&] { return box() != nullptr; }));
    EXPECT_EQ(box()->informativeText().split(QLatin1Char('\n')).size(), 2);
    EXPECT_TRUE(box()->detailedText().isEmpty());
}

} // namespace
} // namespace DossioTest
