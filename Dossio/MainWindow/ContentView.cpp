#include "MainWindow/ContentView.h"

#include "MainWindow/Bridges/FileManagerRevealer.h"
#include "MainWindow/Bridges/FocusOrder.h"
#include "MainWindow/Bridges/WindowLayoutSettings.h"
#include "MainWindow/Bridges/WindowPlacement.h"
#include "MainWindow/CurrentDocument.h"
#include "MainWindow/DetailView.h"
#include "MainWindow/DocumentList/DocumentItemModel.h"
#include "MainWindow/DocumentList/DocumentTableView.h"
#include "MainWindow/DocumentList/FileListView.h"
#include "MainWindow/Feedback/FilenameFeedbackToolbarView.h"
#include "MainWindow/Inspector/DocumentInspectorView.h"
#include "MainWindow/MainWindowActions.h"
#include "MainWindow/MainWindowToolbar.h"
#include "MainWindow/Previews/PDFPreviewView.h"
#include "MainWindow/Previews/PreviewZoomToolbarView.h"
#include "MainWindow/Previews/QuickLookPresenting.h"
#include "MainWindow/StoreErrorPresenter.h"
#include "MainWindow/TemplateEditor/FilenameTemplateView.h"

#include "Documents/Analytics/Analytics.h"
#include "Documents/DocumentStore.h"

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QSplitter>
#include <QUrl>

namespace {

bool carriesFileURL(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
}

// Hands the first path to the store on a later turn of the event loop, and the rest after it, one
// call per turn. Calls posted all at once would run in one burst before the window could repaint
// or take input again (Qt delivers every event already posted in one pass), so a drop of a few
// hundred files froze the window; chained, each turn costs one file. A pending call is dropped
// with the context object.
void handOverOneByOne(QObject *context, const QPointer<DocumentStore> &store, QStringList paths)
{
    if (paths.isEmpty())
        return;
    QMetaObject::invokeMethod(
        context,
        [context, store, paths = std::move(paths)]() mutable {
            if (!store)
                return;
            store->addFiles({paths.takeFirst()});
            handOverOneByOne(context, store, std::move(paths));
        },
        Qt::QueuedConnection);
}

// The drop highlight: a tinted rounded outline over the content while files hover over it.
class DropHighlight final : public QWidget
{
public:
    explicit DropHighlight(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor tint = palette().color(QPalette::Highlight);
        QColor fill = tint;
        fill.setAlphaF(0.05f);
        painter.fillRect(rect(), fill);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 8, 8);
        painter.setPen(QPen(tint, 3));
        painter.drawPath(outline);
    }
};

} // namespace

