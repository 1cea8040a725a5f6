/*
 * Computes page positions for a vertical column. setPages() and setScale() both run layOut(),
 * which stores unrounded page tops and the document size; pageRect() and pagesBetween() only read
 * these, so they always match the latest pages and scale.
 */
#include "MainWindow/Previews/PDFPageColumn.h"

#include "Extraction/PDFPreviewReading.h"

#include <algorithm>
#include <cmath>

namespace {

int clampedSide(double pixels)
{
    return int(std::clamp(std::lround(pixels), 0L, long(PDFPageColumn::maximumSide)));
}

} // namespace

void PDFPageColumn::setPages(const QList<QSizeF> &pointSizes)
{
    m_points.clear();
    m_points.reserve(pointSizes.size());
    for (const QSizeF &size : pointSizes)
        m_points.append(
            PDFPreviewReading::presentablePageSize(size).value_or(PDFPreviewReading::fallbackPageSize));
    layOut();
}

void PDFPageColumn::setScale(double scale)
{
    m_scale = scale;
    layOut();
}

void PDFPageColumn::layOut()
{
    m_tops.assign(size_t(m_points.size()), 0);
    if (m_points.isEmpty()) {
        m_documentSize = QSize();
        return;
    }
    double y = margin;
    double widest = 0;
    for (int page = 0; page < count(); ++page) {
        m_tops[size_t(page)] = y;
        y += pageHeight(page) + spacing;
        widest = std::max(widest, m_points.at(page).width() * m_scale);
    }
    // The last page added a gap that is not there; it is swapped for the bottom margin. Two pages
    // of 100 × 200 at scale 1 have tops 9 and 217, y ends the loop at 425, and the document is 118
    // × 426.
    y += margin - spacing;
    m_documentSize = QSize(clampedSide(widest + 2 * margin), clampedSide(y));
}

QRect PDFPageColumn::pageRect(int page, int columnWidth) const
{
    const double width = m_points.at(page).width() * m_scale;
    const double left = (std::max(columnWidth, m_documentSize.width()) - width) / 2;
    const int top = clampedSide(pageTop(page));
    // Edges are rounded, not the height, so rounding errors do not add up down the column.
    const int bottom = clampedSide(pageTop(page) + pageHeight(page));
    const int x = clampedSide(left);
    // A page keeps at least one pixel each way, however small the scale.
    return QRect(x, top, std::max(1, clampedSide(left + width) - x), std::max(1, bottom - top));
}

std::pair<int, int> PDFPageColumn::pagesBetween(double top, double bottom) const
{
    // Written as a negation so that a NaN bound also gives no pages.
    if (m_points.isEmpty() || !(bottom > top))
        return {count(), count()};
    // The pages are in order down the column: the first whose bottom lies below `top`, then every
    // page from there that starts above `bottom`.
    const int first = firstPageWhere(
        0, [&](int page) { return pageTop(page) + pageHeight(page) > top; });
    // With tops 9 and 217 and height 200, rows 100 to 220 give [0, 2): page 0 ends at 209, page 1
    // starts before 220.
    const int end = firstPageWhere(first, [&](int page) { return pageTop(page) >= bottom; });
    return {first, end};
}

// Binary search; high is only ever count() or a page where holds was true, so an empty range
// returns count().
int PDFPageColumn::firstPageWhere(int from, const std::function<bool(int)> &holds) const
{
    int low = from;
    int high = count();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (holds(middle))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}
