#include "MainWindow/MainWindowToolbar.h"

#include "MainWindow/MainWindowActions.h"
#include "MainWindow/RenameAllProgressButton.h"
#include "MainWindow/SymbolIcons.h"

#include "Common/ConfigurationValue.h"
#include "Documents/Analytics/Analytics.h"
#include "Documents/DocumentStore.h"

#include <QActionGroup>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QToolButton>

#include <optional>

namespace {

// The external feedback form's address, when one is configured and is a web address.
std::optional<QUrl> feedbackFormURL()
{
    const QUrl url(configurationValue(QStringLiteral("DOSSIO_FEEDBACK_FORM_URL")).value_or(QString()));
    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        return url;
    return std::nullopt;
}

QWidget *spacer(QWidget *parent, int width = 0)
{
    auto *widget = new QWidget(parent);
    if (width > 0)
        widget->setFixedWidth(width);
    else
        widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return widget;
}

} // namespace

MainWindowToolbar::MainWindowToolbar(DocumentStore *store, MainWindowActions &commands, QWidget *parent)
    : QToolBar(parent)
    , m_store(store)
    , m_commands(commands)
    , m_openURL([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("mainToolbar"));
    setWindowTitle(QStringLiteral("Toolbar"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(18, 18));
    setContextMenuPolicy(Qt::PreventContextMenu);

    // 1: adding and exporting.
    showCommand(commands.addFilesAction(), QStringLiteral("plus"));
    // Its own symbol: the table mode's "tablecells" beside it would read as a second view button.
    showCommand(commands.exportCSVAction(), QStringLiteral("square.and.arrow.up"));
    addSeparator();

    // 2: the view-mode picker, two exclusive segments.
    m_modeGroup = new QActionGroup(this);
    m_modeGroup->setExclusive(true);
    // Each segment says which view it switches to; the two would otherwise share one help text.
    m_listMode = makeAction(QStringLiteral("List"), QStringLiteral("list.bullet"),
                            QStringLiteral("Switch file view to list"));
    m_tableMode = makeAction(QStringLiteral("Table"), QStringLiteral("tablecells"),
                             QStringLiteral("Switch file view to table"));
    for (QAction *mode : {m_listMode, m_tableMode}) {
        mode->setCheckable(true);
        m_modeGroup->addAction(mode);
        addAction(mode);
    }
    m_tableMode->setChecked(true);
    connect(
        m_listMode, &QAction::triggered, this, [this] { emit viewModeChosen(FileListViewMode::list); });
    connect(m_tableMode, &QAction::triggered, this, [this] { emit viewModeChosen(FileListViewMode::table); });

    addWidget(spacer(this));

    // 3: rename all, cancel or clear.
    m_renameAll = new RenameAllProgressButton(this);
    m_renameAll->setToolTip(commands.renameAllAction()->toolTip());
    connect(m_renameAll, &QAbstractButton::clicked, commands.renameAllAction(), &QAction::trigger);
    addWidget(m_renameAll);
    showCommand(commands.cancelOrClearAction(), QStringLiteral("trash"));
    addWidget(spacer(this, 8));

    // 4: the preview zoom controls' place (list mode with a document only).
    m_zoomPlace = new QWidget(this);
    m_zoomPlace->setObjectName(QStringLiteral("previewZoomPlace"));
    m_zoomLayout = new QHBoxLayout(m_zoomPlace);
    m_zoomLayout->setContentsMargins(0, 0, 0, 0);
    m_zoomPlaceAction = addWidget(m_zoomPlace);

    // 5: the filename rating controls' place, then "Feedback".
    m_feedbackPlace = new QWidget(this);
    m_feedbackPlace->setObjectName(QStringLiteral("filenameFeedbackPlace"));
    m_feedbackLayout = new QHBoxLayout(m_feedbackPlace);
    m_feedbackLayout->setContentsMargins(0, 0, 0, 0);
    addWidget(m_feedbackPlace);
    m_feedback = makeAction(QStringLiteral("Feedback"), QStringLiteral("bubble.left.and.bubble.right"),
                            QStringLiteral("Send feedback"));
    connect(m_feedback, &QAction::triggered, this, &MainWindowToolbar::openFeedbackForm);
    addAction(m_feedback);
    // Without a form address there is nothing to open: the button is left out.
    m_feedback->setVisible(feedbackFormURL().has_value());
    addWidget(spacer(this, 8));

    // 6: the inspector.
    m_inspector = makeAction(QStringLiteral("Inspector"), QStringLiteral("sidebar.right"),
                             QStringLiteral("Show inspector"));
    m_inspector->setCheckable(true);
    connect(m_inspector, &QAction::triggered, this, [this] {
        // The window decides; the check mark follows setInspectorPresented.
        m_inspector->setChecked(!m_inspector->isChecked());
        emit inspectorToggleRequested();
    });
    addAction(m_inspector);

    for (QAction *action : actions())
        if (auto *button = qobject_cast<QToolButton *>(widgetForAction(action))) {
            button->setAccessibleName(action->iconText());
            // QToolBar makes its buttons take no focus at all, which leaves a keyboard-only user
            // without the view switch and the inspector. Tab reaches them, as toolbar buttons on
            // the desktop; a click still leaves the focus where it was (in a field being edited).
            button->setFocusPolicy(Qt::TabFocus);
        }
    chainTabOrder();

    // The commands' states include whether the list has documents, which is all the zoom group's
    // place needs of the store.
    connect(&commands, &MainWindowActions::statesChanged, this, &MainWindowToolbar::refresh);
    refresh();
}

QAction *MainWindowToolbar::addFilesAction() const
{
    return m_commands.addFilesAction();
}

QAction *MainWindowToolbar::exportCSVAction() const
{
    return m_commands.exportCSVAction();
}

QAction *MainWindowToolbar::cancelOrClearAction() const
{
    return m_commands.cancelOrClearAction();
}

void MainWindowToolbar::showCommand(QAction *command, const QString &symbol)
{
    command->setIcon(SymbolIcons::icon(symbol, palette().color(QPalette::ButtonText)));
    addAction(command);
}

QAction *MainWindowToolbar::makeAction(const QString &title, const QString &symbol, const QString &help)
{
    auto *action = new QAction(SymbolIcons::icon(symbol, palette().color(QPalette::ButtonText)), title, this);
    action->setToolTip(help);
    action->setStatusTip(help);
    return action;
}

void MainWindowToolbar::setViewMode(FileListViewMode mode)
{
    m_viewMode = mode;
    (mode == FileListViewMode::list ? m_listMode : m_tableMode)->setChecked(true);
    refreshZoomPlace();
}

void MainWindowToolbar::setInspectorPresented(bool presented)
{
    m_inspector->setChecked(presented);
    m_inspector->setToolTip(presented ? QStringLiteral("Hide inspector") : QStringLiteral("Show inspector"));
}

void MainWindowToolbar::setPreviewZoomControls(QWidget *controls)
{
    m_zoomLayout->addWidget(controls);
    chainTabOrder();
    refreshZoomPlace();
}

void MainWindowToolbar::setFilenameFeedbackControls(QWidget *controls)
{
    m_feedbackLayout->addWidget(controls);
    chainTabOrder();
}

void MainWindowToolbar::chainTabOrder()
{
    QList<QWidget *> controls;
    const auto takesTab = [](const QWidget *widget) {
        return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
    };
    for (QAction *action : actions()) {
        QWidget *widget = widgetForAction(action);
        if (!widget)
            continue;
        if (takesTab(widget))
            controls.append(widget);
        for (QWidget *inner : widget->findChildren<QWidget *>())
            if (takesTab(inner))
                controls.append(inner);
    }
    for (qsizetype i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls.at(i - 1), controls.at(i));
}

void MainWindowToolbar::refresh()
{
    const QAction *renameAll = m_commands.renameAllAction();
    m_renameAll->setText(renameAll->iconText());
    m_renameAll->setAccessibleName(m_renameAll->text());
    // Under way, it shows the batch it works on as it stood.
    m_renameAll->setBusy(m_commands.isRenaming());
    m_renameAll->setShowsProgressFill(renameAll->isEnabled() || m_commands.isRenaming());
    m_renameAll->setProgress(m_commands.renameProgress());
    m_renameAll->setEnabled(renameAll->isEnabled());
    m_renameAll->updateGeometry();

    QAction *cancelOrClear = m_commands.cancelOrClearAction();
    cancelOrClear->setIcon(SymbolIcons::icon(m_commands.cancelsProcessing() ? QStringLiteral("stop.fill")
                                                                            : QStringLiteral("trash"),
                                             palette().color(QPalette::ButtonText)));
    if (auto *button = qobject_cast<QToolButton *>(widgetForAction(cancelOrClear)))
        button->setAccessibleName(cancelOrClear->iconText());
    refreshZoomPlace();
}

void MainWindowToolbar::refreshZoomPlace()
{
    const bool shown = m_viewMode == FileListViewMode::list && m_store && !m_store->items().isEmpty() &&
                       m_zoomLayout->count() > 0;
    m_zoomPlaceAction->setVisible(shown);
}

void MainWindowToolbar::openFeedbackForm()
{
    const std::optional<QUrl> url = feedbackFormURL();
    if (!url)
        return;
    captureAnalyticsEvent(QStringLiteral("feedback_form_opened"),
                          {{QStringLiteral("source"), QStringLiteral("toolbar")}});
    m_openURL(*url);
}
