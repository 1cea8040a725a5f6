#pragma once

#include <QStyledItemDelegate>

// Draws the file table's cells: text truncated the way its column asks (names in the middle,
// values at the end), a grey rounded bar while a missing value is still being extracted, and the
// state icon centred in the untitled status column.
class FileTableCellDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileTableCellDelegate)

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
