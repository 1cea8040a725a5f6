/*
 * Chooses between three ways to paint a cell from what the model's roles return for its index.
 * Plain text cells go to the base delegate; a pending bar, or an icon without text, is drawn by
 * hand over a background painted by the widget's style. initStyleOption() feeds both paths, since
 * the base paint and size hint call it too.
 */
#include "MainWindow/DocumentList/FileTableCellDelegate.h"

#include "MainWindow/DocumentList/DocumentItemModel.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

void FileTableCellDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (const QVariant mode = index.data(DocumentItemModel::TruncationModeRole); mode.isValid())
        option->textElideMode = static_cast<Qt::TextElideMode>(mode.toInt());
    option->decorationSize = QSize(16, 16);
}

QSize FileTableCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Adds 10 pixels to the font's height, so a font 16 high gives rows of at least 26; a taller
    // base hint stands.
    size.setHeight(std::max(size.height(), QFontMetrics(option.font).height() + 10));
    return size;
}

void FileTableCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    const QVariant barWidth = index.data(DocumentItemModel::PendingBarWidthRole);
    const bool iconOnly = index.data(Qt::DisplayRole).toString().isEmpty() &&
                          !index.data(Qt::DecorationRole).isNull() && !barWidth.isValid();
    if (!barWidth.isValid() && !iconOnly) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }

    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // The row's background and selection, without text.
    opt.text.clear();
    // Left set, the icon would be painted by the style as well as by the code below.
    opt.icon = QIcon();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect cell = option.rect;
    if (barWidth.isValid()) {
        const int margin = 6;
        // In a cell 60 wide a bar of 74 shrinks to 48; a cell narrower than both margins gets a
        // width of 0.
        const int width = std::min(barWidth.toInt(), std::max(0, cell.width() - 2 * margin));
        QColor fill = option.palette.color(QPalette::Text);
        fill.setAlphaF(0.16f);
        QPainterPath path;
        path.addRoundedRect(QRectF(cell.left() + margin, cell.center().y() - 5.5 + 0.5, width, 11), 4, 4);
        painter->fillPath(path, fill);
    } else {
        const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
        // QRect::center() rounds down, which the + 1 makes up for: in a 32 × 24 cell at the origin
        // the centre is (15, 11) and the box starts at (8, 4).
        const QRect box(cell.center().x() - 8 + 1, cell.center().y() - 8 + 1, 16, 16);
        icon.paint(painter, box, Qt::AlignCenter,
                   option.state.testFlag(QStyle::State_Selected) ? QIcon::Selected : QIcon::Normal);
    }
    painter->restore();
}
