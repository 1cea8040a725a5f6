#include "EventLoopWait.h"
#include "PathTable.h"
#include "QtGTestPrinters.h"
#include "ShellTestSupport.h"
#include "StoreFixture.h"

#include "App/CommandLine.h"
#include "App/DossioApp.h"
#include "App/SingleInstance.h"

#include "Documents/DocumentStore.h"
#include "Extraction/DocumentReading.h"
#include "Extraction/PreviewImageSource.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/StoreErrorPresenter.h"

#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>

#include <future>

namespace {

using DossioTest::PathCase;
using DossioTest::waitUntil;

// The list and the window's one box after a way in was given every path of the table: the
// admitted paths are listed in table order, and the box names each left-out path with its reason,
// in table order.
void expectTheTableIsHonoured(const QList<PathCase> &table, const DocumentStore &store, ContentView &window)
{
    const QStringList admitted = DossioTest::admittedPaths(table);
    const QStringList leftOut = DossioTest::leftOutMessages(table);
    const auto boxLines = [&] {
        const QMessageBox *box = window.errorPresenter()->openBox();
        return box ? box->informativeText().split(QLatin1Char('\n')) : QStringList();
    };
    EXPECT_TRUE(waitUntil([&] { return store.items().size() == admitted.size() && boxLines() == leftOut; }));
    QStringList listed;
    for (const PDFRenameItem &item : store.items())
        listed.append(item.fileURL);
    EXPECT_EQ(listed, admitted);
    const QMessageBox *box = window.errorPresenter()->openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Couldn\u2019t Add Files"));
    EXPECT_EQ(boxLines(), leftOut);
    EXPECT_TRUE(box->isVisible());
}

// The arguments a start gets for the table's paths, named relative to `folder` (its working
// directory), as main() reads them: each decoded from the local 8-bit encoding.
QStringList argumentsFor(const QList<PathCase> &table, const QString &folder)
{
    const QByteArray prefix = QFile::encodeName(QDir::cleanPath(folder)) + '/';
    QStringList arguments{QStringLiteral("dossio")};
    for (const PathCase &entry : table) {
        EXPECT_TRUE(entry.bytes.startsWith(prefix));
        arguments.append(QString::fromLocal8Bit(entry.bytes.mid(prefix.size())));
    }
    return arguments;
}

// The ways in that reach the store through the main window, over a store whose open dialog the
// test answers.
class WindowWaysInTest : public DossioTest::StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        m_table = DossioTest::makePathTable(m_dir.path());
        m_window = std::make_unique<ContentView>(
            m_store.get(), m_settings,
            std::make_shared<PreviewImageSource>(std::make_shared<InProcessDocumentReader>(nullptr)));
        m_window->show();
    }
    void TearDown() override
    {
        m_window.reset();
        StoreFixture::TearDown();
    }

    DossioTest::FolderEmptiedByBytes m_emptied{m_dir.path()};
    QList<PathCase> m_table;
    std::unique_ptr<ContentView> m_window;
};

TEST_F(WindowWaysInTest, TheStoreAddsAndNamesAsTheTableSays)
{
    m_store->addFiles(DossioTest::tablePaths(m_table));
    expectTheTableIsHonoured(m_table, *m_store, *m_window);
}

TEST_F(WindowWaysInTest, ADropAddsAndNamesAsTheTableSays)
{
    // As a file manager drags them: the bytes of each path percent-encoded in a URI list.
    QByteArray uriList;
    for (const PathCase &entry : std::as_const(m_table))
        uriList += entry.fileURL() + "\r\n";
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), uriList);
    ASSERT_EQ(data.urls().size(), m_table.size());

    EXPECT_TRUE(m_window->handleDrop(&data));
    expectTheTableIsHonoured(m_table, *m_store, *m_window);
}

TEST_F(WindowWaysInTest, TheOpenDialogAddsAndNamesAsTheTableSays)
{
    // The dialog lists names as Qt decodes them; its "All files" filter lets any name through.
    m_dialogs->nextOpenPaths = DossioTest::tablePaths(m_table);
    m_store->presentOpenPanel();
    expectTheTableIsHonoured(m_table, *m_store, *m_window);
}

// The ways in of the command line, through the application as main() wires it.
class StartWaysInTest : public DossioTest::ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ASSERT_TRUE(m_folder.isValid());
        m_table = DossioTest::makePathTable(m_folder.path());
        QSettings().setValue(Settings::hasCompletedOnboarding.name, true);
        app = std::make_unique<DossioApp>(applicationAnalytics());
        app->launch();
    }
    void TearDown() override
    {
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ShellTest::TearDown();
    }

    QTemporaryDir m_folder;
    DossioTest::FolderEmptiedByBytes m_emptied{m_folder.path()};
    QList<PathCase> m_table;
    std::unique_ptr<DossioApp> app;
};

TEST_F(StartWaysInTest, TheCommandLineWarnsAndTheWindowAddsAndNamesAsTheTableSays)
{
    const CommandLineRequest request =
        parseCommandLine(argumentsFor(m_table, m_folder.path()), m_folder.path());
    ASSERT_EQ(request.action, CommandLineRequest::Action::run);
    EXPECT_EQ(request.files, DossioTest::tablePaths(m_table)) << "every path is passed on";
    EXPECT_EQ(request.warnings, DossioTest::leftOutMessages(m_table)) << "the terminal names the same";

    app->openFiles(request.files);
    expectTheTableIsHonoured(m_table, app->store(), app->mainWindow());
}

TEST_F(StartWaysInTest, ASecondStartHandsEveryPathOverAndTheWindowNamesAsTheTableSays)
{
    QTemporaryDir instanceFolder(QDir::tempPath() + QStringLiteral("/instance-XXXXXX"));
    ASSERT_TRUE(instanceFolder.isValid());
    // Limits far longer than a hand-over takes: only a fault ends this one.
    const int handOverLimitMs = int(DossioTest::scaled(std::chrono::minutes(1)).count());
    SingleInstance first(instanceFolder.path());
    first.setRequestTimeout(handOverLimitMs);
    ASSERT_EQ(first.start({}, handOverLimitMs), SingleInstance::Role::first);
    QObject::connect(&first, &SingleInstance::filesReceived, app.get(), &DossioApp::openFiles);

    const CommandLineRequest request =
        parseCommandLine(argumentsFor(m_table, m_folder.path()), m_folder.path());
    EXPECT_EQ(request.warnings, DossioTest::leftOutMessages(m_table));
    std::future<SingleInstance::Role> later = std::async(
        std::launch::async,
        [&] {
            SingleInstance second(instanceFolder.path());
            return second.start(request.files, handOverLimitMs);
        });
    ASSERT_TRUE(
        waitUntil([&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(later.get(), SingleInstance::Role::handedOver);
    expectTheTableIsHonoured(m_table, app->store(), app->mainWindow());
}

} // namespace
