#include "MainWindow/Previews/PreviewFitWidth.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

int previewFitWidth(const QAbstractScrollArea &area)
{
    // With the bar always on (or always off) the widest viewport already is its width with the bar.
    const int widest = area.maximumViewportSize().width();
    if (area.verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded)
        return widest;
    // A shown bar shrinks the viewport by its size hint unless the style lays it over the content.
    const QScrollBar *bar = area.verticalScrollBar();
    const bool overlaps = bar->style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, nullptr, bar) > 0;
    if (overlaps)
        return widest;
    // Styles that frame only the viewport keep the bar apart from that frame by a spacing of their
    // own, which the bar takes from the viewport as well.
    QStyleOption option;
    option.initFrom(&area);
    const QStyle *style = area.style();
    const int spacing = style->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, &option, &area) != 0
                            ? style->pixelMetric(QStyle::PM_ScrollView_ScrollBarSpacing, &option, &area)
                            : 0;
    return widest - bar->sizeHint().width() - std::max(0, spacing);
}
