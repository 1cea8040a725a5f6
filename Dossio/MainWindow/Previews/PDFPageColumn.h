#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QSizeF>

#include <functional>
#include <vector>

// Where the PDF preview draws its pages at one scale: one column, each page below the one before,
// `spacing` pixels apart, `margin` pixels round the column, every page centred across the column.
// A page of w × h points is w × scale by h × scale pixels (points per point, as in PreviewZoomMath).
// Coordinates are the document's, from its top left corner. A plain value.
class PDFPageColumn final
{
public:
    // The 9 + 9 pixels beside a page fitted to the width are the 18 points the fit leaves free.
    static constexpr int margin = 9;
    static constexpr int spacing = 8;
    // The document's sides at most: scroll positions and the sizes derived from them stay well
    // within int, however many pages a document has and however far it is zoomed.
    static constexpr int maximumSide = 1 << 30;

    // Pages of no size are laid out at PDFPreviewReading's fallback size.
    void setPages(const QList<QSizeF> &pointSizes);
    void setScale(double scale);

    int count() const { return int(m_points.size()); }
    QSizeF pointSize(int page) const { return m_points.at(page); }
    double scale() const { return m_scale; }
    // The whole column with its margins, in pixels; empty without pages.
    QSize documentSize() const { return m_documentSize; }
    // Page `page` in a column `columnWidth` wide (the wider of the document and the view).
    QRect pageRect(int page, int columnWidth) const;
    // The pages that reach into the rows from `top` to `bottom`: [first, end), both count() when
    // none does.
    std::pair<int, int> pagesBetween(double top, double bottom) const;

private:
    void layOut();
    // The first page from `from` on for which `holds` is true, count() when none; `holds` is false
    // up to some page and true from there.
    int firstPageWhere(int from, const std::function<bool(int)> &holds) const;
    double pageTop(int page) const { return m_tops.at(size_t(page)); }
    double pageHeight(int page) const { return m_points.at(page).height() * m_scale; }

    QList<QSizeF> m_points;
    std::vector<double> m_tops;
    double m_scale = 1;
    QSize m_documentSize;
};
