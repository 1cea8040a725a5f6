/*
 * Presents the store's item list as table cells without copying the items: rows are read from the
 * store at each call, and only the column list and the icons by file suffix are kept here. The
 * constructor ties the store's paired before and after signals to Qt's begin and end calls, so
 * each pair must enclose the store's own change of the list. Requests for a cell arrive in data(),
 * which looks up the item and the column's kind and passes them to the text and icon helpers.
 * After construction, columns change only through updateCustomColumns().
 */
#include "MainWindow/DocumentList/DocumentItemModel.h"

#include "MainWindow/SymbolIcons.h"

#include <QApplication>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPalette>

namespace {

using Kind = PDFRenameItemTableComparator::Column::Kind;
using StateKind = PDFRenameItem::ProcessingState::Kind;

// Must equal the number of leading columns that do not depend on the custom tokens, because
// updateCustomColumns() replaces everything from this index on. The first custom column is
// therefore section 12.
const int builtInColumnCount = 12;

QString statusSymbol(StateKind kind)
{
    switch (kind) {
    case StateKind::queued:
        return QStringLiteral("clock");
    case StateKind::processing:
        return QStringLiteral("arrow.triangle.2.circlepath");
    case StateKind::ready:
        return QStringLiteral("checkmark.circle");
    case StateKind::renamed:
        return QStringLiteral("checkmark.circle.fill");
    case StateKind::failed:
        return QStringLiteral("exclamationmark.triangle.fill");
    }
    // Reached only for a value that is none of the enumerators. The switch has no default, so a
    // compiler can warn when a new state is not handled.
    return {};
}

QColor statusTint(StateKind kind, const QPalette &palette)
{
    QColor secondary = palette.color(QPalette::Text);
    // Queued and ready take the palette's text colour at 55 percent opacity, so they stay muted in
    // light and dark themes alike.
    secondary.setAlphaF(0.55f);
    switch (kind) {
    case StateKind::processing:
        return palette.color(QPalette::Highlight);
    case StateKind::renamed:
        return QColor(0x28, 0xa7, 0x45);
    case StateKind::failed:
        return QColor(0xd9, 0x30, 0x25);
    case StateKind::queued:
    case StateKind::ready:
        break;
    }
    return secondary;
}

// The state's symbol in its own colour, and in the selection's text colour on a selected row
// (the processing symbol would otherwise vanish into the selection, which has its colour).
QIcon statusIcon(const PDFRenameItem &item)
{
    const QPalette palette = QApplication::palette();
    const StateKind kind = item.state.kind();
    return SymbolIcons::ownIcon(statusSymbol(kind), statusTint(kind, palette),
                                palette.color(QPalette::HighlightedText));
}

} // namespace

DocumentItemModel::DocumentItemModel(DocumentStore *store, QObject *parent)
    : QAbstractTableModel(parent)
    , m_store(store)
    , m_columns(FileTableColumn::tableColumns(store->customTemplateTokens()))
{
    // The rows must not be in the store yet when this runs, since rowCount() reads the store
    // directly. Both numbers are inclusive: two files appended to a list of three arrive as 3 and
    // 4.
    connect(
        store, &DocumentStore::itemsAboutToBeInserted, this,
        [this](int first, int last) { beginInsertRows({}, first, last); });
    connect(store, &DocumentStore::itemsInserted, this, [this] { endInsertRows(); });
    connect(store, &DocumentStore::itemAboutToBeRemoved, this, [this](int position) {
        // Raised before beginRemoveRows, because the selection models drop the row during that
        // call and isRemovingRows() must already be true by then.
        m_isRemovingRows = true;
        beginRemoveRows({}, position, position);
    });
    connect(store, &DocumentStore::itemRemoved, this, [this] {
        // Slots of rowsRemoved run inside this call and still see the flag raised.
        endRemoveRows();
        m_isRemovingRows = false;
    });
    connect(store, &DocumentStore::itemsAboutToBeReset, this, [this] {
        m_isRemovingRows = true;
        beginResetModel();
    });
    connect(
        store, &DocumentStore::itemsReset, this,
        [this] {
            // The selection models reset on the signal sent from here, so the flag is lowered only
            // afterwards.
            endResetModel();
            m_isRemovingRows = false;
        });
    connect(store, &DocumentStore::itemChanged, this, [this](int position) {
        // No roles are named, which tells the views that all may have changed: one new state can
        // alter the icon, the tooltip, the texts and the pending bar.
        emit dataChanged(index(position, 0), index(position, static_cast<int>(m_columns.size()) - 1));
    });
    connect(store, &DocumentStore::customTemplateTokensChanged, this,
            &DocumentItemModel::updateCustomColumns);
}

void DocumentItemModel::updateCustomColumns()
{
    const QList<FileTableColumn> columns = FileTableColumn::tableColumns(m_store->customTemplateTokens());
    // An equal list returns early, so the views keep their sections and widths undisturbed.
    if (columns == m_columns)
        return;
    const int oldCount = static_cast<int>(m_columns.size());
    // The custom columns are replaced as a block. Going from 14 columns to 13 removes sections 12
    // to 13, then inserts section 12.
    if (oldCount > builtInColumnCount) {
        beginRemoveColumns({}, builtInColumnCount, oldCount - 1);
        // The list must shrink between the begin and end calls, since columnCount() reads its size
        // and views may ask for it as soon as the removal is announced.
        m_columns = m_columns.mid(0, builtInColumnCount);
        endRemoveColumns();
    }
    const int newCount = static_cast<int>(columns.size());
    if (newCount > builtInColumnCount) {
        beginInsertColumns({}, builtInColumnCount, newCount - 1);
        m_columns = columns;
        endInsertColumns();
    }
    m_columns = columns;
}

