/*
 * Shows the document model through a sort proxy, so a view row must be mapped back before its item
 * is read, while section numbers are used directly as positions in the model's column list. Widths
 * travel in a circle: applyColumnWidths() sets them from the settings or the column defaults,
 * clampSection() collects later resizes, and storePendingColumnWidths() writes them back.
 * m_applyingWidths keeps the code's own resizes out of that collection. The sort model owns the
 * sort order, and the header arrow is always redrawn from it.
 */
#include "MainWindow/DocumentList/DocumentTableView.h"

#include "MainWindow/Bridges/FocusOrder.h"
#include "MainWindow/Bridges/SelectionBinding.h"
#include "MainWindow/Bridges/TableDoubleClickBridge.h"
#include "MainWindow/Bridges/WindowLayoutSettings.h"
#include "MainWindow/DocumentList/DocumentItemModel.h"
#include "MainWindow/DocumentList/FileTableCellDelegate.h"
#include "MainWindow/DocumentList/FileTableSortModel.h"

#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>

namespace {

// The stored widths as JSON data; an undecodable value reads as none.
QJsonObject storedWidthsObject(const Settings &settings)
{
    return QJsonDocument::fromJson(settings.value(Settings::fileTableColumnWidths)).object();
}

QHash<QString, int> storedColumnWidths(const Settings &settings)
{
    const QJsonObject object = storedWidthsObject(settings);
    QHash<QString, int> widths;
    // Entries that are not positive numbers are dropped, and those columns fall back to their
    // ideal width. toInt() yields 0 for a number with a fraction, so 120.5 is dropped too.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (it.value().isDouble() && it.value().toInt() > 0)
            widths.insert(it.key(), it.value().toInt());
    return widths;
}

} // namespace

DocumentTableView::DocumentTableView(DocumentItemModel *model, Settings &settings,
                                     FileContextMenu::Handlers menuHandlers, QWidget *parent)
    : QTableView(parent)
    , m_model(model)
    , m_settings(settings)
    , m_sortModel(new FileTableSortModel(model, this))
    , m_menuHandlers(std::move(menuHandlers))
{
    setObjectName(QStringLiteral("documentTable"));
    setAccessibleName(QStringLiteral("Documents"));
    setModel(m_sortModel);
    setItemDelegate(new FileTableCellDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table (the arrow keys move within it).
    setTabKeyNavigation(false);
    setAlternatingRowColors(true);
    setShowGrid(false);
    setWordWrap(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setContextMenuPolicy(Qt::CustomContextMenu);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The row height follows the view's font: a text height of 16 gives rows of 28 pixels.
    verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 12);

    QHeaderView *header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setMinimumSectionSize(20);
    // A drag of a column border ends with the release on the header's viewport, which grabs the
    // mouse from the press on.
    header->viewport()->installEventFilter(this);
    applyColumnWidths();
    showSortIndicator();

    // Needs the selection model that setModel created above. The proxy goes along because the
    // view's rows are in sorted order and the model's in store order.
    m_selection = new SelectionBinding(this, model, m_sortModel);

    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section >= 0 && section < m_model->columns().size())
            m_sortModel->sortByColumnClick(m_model->columns().at(section).value);
        // The header flips its arrow by itself on a click, so the arrow is set again from the sort
        // model's actual order.
        showSortIndicator();
    });
    connect(m_sortModel, &FileTableSortModel::sortOrderChanged, this, &DocumentTableView::showSortIndicator);
    connect(header, &QHeaderView::sectionResized, this,
            [this](int section, int, int size) { clampSection(section, size); });
    // Inserted sections start at the header's default width, so the widths are applied again after
    // the custom columns change.
    connect(m_model, &QAbstractItemModel::columnsInserted, this, &DocumentTableView::applyColumnWidths);
    connect(m_model, &QAbstractItemModel::columnsRemoved, this, &DocumentTableView::applyColumnWidths);

    // The bridge sees the double-click after the press has selected the row, and asks the store.
    new TableDoubleClickBridge(
        this, model->store(), [this](const PDFRenameItem &) { emit openSelectedItemRequested(); }, this);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        FileContextMenu *menu = makeContextMenu(position);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(viewport()->mapToGlobal(position));
    });
}

void DocumentTableView::resetSortOrder()
{
    m_sortModel->setSortOrder(FileTableSortModel::initialSortOrder());
}

