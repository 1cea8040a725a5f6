#include "MainWindow/Previews/PreviewFitWidth.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QStyle>

int previewFitWidth(const QAbstractScrollArea &area)
{
    // With the bar always on (or always off) the widest viewport already is its width with the bar.
    const int widest = area.maximumViewportSize().width();
    if (area.verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded)
        return widest;
    // A shown bar shrinks the viewport by its size hint unless the style lays it over the content.
    const QScrollBar *bar = area.verticalScrollBar();
    const bool overlaps = bar->style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, nullptr, bar) > 0;
    return overlaps ? widest : widest - bar->sizeHint().width();
}
