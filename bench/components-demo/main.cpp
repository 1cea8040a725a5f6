/*
 * Shows one scene of the user interface, chosen by the first argument, using generated documents
 * and canned rename suggestions. Startup clears the demo's settings, writes a two-page PDF and a
 * JPEG into a private temporary folder, and builds the store and the preview source that the
 * scenes share. The chosen branch then builds its window and runs the event loop. Steps that
 * depend on a visible window or a finished load are started by timers or signals. The exit code is
 * 1 without a temporary folder and 2 for an unknown scene.
 */
#include "Extraction/PreviewImageSource.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/CurrentDocument.h"
#include "MainWindow/DocumentList/DocumentItemModel.h"
#include "MainWindow/DocumentList/DocumentListView.h"
#include "MainWindow/DocumentList/DocumentTableView.h"
#include "MainWindow/DocumentList/FileListView.h"
#include "MainWindow/DocumentList/FileRowDelegate.h"
#include "MainWindow/Feedback/FilenameFeedbackPopover.h"
#include "MainWindow/Feedback/FilenameFeedbackToolbarView.h"
#include "MainWindow/Previews/PDFPreviewView.h"
#include "MainWindow/Previews/PreviewZoomCommands.h"
#include "MainWindow/Previews/PreviewZoomToolbarView.h"
#include "MainWindow/Previews/QuickLookPreviewPresenter.h"
#include "MainWindow/Previews/WidthFittingImageScrollView.h"
#include "MainWindow/Previews/WidthFittingPDFView.h"
#include "MainWindow/TemplateEditor/FilenameTemplateView.h"

#include "Common/PrivateTemporaryFolder.h"
#include "Common/Settings.h"
#include "Documents/DocumentStore.h"
#include "Extraction/DocumentReaderPool.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTextStream>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Answers at once with fixed fields, so the documents become ready without a model; a document
// named "... notes.pdf" (a text file under a PDF's name) fails as the reader fails it.
class FixedSuggestions final : public RenameSuggestionProviding
{
public:
    // With the default of 0 the answer comes without a wait.
    explicit FixedSuggestions(int delayMs = 0)
        : m_delayMs(delayMs)
    {}

    RenameSuggestionResult suggestName(const RenameSuggestionRequest &request) const override
    {
        // Tested before the delay, so a failure comes at once even from a slow provider. The
        // leading space counts: "Meeting notes.pdf" matches, a file called just "notes.pdf" does
        // not.
        if (request.filePath.endsWith(QLatin1String(" notes.pdf")))
            return RenameSuggestionResult::failed(QStringLiteral("This document is damaged or not a PDF."));
        // Blocks the calling thread for the whole delay, which keeps the document in processing
        // for that long.
        if (m_delayMs > 0)
            QThread::msleep(static_cast<unsigned long>(m_delayMs));
        // The values agree with the page drawInvoice() paints: its heading, the date 15.03.2024
        // and the total of CHF 48.20. Change them together.
        RenameSuggestion suggestion;
        suggestion.fields.merchant = QStringLiteral("Bäckerei Huber");
        suggestion.fields.date = QStringLiteral("2024-03-15");
        suggestion.fields.currency = QStringLiteral("CHF");
        suggestion.fields.amount = QStringLiteral("48.20");
        suggestion.confidence = 0.9;
        return suggestion;
    }

private:
    int m_delayMs;
};