ContentView::ContentView(DocumentStore *store, Settings &settings,
                         std::shared_ptr<PreviewImageSource> previews, QWidget *parent)
    : QMainWindow(parent)
    , m_store(store)
    , m_settings(settings)
    , m_model(new DocumentItemModel(store, this))
    , m_currentDocument(new CurrentDocument(store, this))
    , m_commands(new MainWindowActions(store, this))
    , m_viewMode(fileListViewModeFromRawValue(settings.value(Settings::fileListViewMode))
                     .value_or(FileListViewMode::table))
    , m_reveal([](const QString &filePath, FileManagerRevealer::Failed failed) {
        FileManagerRevealer::reveal(filePath, std::move(failed));
    })
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Dossio"));
    setAcceptDrops(true);
    setDockOptions(QMainWindow::AnimatedDocks);

    FileContextMenu::Handlers menuHandlers;
    menuHandlers.quickLook = [this](const PDFRenameItem &item) { openQuickLook(item); };
    menuHandlers.reveal = [this](const QString &path) {
        if (!m_reveal)
            return;
        m_reveal(
            path,
            [window = QPointer<ContentView>(this)](const QString &message) {
                if (window)
                    window->m_errors->present(
                        {QStringLiteral("Couldn\u2019t Reveal in File Manager"), message});
            });
    };
    menuHandlers.openWindow = [this](const QString &identifier) {
        if (m_openWindow)
            m_openWindow(identifier);
    };

    m_fileList = new FileListView(m_model, settings, menuHandlers, this);
    m_fileList->setTemplateEditor(new FilenameTemplateView(store));
    m_detail = new DetailView(m_currentDocument, std::move(previews), this);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("contentSplitter"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_fileList);
    m_splitter->addWidget(m_detail);
    // The list keeps its width as the window grows; the preview takes the rest.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    setCentralWidget(m_splitter);
    // The least the content needs; the menu bar, the toolbar and the inspector come on top.
    m_splitter->setMinimumSize(820, 620);

    m_inspector = new DocumentInspectorView(m_currentDocument, this);
    m_inspectorPanel = new QDockWidget(QStringLiteral("Inspector"), this);
    m_inspectorPanel->setObjectName(QStringLiteral("inspectorPanel"));
    m_inspectorPanel->setFeatures(QDockWidget::NoDockWidgetFeatures);
    m_inspectorPanel->setAllowedAreas(Qt::RightDockWidgetArea);
    m_inspectorPanel->setTitleBarWidget(new QWidget(m_inspectorPanel));
    m_inspectorPanel->setWidget(m_inspector);
    m_inspectorPanel->setMinimumWidth(240);
    m_inspectorPanel->setMaximumWidth(320);
    addDockWidget(Qt::RightDockWidgetArea, m_inspectorPanel);
    m_inspectorPanel->hide();

    m_toolbar = new MainWindowToolbar(store, *m_commands, this);
    m_toolbar->setPreviewZoomControls(new PreviewZoomToolbarView);
    m_toolbar->setFilenameFeedbackControls(new FilenameFeedbackToolbarView(m_currentDocument));
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    connect(m_toolbar, &MainWindowToolbar::viewModeChosen, this, &ContentView::setViewMode);
    connect(m_toolbar, &MainWindowToolbar::inspectorToggleRequested, this,
            [this] { setInspectorPresented(!m_isInspectorPresented); });

    // While a rename is under way the whole window says so, over its disabled commands too, with
    // the cursor that still lets the user click: the window goes on answering.
    connect(m_commands, &MainWindowActions::statesChanged, this, [this] {
        if (m_commands->isRenaming() == testAttribute(Qt::WA_SetCursor))
            return;
        if (m_commands->isRenaming())
            setCursor(Qt::BusyCursor);
        else
            unsetCursor();
    });

    // The window carries every command, so that each shortcut works wherever the focus is in it.
    addActions(m_commands->allActions());
    connect(m_commands->quickLookAction(), &QAction::triggered, this, &ContentView::toggleQuickLook);
    connect(m_commands->closeQuickLookAction(), &QAction::triggered, this, &ContentView::closeQuickLook);

    connect(m_fileList, &FileListView::quickLookToggleRequested, m_commands->quickLookAction(),
            &QAction::trigger);
    connect(m_fileList, &FileListView::openSelectedItemRequested, this, [this] {
        if (!m_store)
            return;
        if (const auto item = m_store->selectedItem())
            openQuickLook(*item);
    });
    connect(m_currentDocument, &CurrentDocument::changed, this, &ContentView::followSelectionInQuickLook);

    m_dropHighlight = new DropHighlight(this);
    m_errors = new StoreErrorPresenter(store, this);

    resize(1100, 700);
    const QByteArray geometry = settings.value(Settings::mainWindowGeometry);
    restoreGeometry(geometry);
    // Where the window was, while that is still fully on a screen; else centred on the screen.
    WindowPlacement::placeNewWindow(this, nullptr, WindowPlacement::rememberedFrame(geometry));
    applyViewMode();
    setInspectorPresented(false);
}

ContentView::~ContentView() = default;

void ContentView::setViewMode(FileListViewMode mode)
{
    if (mode == m_viewMode) {
        m_toolbar->setViewMode(mode);
        return;
    }
    const FileListViewMode previous = m_viewMode;
    m_viewMode = mode;
    storeWindowLayout(m_settings, Settings::fileListViewMode, rawValue(mode));
    applyViewMode();
    setAnalyticsCurrentView(rawValue(mode));
    captureAnalyticsEvent(QStringLiteral("file_view_switched"),
                          {{QStringLiteral("previous_view"), rawValue(previous)},
                           {QStringLiteral("selected_view"), rawValue(mode)}});
}

