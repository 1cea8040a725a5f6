#pragma once

#include <QStyledItemDelegate>

class DocumentItemModel;

// Draws one document of the list as two lines: the name it was added under with its state
// indicator, then an arrow and the file name it will get (or a grey bar until one exists), padded
// 20 × 10 with a hairline below. Reads the item straight from the shared model.
class FileRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileRowDelegate)

public:
    FileRowDelegate(DocumentItemModel *model, QObject *parent = nullptr);

    // The angle (degrees) of the processing spinner; the list advances it while work runs.
    void setSpinnerPhase(int degrees) { m_spinnerPhase = degrees; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    DocumentItemModel *m_model;
    int m_spinnerPhase = 0;
};