// Searches the list from the front, so the cost grows with the number of documents.
int DocumentItemModel::rowOfItem(const QUuid &id) const
{
    const QList<PDFRenameItem> &items = m_store->items();
    for (int row = 0; row < items.size(); ++row)
        if (items[row].id == id)
            return row;
    return -1;
}

int DocumentItemModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells have no children. A destroyed store clears the QPointer
    // and counts as an empty list.
    return parent.isValid() || !m_store ? 0 : static_cast<int>(m_store->items().size());
}

int DocumentItemModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

bool DocumentItemModel::isPending(const PDFRenameItem &item)
{
    return item.state.is(StateKind::queued) || item.state.is(StateKind::processing);
}

QString DocumentItemModel::statusToolTip(const PDFRenameItem &item)
{
    const QString message = item.state.failureMessage();
    return item.state.is(StateKind::failed) && !message.isEmpty() ? message : stateTitle(item.state);
}

QString DocumentItemModel::cellText(const PDFRenameItem &item, const FileTableColumn &column)
{
    if (column.value.kind() == Kind::statusIcon)
        return {};
    // Trimming turns a value of blanks into an empty text, which data() relies on when it decides
    // whether to show the pending bar.
    return columnDisplayValue(item, column.value).trimmed();
}

QString DocumentItemModel::listRowDescription(const PDFRenameItem &item)
{
    // The state indicator's label ("Queued", "Ready", "Renamed"; the processing spinner reads as its
    // state title, the failure triangle as "Failed" and the reason), then the generated name, or
    // its bar's label while one may still come.
    const std::optional<QString> proposed = item.proposedFilename();
    const bool failed = item.state.is(StateKind::failed);
    QString description = stateTitle(item.state);
    if (failed && !item.state.failureMessage().isEmpty())
        description += QStringLiteral(": ") + item.state.failureMessage();
    // A proposed name is read out even for a failed item. Without one, a failed item ends after
    // its reason, and any other item is announced as pending.
    if (proposed)
        return description + QStringLiteral(", ") + *proposed;
    return failed ? description : description + QStringLiteral(", Generated filename pending");
}

QIcon DocumentItemModel::fileIcon(const PDFRenameItem &item) const
{
    // The icon depends on the file's name only, one lookup per extension: the file is never
    // looked at (a desktop theme's file icons may open it, and a file swapped for a FIFO would
    // block the window).
    const QString suffix = QFileInfo(item.fileURL).suffix().toLower();
    // The key is the lower-case suffix, so A.PDF and b.pdf share one entry, and files without a
    // suffix share the empty key.
    if (const auto found = m_fileIcons.constFind(suffix); found != m_fileIcons.constEnd())
        return *found;
    static const QMimeDatabase types;
    const QMimeType type = types.mimeTypeForFile(item.fileURL, QMimeDatabase::MatchExtension);
    // The theme is asked for the exact type first, then for the generic one; a symbol is drawn
    // only if it has neither.
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull())
        icon =
            SymbolIcons::icon(QStringLiteral("doc.richtext"), QApplication::palette().color(QPalette::Text));
    m_fileIcons.insert(suffix, icon);
    return icon;
}

QVariant DocumentItemModel::data(const QModelIndex &index, int role) const
{
    // An index kept past a removal may point beyond the list; it gets an empty value here instead
    // of an invalid read.
    if (!index.isValid() || !m_store || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const PDFRenameItem &row = item(index.row());
    const FileTableColumn &column = m_columns.at(index.column());
    const Kind kind = column.value.kind();

    switch (role) {
    case Qt::DisplayRole:
        return cellText(row, column);
    case Qt::ToolTipRole:
        if (kind == Kind::statusIcon || kind == Kind::state)
            return statusToolTip(row);
        if (kind == Kind::originalName || kind == Kind::newFilename) {
            const QString text = cellText(row, column);
            // An invalid QVariant means that the cell has no tooltip.
            return text.isEmpty() ? QVariant() : QVariant(text);
        }
        return {};
    case Qt::DecorationRole:
        if (kind == Kind::originalName)
            return fileIcon(row);
        if (kind == Kind::statusIcon)
            return statusIcon(row);
        return {};
    case Qt::AccessibleTextRole:
        if (kind == Kind::statusIcon)
            return stateTitle(row.state);
        // Asks for the bar's own role, so the spoken text and the drawn bar depend on the same
        // condition.
        if (data(index, PendingBarWidthRole).isValid())
            return QStringLiteral("Value pending");
        return cellText(row, column);
    case Qt::AccessibleDescriptionRole:
        // The list shows this column as its two-line row: the indicator and line 2 are read here.
        if (kind == Kind::originalName)
            return listRowDescription(row);
        if (kind == Kind::statusIcon && row.state.is(StateKind::failed))
            return statusToolTip(row);
        return {};
    case Qt::TextAlignmentRole:
        if (kind == Kind::statusIcon)
            return QVariant::fromValue(Qt::AlignCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case ItemIDRole:
        return row.id;
    case PendingBarWidthRole:
        // A value that is already known is shown even while its item is still processing, and a
        // failed item without a value gets an empty cell, not a bar.
        if (column.placeholderWidth > 0 && isPending(row) && cellText(row, column).isEmpty())
            return column.placeholderWidth;
        return {};
    case TruncationModeRole:
        return static_cast<int>(column.truncationMode);
    default:
        return {};
    }
}

QVariant DocumentItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_columns.at(section).title;
    // A column without a visible title would be silent to a screen reader, so it is given a spoken
    // name.
    if (role == Qt::AccessibleTextRole && m_columns.at(section).title.isEmpty())
        return QStringLiteral("Status");
    return {};
}