void ContentView::applyViewMode()
{
    const bool list = m_viewMode == FileListViewMode::list;
    m_fileList->setViewMode(m_viewMode);
    m_detail->setVisible(list);
    if (list) {
        m_fileList->setMinimumWidth(260);
        m_fileList->setMaximumWidth(420);
        m_splitter->setSizes({340, std::max(0, m_splitter->width() - 340)});
    } else {
        m_fileList->setMinimumWidth(320);
        m_fileList->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    m_toolbar->setViewMode(m_viewMode);
}

void ContentView::setInspectorPresented(bool presented)
{
    m_isInspectorPresented = presented;
    m_inspectorPanel->setVisible(presented);
    if (presented)
        resizeDocks({m_inspectorPanel}, {280}, Qt::Horizontal);
    m_toolbar->setInspectorPresented(presented);
}

bool ContentView::handleDrop(const QMimeData *data)
{
    if (!carriesFileURL(data))
        return false;
    // A name whose bytes are not UTF-8 arrives percent-encoded and comes out of toLocalFile() with
    // U+FFFD in their place; the store's rule recognises such a path.
    QStringList paths;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    addFilesAsDropped(paths);
    return true;
}

void ContentView::addFilesAsDropped(const QStringList &paths)
{
    // Every path goes to the store, which alone decides what is added and names the rest in the
    // window's box. One store call per file, each on a later turn of the event loop: every call
    // adds, queues and selects its own file, so the file handed over last ends up selected.
    handOverOneByOne(this, m_store, paths);
}

void ContentView::dragEnterEvent(QDragEnterEvent *event)
{
    if (carriesFileURL(event->mimeData())) {
        event->acceptProposedAction();
        setDropTargeted(true);
        return;
    }
    event->ignore();
}

void ContentView::dragMoveEvent(QDragMoveEvent *event)
{
    if (carriesFileURL(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ContentView::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropTargeted(false);
    QMainWindow::dragLeaveEvent(event);
}

void ContentView::dropEvent(QDropEvent *event)
{
    setDropTargeted(false);
    if (handleDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ContentView::setDropTargeted(bool targeted)
{
    m_isDropTargeted = targeted;
    m_dropHighlight->setVisible(targeted);
    if (targeted) {
        m_dropHighlight->setGeometry(rect());
        m_dropHighlight->raise();
    }
}

void ContentView::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    m_dropHighlight->setGeometry(rect());
}

void ContentView::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_hasAppeared) {
        m_hasAppeared = true;
        setAnalyticsCurrentView(rawValue(m_viewMode));
    }
}

void ContentView::closeEvent(QCloseEvent *event)
{
    m_fileList->tableView()->storePendingColumnWidths();
    storeWindowLayout(m_settings, Settings::mainWindowGeometry, saveGeometry());
    QMainWindow::closeEvent(event);
}

bool ContentView::focusNextPrevChild(bool next)
{
    // Qt's own chain follows the order in which the controls joined the window, which put the
    // template editor after the table and the inspector between the two.
    const QList<QWidget *> stops = FocusOrder::tabStops(
        this, {m_fileList->templateEditor(), m_fileList, m_detail, m_inspectorPanel, m_toolbar});
    QWidget *target = FocusOrder::neighbour(stops, focusWidget(), next);
    if (!target)
        return QMainWindow::focusNextPrevChild(next);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (m_inspector->isAncestorOf(target))
        m_inspector->ensureWidgetVisible(target);
    return true;
}

void ContentView::openQuickLook(const PDFRenameItem &item)
{
    if (!m_store)
        return;
    m_store->setSelectedItemID(item.id);
    if (!m_quickLook)
        return;
    m_quickLookItemID = item.id;
    m_quickLook->showPreview(item.fileURL);
    captureAnalyticsEvent(QStringLiteral("quicklook_opened"),
                          {{QStringLiteral("source"), QStringLiteral("double_click")},
                           {QStringLiteral("file_kind"), rawValue(item.fileKind)}});
}

void ContentView::toggleQuickLook()
{
    if (!m_store || !m_quickLook || m_viewMode != FileListViewMode::table)
        return;
    const auto item = m_store->selectedItem();
    if (!item)
        return;
    const bool wasVisible = m_quickLook->isPreviewVisible();
    m_quickLook->togglePreview(item->fileURL);
    if (!wasVisible) {
        m_quickLookItemID = item->id;
        captureAnalyticsEvent(QStringLiteral("quicklook_opened"),
                              {{QStringLiteral("source"), QStringLiteral("space_key")},
                               {QStringLiteral("file_kind"), rawValue(item->fileKind)}});
    }
}

void ContentView::closeQuickLook()
{
    if (m_quickLook && m_viewMode == FileListViewMode::table)
        m_quickLook->closePreview();
}

void ContentView::followSelectionInQuickLook(const std::optional<PDFRenameItem> &item)
{
    if (!m_quickLook || m_viewMode != FileListViewMode::table || !m_quickLook->isPreviewVisible())
        return;
    // Changes of the document shown (its state, its name) are the presenter's to follow; they
    // leave the window where it is, without showing or raising it again.
    if (!item || item->id == m_quickLookItemID)
        return;
    m_quickLookItemID = item->id;
    m_quickLook->showPreview(item->fileURL);
}
