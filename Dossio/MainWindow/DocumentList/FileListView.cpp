/*
 * Stacks three views over one shared model and shows the one that fits: the empty state without
 * rows, otherwise the list or the table according to the mode. Changes to the row count and to the
 * mode both end in showContent, the one place where the page is switched. The table's requests are
 * passed on as this widget's own signals.
 */
#include "MainWindow/DocumentList/FileListView.h"

#include "MainWindow/DocumentList/DocumentItemModel.h"
#include "MainWindow/DocumentList/DocumentListView.h"
#include "MainWindow/DocumentList/DocumentTableView.h"
#include "MainWindow/DocumentList/EmptyStateView.h"

#include <QStackedWidget>
#include <QVBoxLayout>

FileListView::FileListView(DocumentItemModel *model, Settings &settings,
                           FileContextMenu::Handlers menuHandlers, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("fileListView"));
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The filename template editor goes here (setTemplateEditor).
    m_templateEditorPlace = new QVBoxLayout;
    m_templateEditorPlace->setContentsMargins(12, 8, 12, 6);
    layout->addLayout(m_templateEditorPlace);

    m_stack = new QStackedWidget(this);
    m_emptyState = new EmptyStateView(model->store(), m_stack);
    m_list = new DocumentListView(model, settings, menuHandlers, m_stack);
    m_table = new DocumentTableView(model, settings, menuHandlers, m_stack);
    m_stack->addWidget(m_emptyState);
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_table);
    layout->addWidget(m_stack, 1);

    connect(m_table, &DocumentTableView::openSelectedItemRequested, this,
            &FileListView::openSelectedItemRequested);
    connect(m_table, &DocumentTableView::quickLookToggleRequested, this,
            &FileListView::quickLookToggleRequested);
    // Inserting, removing and resetting are what can change whether there are rows; edits within a
    // row need no switch.
    connect(model, &QAbstractItemModel::rowsInserted, this, &FileListView::showContent);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &FileListView::showContent);
    connect(model, &QAbstractItemModel::modelReset, this, &FileListView::showContent);
    // Chooses the first page, as the model may already hold rows.
    showContent();
}

void FileListView::setViewMode(FileListViewMode mode)
{
    // Must compare before m_viewMode is overwritten. Setting the current mode again leaves the
    // user's sort order alone.
    if (mode != m_viewMode)
        m_table->resetSortOrder();
    m_viewMode = mode;
    showContent();
}

void FileListView::setTemplateEditor(QWidget *editor)
{
    // The old editor is deleted once control returns to the event loop, so it may still be
    // handling an event now. A null editor just leaves the place empty.
    if (m_templateEditor)
        m_templateEditor->deleteLater();
    m_templateEditor = editor;
    if (editor)
        m_templateEditorPlace->addWidget(editor);
}

QWidget *FileListView::currentContent() const
{
    return m_stack->currentWidget();
}

void FileListView::showContent()
{
    QWidget *content = m_emptyState;
    // The cast gives both branches of the conditional a common type.
    if (m_model->rowCount() > 0)
        content = m_viewMode == FileListViewMode::table ? static_cast<QWidget *>(m_table) : m_list;
    if (m_stack->currentWidget() == content)
        return;
    // Read before the switch, because hiding the old page takes its focus away. Focus moves to the
    // new page only if the old one had it, so typing elsewhere is not interrupted.
    const bool hadFocus = m_stack->currentWidget() && m_stack->currentWidget()->hasFocus();
    m_stack->setCurrentWidget(content);
    if (hadFocus)
        content->setFocus();
}