// Draws at fixed positions laid out for a page 595 units wide; `page` only sets the area painted
// white. Callers fit the drawing to their device through resolution or scale. The text "of 2" is
// fixed as well, whatever number of pages the caller makes.
void drawInvoice(QPainter &painter, const QRectF &page, int pageNumber)
{
    painter.fillRect(page, Qt::white);
    QFont title(QStringLiteral("DejaVu Sans"), 20, QFont::Bold);
    QFont body(QStringLiteral("DejaVu Sans"), 10);
    painter.setPen(QColor(0x1f, 0x3a, 0x5f));
    painter.setFont(title);
    painter.drawText(QPointF(50, 80), QStringLiteral("Bäckerei Huber"));
    painter.setFont(body);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(50, 100), QStringLiteral("Hauptstrasse 12, 8001 Zürich"));
    painter.drawText(QPointF(400, 80), QStringLiteral("Invoice 2024-0315"));
    painter.drawText(QPointF(400, 96), QStringLiteral("Date: 15.03.2024"));
    painter.drawText(QPointF(400, 112), QStringLiteral("Page %1 of 2").arg(pageNumber));
    painter.fillRect(QRectF(50, 150, 495, 22), QColor(0xe8, 0xee, 0xf5));
    painter.drawText(QPointF(58, 166), QStringLiteral("Item"));
    painter.drawText(QPointF(470, 166), QStringLiteral("Amount"));
    // Both arrays need as many entries as the loop counts. The amounts add up to the total below:
    // 7.50 + 12.60 + 18.00 + 8.90 + 1.20 = 48.20.
    const char *items[] = {"Sourdough loaf", "Croissants (6)", "Birthday cake", "Coffee beans 500 g",
                           "Delivery"};
    const char *amounts[] = {"7.50", "12.60", "18.00", "8.90", "1.20"};
    // Baselines run from 196 in steps of 20, so the fifth row sits at 276, above the rule at 300.
    // A seventh row, at 316, would run into the total at 320.
    for (int i = 0; i < 5; ++i) {
        painter.drawText(QPointF(58, 196 + 20 * i), QString::fromUtf8(items[i]));
        painter.drawText(QPointF(470, 196 + 20 * i), QStringLiteral("CHF ") + QString::fromUtf8(amounts[i]));
    }
    painter.drawLine(QPointF(50, 300), QPointF(545, 300));
    QFont total = body;
    total.setBold(true);
    painter.setFont(total);
    painter.drawText(QPointF(58, 320), QStringLiteral("Total incl. 8.1% VAT"));
    painter.drawText(QPointF(470, 320), QStringLiteral("CHF 48.20"));
}

// Writes two A4 pages and returns the path. The painter is declared after the writer and so is
// destroyed first, which finishes the PDF before the caller can use the path.
QString makeInvoicePDF(const QString &folder)
{
    const QString path = folder + QStringLiteral("/Scanned Invoice 0315.pdf");
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Without margins the painter's origin is the corner of the paper, so the white fill reaches
    // the edges.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // At 72 dots per inch one unit is one point, and A4 measures about 595 by 842 of them, the
    // rectangle passed to drawInvoice().
    writer.setResolution(72);
    QPainter painter(&writer);
    drawInvoice(painter, QRectF(0, 0, 595, 842), 1);
    writer.newPage();
    drawInvoice(painter, QRectF(0, 0, 595, 842), 2);
    return path;
}

QString makeReceiptImage(const QString &folder)
{
    const QString path = folder + QStringLiteral("/Receipt photo.jpg");
    QImage image(900, 1500, QImage::Format_RGB32);
    image.fill(QColor(0xf4, 0xf1, 0xea));
    QPainter painter(&image);
    // 900 by 1500 pixels divided by 1.5 gives the 600 by 1000 units passed below, just wide enough
    // for a layout made for 595.
    painter.scale(1.5, 1.5);
    drawInvoice(painter, QRectF(0, 0, 600, 1000), 1);
    // Ends the painting before the image is written out.
    painter.end();
    image.save(path, "JPEG", 90);
    return path;
}

