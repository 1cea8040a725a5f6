#include "StrainRun.h"

#include "App/DossioApp.h"
#include "Common/Settings.h"
#include "TestTime.h"

#include "Documents/DocumentStore.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainWindowToolbar.h"
#include "MainWindow/RenameAllProgressButton.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSettings>
#include <QTest>
#include <QWindow>

#include <unistd.h>

#include <utility>

namespace DossioTest {

namespace {

QByteArray sampleContent(const QString &resourceName)
{
    QFile file(QStringLiteral(":/SampleInvoices/%1.pdf").arg(resourceName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush();
}

// The platform's drag and drop of files cannot be produced with QTest: this sends the events the
// platform plugin delivers to the window during a drag from the file manager (enter, move, drop,
// carrying file URLs), and Qt routes them to the widget under the cursor that accepts drops.
bool dropFilesOnto(QWidget &window, const QList<QUrl> &urls, ScreenShots &shots, EventLoopProbe &probe)
{
    QMimeData mimeData;
    mimeData.setUrls(urls);
    QWindow *target = window.windowHandle();
    const QPoint where(window.width() / 2, window.height() / 2);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

    QDragEnterEvent enter(where, actions, &mimeData, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(where + QPoint(5, 5), actions, &mimeData, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    if (!move.isAccepted())
        return false;
    // The drop highlight is painted before its picture is taken.
    QCoreApplication::processEvents();
    shots.take(QStringLiteral("files-dragged-over"));
    probe.skipPause();

    QDropEvent drop(QPointF(where + QPoint(5, 5)), actions, &mimeData, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

} // namespace

StrainRun::StrainRun(QString root)
    : m_root(std::move(root))
    , m_dropFolder(m_root + QStringLiteral("/Drop"))
    , m_planned(plannedFiles(::geteuid() == 0))
{}

QList<StrainRun::PlannedFile> StrainRun::plannedFiles(bool runsAsRoot)
{
    const QByteArray textInvoice = sampleContent(QStringLiteral("Document 0007"));
    const QByteArray textInvoiceEUR = sampleContent(QStringLiteral("Untitled Scan 0012"));
    const QByteArray scan = sampleContent(QStringLiteral("Scanned Document 0003"));
    const QByteArray scanGBP = sampleContent(QStringLiteral("My Scan 006"));

    QList<PlannedFile> files;
    const auto copy = [&](const QString &name, const QByteArray &content) {
        files.append({name, content, Outcome::renamed});
    };
    const auto damaged = [&](const QString &name, const QByteArray &content) {
        files.append({name, content, Outcome::failsAndStaysPut});
    };

    // Names that differ only in case, and in Unicode normalisation.
    copy(QStringLiteral("Invoice March.pdf"), textInvoice);
    copy(QStringLiteral("invoice march.pdf"), textInvoice);
    copy(QStringLiteral("INVOICE MARCH.pdf"), textInvoiceEUR);
    copy(QStringLiteral("Invoice March.PDF"), textInvoiceEUR);
    copy(QStringLiteral("caf\u00e9.pdf"), textInvoice);
    copy(QStringLiteral("cafe\u0301.pdf"), textInvoice);
    // Spaces, punctuation that means something in a URL or a shell, and other scripts.
    copy(QStringLiteral("  two leading spaces.pdf"), textInvoice);
    copy(QStringLiteral("trailing space .pdf"), textInvoiceEUR);
    copy(QStringLiteral("100% paid #7 ?.pdf"), textInvoice);
    copy(QStringLiteral("semi;colon, comma 'quote' \"double\".pdf"), textInvoiceEUR);
    copy(QStringLiteral("$(echo no) & `backticks`.pdf"), textInvoice);
    copy(QStringLiteral("many.dots.in.the.name.pdf"), textInvoiceEUR);
    copy(QStringLiteral("Rechnung Müller & Söhne.pdf"), textInvoiceEUR);
    copy(QStringLiteral("Straße Größe.pdf"), textInvoiceEUR);
    copy(QStringLiteral("領収書 2024年.pdf"), textInvoice);
    copy(QStringLiteral("Счёт-фактура №5.pdf"), textInvoice);
    copy(QStringLiteral("\U0001F9FE receipt.pdf"), textInvoice);
    copy(QStringLiteral("Document 0007.pdf"), textInvoice);
    copy(QStringLiteral("Untitled Scan 0012.pdf"), textInvoiceEUR);
    // A few scans, which need text recognition.
    copy(QStringLiteral("Scanned Document 0003.pdf"), scan);
    copy(QStringLiteral("scan from the printer.pdf"), scan);
    copy(QStringLiteral("My Scan 006.pdf"), scanGBP);

    // Near the limit: the name alone is 250 bytes.
    copy(nameOfUTF8Length(250), textInvoice);

    // Damaged PDFs, each a different way of not being one.
    damaged(QStringLiteral("damaged truncated.pdf"), textInvoice.left(400));
    QByteArray garbage = QByteArrayLiteral("%PDF-1.7\n");
    QRandomGenerator random(15);
    for (int i = 0; i < 4096; ++i)
        garbage.append(static_cast<char>(random.bounded(256)));
    damaged(QStringLiteral("damaged garbage after the header.pdf"), garbage);
    // (A whole photo saved under a PDF's name is read as the photo it is.)
    const QByteArray photo = smallJPEG();
    damaged(QStringLiteral("damaged photo cut short saved as.pdf"), photo.left(photo.size() / 2));
    damaged(QStringLiteral("damaged empty xref.pdf"),
            QByteArrayLiteral("%PDF-1.4\nxref\n0 0\ntrailer\n<< /Size 0 >>\nstartxref\n9\n%%EOF\n"));
    damaged(QStringLiteral("damaged plain text.pdf"), QByteArrayLiteral("Just a note, not a document.\n"));
    damaged(QStringLiteral("empty.pdf"), {});
    damaged(QStringLiteral("Empty Scan.pdf"), {});

    files.append({QStringLiteral("no permission.pdf"), textInvoice,
                  runsAsRoot ? Outcome::renamed : Outcome::failsAndStaysPut, true});

    // The bulk: copies of the two text-layer samples.
    for (int i = static_cast<int>(files.size()), n = 1; i < 200; ++i, ++n)
        copy(QStringLiteral("Receipt %1.pdf").arg(n, 3, 10, QLatin1Char('0')),
             n % 2 ? textInvoice : textInvoiceEUR);
    return files;
}

QString StrainRun::nameOfUTF8Length(int bytes)
{
    QString name = QStringLiteral("Rechnung für Überweisung ");
    const QString extension = QStringLiteral(".pdf");
    while ((name + extension).toUtf8().size() + 2 <= bytes)
        name += QStringLiteral("é");
    while ((name + extension).toUtf8().size() < bytes)
        name += QLatin1Char('x');
    return name + extension;
}

QStringList StrainRun::prepare()
{
    QStringList failures;
    const auto check = [&failures](bool done, const QString &what) {
        if (!done)
            failures.append(what);
        return done;
    };
    if (!check(QDir().mkpath(m_dropFolder) && QDir().mkpath(m_root + QStringLiteral("/Sibling")),
               QStringLiteral("cannot make the folders under ") + m_root))
        return failures;
    const QByteArray &aCopy = m_planned.first().content;
    for (const QString &path : {m_root + QStringLiteral("/Sibling/Document 0007.pdf"),
                                m_root + QStringLiteral("/beside the drop folder.pdf")})
        check(writeFile(path, aCopy), QStringLiteral("cannot write ") + path);

    m_urls.clear();
    m_contentCounts.clear();
    for (const PlannedFile &file : std::as_const(m_planned)) {
        const QString path = m_dropFolder + QLatin1Char('/') + file.name;
        if (!check(writeFile(path, file.content), QStringLiteral("cannot write ") + path))
            continue;
        if (file.withoutReadPermission)
            check(QFile::setPermissions(path, {}), QStringLiteral("cannot take the permissions of ") + path);
        m_urls.append(QUrl::fromLocalFile(path));
        ++m_contentCounts[QString::fromLatin1(contentDigest(file.content))];
    }
    m_outsideBefore = folderSnapshot(m_root, m_dropFolder);
    return failures;
}

std::unique_ptr<DossioApp>
StrainRun::launchReturningUsersApp(std::shared_ptr<AnalyticsClient> analyticsClient)
{
    QSettings().setValue(Settings::hasCompletedOnboarding.name, true);
    auto app = std::make_unique<DossioApp>(std::move(analyticsClient));
    app->launch();
    return app;
}

StrainRun::Report StrainRun::run(DossioApp &app, ScreenShots &shots) const
{
    Report report;
    const auto step = [&report](bool cameAbout, const QString &what) {
        if (!cameAbout)
            report.failures.append(what);
        return cameAbout;
    };
    ContentView &window = app.mainWindow();
    if (!step(QTest::qWaitFor([&] { return window.isVisible(); }, resultWaitMs()) &&
                  QTest::qWaitForWindowExposed(&window, resultWaitMs()),
              QStringLiteral("the main window did not show")))
        return report;
    DocumentStore &store = app.store();
    shots.take(QStringLiteral("empty-window"));

    // The batch starts once the freshly shown window has settled: the probe has seen ten ticks in
    // a row come on time. On a machine too busy for that it starts all the same, and the report
    // says so: the gaps it measures then are the machine's as much as the window's.
    EventLoopProbe probe;
    probe.start();
    report.settledBeforeDrop =
        QTest::qWaitFor([&] { return probe.onTimeTicksInARow() >= 10; }, resultWaitMs());
    probe.start();
    QElapsedTimer sinceDrop;
    sinceDrop.start();
    if (!step(dropFilesOnto(window, m_urls, shots, probe),
              QStringLiteral("the window did not take the drop")))
        return report;

    // Processing: a few pictures on the way, until every file is listed and none is waiting.
    const auto settledCount = [&] {
        return std::count_if(store.items().cbegin(), store.items().cend(), [](const PDFRenameItem &item) {
            return !item.state.is(PDFRenameItem::ProcessingState::Kind::queued) &&
                   !item.state.is(PDFRenameItem::ProcessingState::Kind::processing);
        });
    };
    QList<qsizetype> pictureAt = {20, 100};
    const bool processed = QTest::qWaitFor(
        [&] {
            if (!pictureAt.isEmpty() && settledCount() >= pictureAt.first()) {
                pictureAt.removeFirst();
                shots.take(QStringLiteral("processing"));
                probe.skipPause();
            }
            return store.items().size() == m_planned.size() && !store.isProcessing() &&
                   settledCount() == m_planned.size();
        },
        int(batchWait().count()));
    report.processedAfterMilliseconds = sinceDrop.elapsed();
    if (!step(processed, QStringLiteral("not every file was read: %1 listed, %2 done")
                             .arg(store.items().size())
                             .arg(settledCount())))
        return report;
    // The loop comes round twice, through the repaints of the last results, before the picture.
    const auto loopCameRoundTwice = [&probe] {
        const qint64 ticks = probe.ticks();
        return QTest::qWaitFor([&] { return probe.ticks() >= ticks + 2; }, resultWaitMs());
    };
    step(loopCameRoundTwice(), QStringLiteral("the event loop did not come round after reading"));
    shots.take(QStringLiteral("processed"));
    probe.skipPause();

    // "Rename All", as the toolbar titles it, counts the files it will rename.
    const qsizetype renamable =
        std::count_if(m_planned.cbegin(), m_planned.cend(),
                      [](const PlannedFile &file) { return file.outcome == Outcome::renamed; });
    RenameAllProgressButton *renameAll = window.toolbar()->renameAllButton();
    if (!step(QTest::qWaitFor(
                  [&] {
                      return renameAll->isVisible() && renameAll->isEnabled() &&
                             renameAll->text() == QStringLiteral("Rename %1 Files").arg(renamable);
                  },
                  resultWaitMs()),
              QStringLiteral("the toolbar offers \"%1\" instead of renaming %2 files")
                  .arg(renameAll->text())
                  .arg(renamable)))
        return report;
    QTest::mouseClick(renameAll, Qt::LeftButton);
    step(QTest::qWaitFor(
             [&] {
                 return std::none_of(store.items().cbegin(), store.items().cend(),
                                     [](const PDFRenameItem &item) {
                                         return item.state.is(PDFRenameItem::ProcessingState::Kind::ready);
                                     });
             },
             int(batchWait().count())),
         QStringLiteral("some files are still ready to rename"));
    report.renamedAfterMilliseconds = sinceDrop.elapsed();
    // The probe keeps measuring through the repaints the renaming caused.
    step(loopCameRoundTwice(), QStringLiteral("the event loop did not come round after renaming"));
    probe.stop();
    report.largestGapMilliseconds = probe.largestGapMilliseconds();
    shots.take(QStringLiteral("renamed"));
    report.completed = true;
    return report;
}

} // namespace DossioTest
