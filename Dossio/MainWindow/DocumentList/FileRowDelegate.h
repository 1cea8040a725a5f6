#pragma once

#include <QStyledItemDelegate>

#include <QColor>
#include <QPalette>

class DocumentItemModel;

// Draws one document of the list as two lines: the name it was added under with its state
// indicator, then an arrow and the file name it will get (a failed document without one: why it
// failed; else a grey bar until one exists), padded 20 × 10 with a hairline below. Reads the item
// straight from the shared model.
class FileRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileRowDelegate)

public:
    FileRowDelegate(DocumentItemModel *model, QObject *parent = nullptr);

    // The colours of a selected row: the selection's fill, its text colour for line 2 and the
    // same text colour at secondary strength for line 1 and the arrow, kept readable (contrast of
    // at least 4.5:1 with the fill). Where the palette's highlight is too light (or too dark) for
    // that, the fill is darkened (or lightened) until it is.
    struct SelectedRowColors
    {
        QColor fill;
        QColor primary;
        QColor secondary;
    };
    static SelectedRowColors selectedRowColors(const QPalette &palette, QPalette::ColorGroup group);

    // The angle (degrees) of the processing spinner; the list advances it while work runs.
    void setSpinnerPhase(int degrees) { m_spinnerPhase = degrees; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Over the state indicator the tooltip tells the state (a failed item's message); elsewhere
    // the row's own tooltip.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Where the state indicator of a row drawn in `rowRect` with `font` sits.
    static QRect statusSymbolRect(const QRect &rowRect, const QFont &font);

private:
    DocumentItemModel *m_model;
    int m_spinnerPhase = 0;
};