// Puts the content into a new top-level window. The layout makes the content a child of that
// window, so the two are deleted together; the window itself has no parent and belongs to the
// caller.
QWidget *framed(QWidget *content, const QMargins &margins, const QSize &size)
{
    auto *window = new QWidget;
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(margins);
    layout->addWidget(content);
    window->resize(size);
    return window;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Both names must be set before the first QSettings object, because a default-constructed one
    // takes its storage place from them. They also keep the clear() below to the demo's own
    // settings.
    QApplication::setOrganizationName(QStringLiteral("DossioDemo"));
    QApplication::setApplicationName(QStringLiteral("DossioComponentsDemo"));
    const QString scene = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("template");

    // The path may be read only after ok(); the error text is for the other case.
    const PrivateTemporaryFolderResult folder = privateTemporarySubfolder(QStringLiteral("components-demo"));
    if (!folder.ok()) {
        QTextStream(stderr) << folder.errorDescription() << '\n';
        return 1;
    }
    // Done before the settings and the store are created, so that nothing stored by an earlier
    // run, such as a template or a view mode, shapes the scene.
    QSettings().clear();
    Settings settings;
    const QString pdf = makeInvoicePDF(*folder.path);
    const QString image = makeReceiptImage(*folder.path);

    // These scenes show a document that is not finished yet. A delay of 60000 ms holds each
    // suggestion back for a minute, long enough to look at the state; the other scenes get their
    // answers at once.
    const bool slow = scene == QStringLiteral("processing") || scene == QStringLiteral("unread") ||
                      scene == QStringLiteral("canceled");
    const int delay = slow ? 60000 : 0;
    DocumentStore store(settings, std::make_shared<FixedSuggestions>(delay));
    // The scenes without a main window show and follow this one.
    CurrentDocument current(&store);
    // Previews are read by a document reader of their own, as in the application; it goes
    // before the application object does.
    DocumentReaderPool::Settings readerSettings;
    // The path built into the program is used only when the variable is unset or empty; otherwise
    // `executable` keeps its default.
    if (qEnvironmentVariableIsEmpty("DOSSIO_DOCUMENT_READER"))
        readerSettings.executable = QStringLiteral(DOSSIO_DOCUMENT_READER_PATH);
    readerSettings.keepWarm = 1;
    readerSettings.maximumWorkers = 1;
    const auto previewImages =
        std::make_shared<PreviewImageSource>(std::make_shared<DocumentReaderPool>(readerSettings));
    // Quick Look as the application makes it, ended before the reader.
    QuickLookPreviewPresenter quickLook(previewImages);
    quickLook.setCurrentDocument(&current);

    if (scene == QStringLiteral("template")) {
        const auto country =
            store.addCustomTemplateToken(QStringLiteral("Country"), QStringLiteral("Billing country"));
        // Works on a copy of the parts: the space and the new token are appended to the current
        // template, and nothing changes in the store until setTemplateParts().
        QList<FilenameTemplatePart> parts = store.templateParts();
        parts.append(FilenameTemplatePart::text(QStringLiteral(" ")));
        parts.append(FilenameTemplatePart::customToken(country->id));
        store.setTemplateParts(parts);
        const bool withSheet = argc > 2 && QString::fromLocal8Bit(argv[2]) == QStringLiteral("sheet");
        auto *row = new FilenameTemplateView(&store);
        // "sheet" needs room below the row, hence 380 instead of 48 pixels in height. The stretch
        // added next takes up that extra space and keeps the row at the top.
        auto *window = framed(row, QMargins(12, 8, 12, 6), QSize(560, withSheet ? 380 : 48));
        if (withSheet)
            static_cast<QVBoxLayout *>(window->layout())->addStretch(1);
        window->setWindowTitle(QStringLiteral("Filename template"));
        window->show();
        // The menu is opened from the event loop, after the window has been shown, so that it has
        // a visible button to open from.
        if (argc > 2 && QString::fromLocal8Bit(argv[2]) == QStringLiteral("menu")) {
            QTimer::singleShot(
                800, window,
                [window] { window->findChild<FilenameTemplateView *>()->insertButton()->showMenu(); });
        }
        // The row is the timer's context object, so the call is dropped if the row is destroyed
        // first.
        if (withSheet)
            QTimer::singleShot(800, row, [row] { row->editCustomToken(QStringLiteral("Country")); });
        return app.exec();
    }
    // Must come before the plain "pdf" branch, which would match too and ignore the file argument.
    if (scene == QStringLiteral("pdf") && argc > 2) {
        // "pdf FILE": that file in the PDF preview, fitted, as a user's document is shown.
        auto *view = new WidthFittingPDFView(previewImages);
        auto *window = framed(view, QMargins(), QSize(620, 760));
        const QString file = QString::fromLocal8Bit(argv[2]);
        window->setWindowTitle(QFileInfo(file).fileName());
        window->show();
        view->setDocumentURL(file);
        return app.exec();
    }
    if (scene == QStringLiteral("pdf")) {
        auto *view = new WidthFittingPDFView(previewImages);
        auto *window = framed(view, QMargins(), QSize(620, 760));
        window->setWindowTitle(QStringLiteral("PDF preview, zoomed in twice"));
        // Connected before setDocumentURL(), so that a load finishing quickly is not missed. The
        // zoom goes through the shared commands rather than the view, and it would be applied
        // again after any further load.
        QObject::connect(view, &WidthFittingPDFView::loadFinished, view, [view] {
            QTimer::singleShot(300, view, [] {
                PreviewZoomCommands::shared().zoomIn();
                PreviewZoomCommands::shared().zoomIn();
            });
        });
        window->show();
        view->setDocumentURL(pdf);
        return app.exec();
    }
    // Like the PDF case, this has to be tested before the branch without a file.
    if (scene == QStringLiteral("image") && argc > 2) {
        // "image FILE": that file in the image preview, as a user's document is shown.
        auto *view = new WidthFittingImageScrollView(previewImages);
        auto *window = framed(view, QMargins(), QSize(620, 760));
        const QString file = QString::fromLocal8Bit(argv[2]);
        window->setWindowTitle(QFileInfo(file).fileName());
        window->show();
        QTimer::singleShot(300, view, [view, file] { view->setImageURL(file); });
        return app.exec();
    }
    if (scene == QStringLiteral("image")) {
        auto *view = new WidthFittingImageScrollView(previewImages);
        auto *window = framed(view, QMargins(), QSize(620, 760));
        window->setWindowTitle(QStringLiteral("Image preview, zoomed in twice"));
        window->show();
        // The image is set only after the window is up and the event loop is running.
        QTimer::singleShot(300, view, [view, image] {
            view->setImageURL(image);
            // Zoomed once the reader's picture has arrived.
            auto *arrived = new QTimer(view);
            // Polls every 20 ms until the view stops loading, then zooms twice and ends the
            // polling.
            QObject::connect(arrived, &QTimer::timeout, view, [view, arrived] {
                if (view->isLoading())
                    return;
                // Deleted later rather than at once, because this code runs inside the timer's own
                // signal.
                arrived->deleteLater();
                view->zoomIn();
                view->zoomIn();
            });
            arrived->start(20);
        });
        return app.exec();
    }
    // The states in which there is no ordinary finished preview; each of them also opens Quick
    // Look further down.
    const bool previewState = scene == QStringLiteral("unread") || scene == QStringLiteral("canceled") ||
                              scene == QStringLiteral("missing");
    if (scene == QStringLiteral("popover") || scene == QStringLiteral("quicklook") ||
        scene == QStringLiteral("processing") || previewState) {
        // Lives on the stack inside this block, so it and its child widgets are destroyed before
        // the store and the current document they point to.
        QMainWindow window;
        window.setWindowTitle(QStringLiteral("Dossio"));
        auto *toolbar = window.addToolBar(QStringLiteral("Main"));
        toolbar->setMovable(false);
        toolbar->addWidget(new PreviewZoomToolbarView);
        toolbar->addSeparator();
        auto *feedback = new FilenameFeedbackToolbarView(&current);
        toolbar->addWidget(feedback);
        auto *preview = new PDFPreviewView(previewImages);
        // The preview and the feedback view in the toolbar are given the same current document, so
        // they show the same selection.
        preview->follow(&current);
        window.setCentralWidget(preview);
        window.resize(720, 640);
        window.move(40, 40);
        window.show();
        // The slow provider keeps the first two documents busy, so the third, selected here, stays
        // unread. Reading items().at(2) relies on all three being listed as soon as addFiles()
        // returns.
        if (scene == QStringLiteral("unread")) {
            // Two documents are read at once; the third waits.
            const QString second = *folder.path + QStringLiteral("/Invoice copy 2.pdf");
            const QString third = *folder.path + QStringLiteral("/Invoice copy 3.pdf");
            QFile::copy(pdf, second);
            QFile::copy(pdf, third);
            store.addFiles({pdf, second, third});
            store.setSelectedItemID(store.items().at(2).id);
        } else {
            store.addFiles({pdf});
        }
        // Called straight after the file is added, while the provider's one-minute delay still
        // lies ahead, so there is processing to cancel.
        if (scene == QStringLiteral("canceled"))
            store.cancelProcessing();
        // The file goes after 600 ms: late enough to have been added, and well before Quick Look
        // asks for it at 1200 ms.
        if (scene == QStringLiteral("missing"))
            QTimer::singleShot(600, &window, [pdf] { QFile::remove(pdf); });
        if (previewState) {
            QTimer::singleShot(
                1200, &window,
                [&store, &quickLook] {
                    // Needs a selected item at this moment. The store is read when the timer
                    // fires, so a selection made in the meantime counts.
                    quickLook.showPreview(store.selectedItem()->fileURL);
                    // The window exists only if a preview was really shown. It is moved to the
                    // right of the main window, which starts at 40 and is 720 wide, ending near
                    // 760.
                    if (QWidget *window = quickLook.window()) {
                        window->resize(560, 640);
                        window->move(800, 120);
                    }
                });
        }
        if (scene == QStringLiteral("popover")) {
            QTimer::singleShot(
                1200, feedback,
                [feedback] {
                    // Goes through the real button, so the popover opens the way it does for a
                    // user. The comment is filled in only if a popover has appeared.
                    feedback->badButton()->click();
                    if (FilenameFeedbackPopover *popover = feedback->popover())
                        popover->commentField()->setPlainText(
                            QStringLiteral("The vendor should be Huber, not the street."));
                });
        } else if (scene == QStringLiteral("quicklook")) {
            QTimer::singleShot(
                1200, &window, [pdf, &quickLook] { quickLook.showPreview(pdf); });
            // Runs 300 ms after the preview was requested, when its window can be expected to
            // exist; if there is none, nothing is moved.
            QTimer::singleShot(1500, &window, [&quickLook] {
                if (QWidget *shown = quickLook.window())
                    shown->move(620, 120);
            });
        }
        return app.exec();
    }
    if (scene == QStringLiteral("failed") || scene == QStringLiteral("error")) {
        const bool list = argc > 2 && QString::fromLocal8Bit(argv[2]) == QStringLiteral("list");
        // Some virtual displays show new dialogs and tooltips as black boxes: with
        // DOSSIO_DEMO_GRAB_DIR set, every window but the main one is also saved as Qt drew it.
        if (const QString grabs = qEnvironmentVariable("DOSSIO_DEMO_GRAB_DIR"); !grabs.isEmpty()) {
            // 2500 ms is later than the drop at 800 ms and the tooltip at 1500 ms, so both have
            // had time to appear.
            QTimer::singleShot(
                2500, &app,
                [grabs] {
                    int n = 0;
                    // The counter rises only for windows that are saved, so the files are numbered
                    // from window-1.png without gaps. The directory must already exist, as saving
                    // does not create it.
                    for (QWidget *widget : QApplication::topLevelWidgets())
                        if (widget->isVisible() && !qobject_cast<QMainWindow *>(widget))
                            widget->grab().save(QStringLiteral("%1/window-%2.png").arg(grabs).arg(++n));
                });
        }
        // Stored before the window is built from the same settings, so that it can start in the
        // requested mode.
        settings.setValue(Settings::fileListViewMode,
                          rawValue(list ? FileListViewMode::list : FileListViewMode::table));
        ContentView window(&store, settings, previewImages);
        window.setInspectorPresented(true);
        window.move(20, 20);
        window.show();
        if (scene == QStringLiteral("error")) {
            // Two folders named like PDFs dropped on the window: one box for both.
            QMimeData dropped;
            // setUrls() replaces the whole list, so each pass sets the earlier URLs plus one more.
            // mkpath() creates directories, which makes these folders despite the ".pdf" in their
            // names.
            for (const QString &name : {QStringLiteral("Receipts 2024.pdf"), QStringLiteral("Scans.pdf")}) {
                QDir(*folder.path).mkpath(name);
                dropped.setUrls(dropped.urls()
                                << QUrl::fromLocalFile(*folder.path + QLatin1Char('/') + name));
            }
            // Capturing `dropped` by reference works because exec() returns before this block
            // ends. The handler is called directly, without a real drag.
            QTimer::singleShot(800, &window, [&window, &dropped] { window.handleDrop(&dropped); });
            return app.exec();
        }
        // Plain text under a PDF's name. It ends in " notes.pdf", which is what makes
        // FixedSuggestions report a failure.
        const QString notes = *folder.path + QStringLiteral("/Meeting notes.pdf");
        QFile file(notes);
        if (file.open(QIODevice::WriteOnly))
            file.write("Agenda: budget, hiring, the office move.\n");
        file.close();
        // The order matters: the timer below takes the item at index 1 to be the failed document.
        store.addFiles({pdf, notes, image});
        // Once read: the failed document selected and the pointer resting on its status symbol.
        QTimer::singleShot(1500, &window, [&window, &store, list] {
            // Selects by ID, the same key the row search below uses.
            store.setSelectedItemID(store.items().at(1).id);
            QAbstractItemView *view =
                list ? static_cast<QAbstractItemView *>(window.fileListView()->listView())
                     : window.fileListView()->tableView();
            // The row is looked up by ID because the view need not list the documents in the
            // store's order. Without a match the loop stops at rowCount().
            int row = 0;
            while (row < view->model()->rowCount() &&
                   view->model()->index(row, 0).data(DocumentItemModel::ItemIDRole) != store.items().at(1).id)
                ++row;
            // In list mode the symbol is only a part of the row, so the delegate works out its
            // rectangle; in the table the centre of the cell in column 2 is used.
            const QPoint point = list ? FileRowDelegate::statusSymbolRect(
                                            view->visualRect(view->model()->index(row, 0)), view->font())
                                            .center()
                                      : view->visualRect(view->model()->index(row, 2)).center();
            // Item views answer tooltip events on their viewport, so the position is given in
            // viewport coordinates and again in global ones. This shows the tooltip without moving
            // the real pointer.
            QHelpEvent hover(QEvent::ToolTip, point, view->viewport()->mapToGlobal(point));
            QCoreApplication::sendEvent(view->viewport(), &hover);
        });
        return app.exec();
    }
    if (scene == QStringLiteral("window")) {
        // The main window (list mode, or table) with the inspector shown, over a document whose name is
        // 200 characters without a space and a template longer than the list pane is wide.
        const QString longName = *folder.path + QLatin1Char('/') +
                                 QStringLiteral("Invoice_").append(QString(188, QLatin1Char('x'))) +
                                 QStringLiteral(".pdf");
        // QFile::copy() does not overwrite, so a file left under this name would otherwise be
        // kept. The name has 8 + 188 + 4 = 200 characters.
        QFile::remove(longName);
        QFile::copy(pdf, longName);
        QList<FilenameTemplatePart> parts;
        const QList<FilenameTemplateToken> tokens = {
            FilenameTemplateToken::date,       FilenameTemplateToken::vendor,
            FilenameTemplateToken::currency,   FilenameTemplateToken::amount,
            FilenameTemplateToken::vatPercent, FilenameTemplateToken::vatAmount,
            FilenameTemplateToken::year,       FilenameTemplateToken::month};
        // A separator goes before each token except the first: eight tokens give seven separators,
        // 15 parts in all.
        for (const FilenameTemplateToken token : tokens) {
            if (!parts.isEmpty())
                parts.append(FilenameTemplatePart::text(QStringLiteral(" - ")));
            parts.append(FilenameTemplatePart::token(token));
        }
        store.setTemplateParts(parts);
        ContentView window(&store, settings, previewImages);
        const bool table = argc > 2 && QString::fromLocal8Bit(argv[2]) == QStringLiteral("table");
        window.setViewMode(table ? FileListViewMode::table : FileListViewMode::list);
        window.setInspectorPresented(true);
        // The third argument is the window's width, 1200 if absent. Text that is not a number
        // converts to 0, which leaves the window at the smallest width it allows.
        window.resize(argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 1200, 720);
        window.move(20, 20);
        window.show();
        // The long name is added first, which makes it the first item, the one whose vendor is
        // replaced below.
        store.addFiles({longName, pdf});
        // A vendor too long for its field, once the first document is read.
        QObject::connect(&store, &DocumentStore::isProcessingChanged, &window, [&store] {
            // The signal reports the start of processing as well as its end; only the end, with at
            // least one document listed, goes on. The field is set again each time processing
            // ends.
            if (store.isProcessing() || store.items().isEmpty())
                return;
            store.updateField(store.items().first().id, RenameFieldKey::merchant(),
                              QStringLiteral("Bäckerei Huber und Söhne Feinkost am Marktplatz"));
        });
        return app.exec();
    }
    // Reached only when no branch above took the scene, as each of them returns from its own event
    // loop.
    QTextStream(stderr) << "unknown scene " << scene << '\n';
    return 2;
}