void DocumentTableView::applyColumnWidths()
{
    const QHash<QString, int> stored = storedColumnWidths(m_settings);
    // While this is set, clampSection() ignores the resizes below and does not record them as the
    // user's.
    m_applyingWidths = true;
    const QList<FileTableColumn> &columns = m_model->columns();
    for (int section = 0; section < columns.size(); ++section) {
        const FileTableColumn &column = columns.at(section);
        // A stored width takes precedence over the ideal one, but the limits still bind: 500
        // stored with a maximum of 300 gives 300, and the setting itself stays as it is.
        int width = stored.value(column.id, column.idealWidth);
        width = std::max(width, column.minWidth);
        if (column.maxWidth)
            width = std::min(width, *column.maxWidth);
        horizontalHeader()->resizeSection(section, width);
    }
    m_applyingWidths = false;
}

// QHeaderView has one minimum and no maximum for all sections; each column's limits are kept here.
void DocumentTableView::clampSection(int section, int size)
{
    // The flag also ends the recursion, since resizeSection() below sends sectionResized again.
    if (m_applyingWidths || section < 0 || section >= m_model->columns().size())
        return;
    const FileTableColumn &column = m_model->columns().at(section);
    int clamped = std::max(size, column.minWidth);
    if (column.maxWidth)
        clamped = std::min(clamped, *column.maxWidth);
    // With a minimum of 60, a drag to 45 is set back to 60 at once, and 60 is what gets recorded.
    if (clamped != size) {
        m_applyingWidths = true;
        horizontalHeader()->resizeSection(section, clamped);
        m_applyingWidths = false;
    }
    // Keyed by id, so a width stays with its column when section numbers shift. Each step of a
    // drag overwrites the one before.
    m_pendingWidths.insert(column.id, clamped);
}

void DocumentTableView::storePendingColumnWidths()
{
    if (m_pendingWidths.isEmpty())
        return;
    // Starts from the stored object, so the widths of columns that are not present now, such as a
    // removed custom field, survive the write.
    QJsonObject object = storedWidthsObject(m_settings);
    for (auto it = m_pendingWidths.constBegin(); it != m_pendingWidths.constEnd(); ++it)
        object.insert(it.key(), it.value());
    m_pendingWidths.clear();
    storeWindowLayout(m_settings, Settings::fileTableColumnWidths,
                      QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool DocumentTableView::eventFilter(QObject *watched, QEvent *event)
{
    // A plain click to sort ends in a release here too; with nothing pending, the call returns at
    // once.
    if (watched == horizontalHeader()->viewport() && event->type() == QEvent::MouseButtonRelease)
        storePendingColumnWidths();
    // The filter runs before the header handles the release. Swallowing the event here would keep
    // the header from ending its drag.
    return QTableView::eventFilter(watched, event);
}

void DocumentTableView::showSortIndicator()
{
    const auto &order = m_sortModel->sortOrder();
    if (order.isEmpty()) {
        // Section -1 takes the arrow off the header.
        horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        return;
    }
    const QList<FileTableColumn> &columns = m_model->columns();
    for (int section = 0; section < columns.size(); ++section) {
        // The header has a single arrow, so only the leading entry of the sort order is shown.
        if (columns.at(section).value == order.first().column) {
            horizontalHeader()->setSortIndicator(section, order.first().order ==
                                                                  PDFRenameItemTableComparator::Order::forward
                                                              ? Qt::AscendingOrder
                                                              : Qt::DescendingOrder);
            return;
        }
    }
    // The leading sort column is not among the present ones, as can happen when a custom field is
    // removed, so no arrow is shown.
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
}

void DocumentTableView::keyPressEvent(QKeyEvent *event)
{
    // Only a plain Space is taken, ahead of the base class, which has its own use for that key.
    // With a modifier it goes on to the handling below.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        emit quickLookToggleRequested();
        event->accept();
        return;
    }
    if (const auto forward = FocusOrder::controlTabStep(*event)) {
        focusNextPrevChild(*forward);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

FileContextMenu *DocumentTableView::makeContextMenu(const QPoint &position)
{
    const QModelIndex index = indexAt(position);
    std::optional<QUuid> clicked;
    // The index belongs to the proxy. The table's row 0 may be row 5 of the store, and without
    // mapToSource the menu would open for another document.
    if (index.isValid())
        clicked = m_model->item(m_sortModel->mapToSource(index).row()).id;
    return new FileContextMenu(m_model->store(), m_settings,
                               FileContextMenu::contextMenuItem(*m_model->store(), clicked), m_menuHandlers,
                               this);
}
