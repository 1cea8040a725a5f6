/*
 * Paints a document as a two-line row: the original name with a state symbol, then an arrow with
 * the proposed name, the failure text or a placeholder bar. The model supplies the item by row
 * number, so painting and tooltips both check the row first. sizeHint and paint share the same
 * paddings and font heights and must change together. statusSymbolRect gives the symbol's place to
 * both paint and helpEvent, so the tooltip area follows the drawing.
 */
#include "MainWindow/DocumentList/FileRowDelegate.h"

#include "MainWindow/ColorContrast.h"
#include "MainWindow/DocumentList/DocumentItemModel.h"
#include "MainWindow/SymbolIcons.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace {

using StateKind = PDFRenameItem::ProcessingState::Kind;

constexpr int horizontalPadding = 20;
constexpr int verticalPadding = 10;
constexpr int lineSpacing = 5;
constexpr int indicatorSize = 14;

QFont captionFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

// Multiplies the alpha already there, so calls add up: 0.6 and then 0.75 leave 0.45.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

// Draws the symbol for one state within the box. The painter is saved and restored, so pen, brush
// and antialiasing don't leak into the rest of the row.
void drawIndicator(QPainter *painter, const QRect &box, const PDFRenameItem::ProcessingState &state,
                   const QColor &secondary, const QColor &tint, int spinnerPhase)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(box).center();
    switch (state.kind()) {
    case StateKind::queued:
        painter->setPen(QPen(withAlpha(secondary, 0.45), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(centre, 3.5, 3.5);
        break;
    case StateKind::processing: {
        painter->setPen(QPen(tint, 2, Qt::SolidLine, Qt::RoundCap));
        const QRectF arc(centre.x() - 6, centre.y() - 6, 12, 12);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negative start
        // turns the spinner clockwise as the phase grows. A phase of 90 starts the arc at the
        // bottom; the 270 degree span leaves a quarter open.
        painter->drawArc(arc, -spinnerPhase * 16, 270 * 16);
        break;
    }
    case StateKind::ready:
        painter->setPen(Qt::NoPen);
        painter->setBrush(withAlpha(secondary, 0.55));
        painter->drawEllipse(centre, 4, 4);
        break;
    case StateKind::renamed:
        painter->drawPixmap(box, SymbolIcons::ownPixmap(QStringLiteral("checkmark.circle.fill"),
                                                        QColor(0x28, 0xa7, 0x45), box.size(),
                                                        painter->device()->devicePixelRatioF()));
        break;
    case StateKind::failed:
        painter->drawPixmap(box, SymbolIcons::ownPixmap(QStringLiteral("exclamationmark.triangle.fill"),
                                                        QColor(0xd9, 0x30, 0x25), box.size(),
                                                        painter->device()->devicePixelRatioF()));
        break;
    }
    painter->restore();
}

} // namespace

// Starts from the palette's highlight colours and shifts only the fill until the secondary text,
// the weaker of the two, reaches the wanted contrast. The primary text keeps its palette colour.
FileRowDelegate::SelectedRowColors FileRowDelegate::selectedRowColors(const QPalette &palette,
                                                                      QPalette::ColorGroup group)
{
    constexpr double readableContrast = 4.5;
    constexpr qreal secondaryStrength = 0.85;
    QColor text = palette.color(group, QPalette::HighlightedText);
    // Both colours are made opaque, so the contrast is measured on what will really be seen.
    text.setAlpha(255);
    QColor fill = palette.color(group, QPalette::Highlight);
    fill.setAlpha(255);
    // Fixed once, so that the steps below keep going one way: a fill of value 210 drops to 200
    // under light text, and one of 100 rises to 105 under dark text.
    const bool lightText = ColorContrast::relativeLuminance(text) > ColorContrast::relativeLuminance(fill);
    // The secondary text is the primary blended into the fill, so it has to be computed again
    // after each change of the fill.
    QColor secondary = ColorContrast::composited(withAlpha(text, secondaryStrength), fill);
    // Each step moves the fill away from the text; black or white is reached well within the bound.
    for (int step = 0; step < 100 && ColorContrast::contrastRatio(secondary, fill) < readableContrast;
         ++step) {
        // lighter() gives up saturation once the value is full, so it ends at white.
        fill = lightText ? fill.darker(105) : fill.lighter(105);
        secondary = ColorContrast::composited(withAlpha(text, secondaryStrength), fill);
    }
    return {fill, text, secondary};
}

FileRowDelegate::FileRowDelegate(DocumentItemModel *model, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
{}

QRect FileRowDelegate::statusSymbolRect(const QRect &rowRect, const QFont &font)
{
    const QRect content =
        rowRect.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    const QRect line1(content.left(), content.top(), content.width(),
                      QFontMetrics(captionFont(font)).height());
    return {line1.right() - indicatorSize + 1, line1.center().y() - indicatorSize / 2, indicatorSize,
            indicatorSize};
}

bool FileRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // A little larger than the symbol: it is small to aim at.
    const QRect hotspot = statusSymbolRect(option.rect, option.font).adjusted(-4, -4, 4, 4);
    // Anything but a tooltip request over the symbol of an existing row goes to the base class.
    // The row is checked before the item is fetched below.
    if (event->type() != QEvent::ToolTip || !index.isValid() || index.row() >= m_model->rowCount() ||
        !hotspot.contains(event->pos()))
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // Passing the hotspot makes Qt hide the tip once the cursor leaves that area.
    QToolTip::showText(event->globalPos(), DocumentItemModel::statusToolTip(m_model->item(index.row())),
                       view->viewport(), hotspot);
    return true;
}

QSize FileRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const QFontMetrics caption(captionFont(option.font));
    const QFontMetrics body(option.font);
    // Mirrors the layout in paint: with a caption height of 14 and a body height of 17 the row is
    // 10 + 14 + 5 + 17 + 10 = 56. The minimum of 15 leaves room for the placeholder bar under
    // small fonts.
    const int height =
        verticalPadding + caption.height() + lineSpacing + std::max(body.height(), 15) + verticalPadding;
    return {200, height};
}

void FileRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    // An index may briefly outlive its row; nothing is drawn then.
    if (!index.isValid() || index.row() >= m_model->rowCount())
        return;
    const PDFRenameItem &item = m_model->item(index.row());
    const QPalette &palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group =
        (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;

    painter->save();
    // Worked out for selected rows only; the empty value is never read otherwise.
    const SelectedRowColors selection = selected ? selectedRowColors(palette, group) : SelectedRowColors{};
    if (selected)
        painter->fillRect(option.rect, selection.fill);

    const QColor primary = selected ? selection.primary : palette.color(group, QPalette::Text);
    // A selected row takes the contrast-adjusted colour as it is, since fading it further would
    // undo the adjustment. Otherwise secondary is at 0.6 of the text's alpha and the original name
    // at 0.45.
    const QColor secondary = selected ? selection.secondary : withAlpha(primary, 0.6);
    const QColor nameInk = selected ? selection.secondary : withAlpha(secondary, 0.75);
    // The usual tint is the highlight colour, which would hardly show on a selected row's fill, so
    // the text colour replaces it there.
    const QColor tint = selected ? primary : palette.color(QPalette::Highlight);

    const QRect content =
        option.rect.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    const QFont caption = captionFont(option.font);
    const QFontMetrics captionMetrics(caption);
    const QFontMetrics bodyMetrics(option.font);

    // Line 1: the name the file was added under, then the state indicator at the trailing edge.
    const QRect line1(content.left(), content.top(), content.width(), captionMetrics.height());
    const QRect indicator = statusSymbolRect(option.rect, option.font);
    // Keeps 8 pixels clear before the symbol: with content 160 wide the name gets 138. The lower
    // bound of 0 covers rows too narrow for both.
    const QRect nameRect(line1.left(), line1.top(), std::max(0, line1.width() - indicatorSize - 8),
                         line1.height());
    painter->setFont(caption);
    painter->setPen(nameInk);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      captionMetrics.elidedText(item.originalName, Qt::ElideRight, nameRect.width()));
    drawIndicator(painter, indicator, item.state, secondary, tint, m_spinnerPhase);

    // Line 2: an arrow, then the proposed file name, why the document failed, or a placeholder bar
    // while its name is still to come.
    const int line2Height = std::max(bodyMetrics.height(), 15);
    const QRect line2(content.left(), line1.bottom() + 1 + lineSpacing, content.width(), line2Height);
    const int arrowSize = 14;
    const QRect arrow(line2.left(), line2.center().y() - arrowSize / 2, arrowSize, arrowSize);
    painter->drawPixmap(arrow, SymbolIcons::ownPixmap(QStringLiteral("arrow.right"), secondary, arrow.size(),
                                                      painter->device()->devicePixelRatioF()));
    // Starts 6 pixels after the arrow and ends with the line: for a line from 20 to 179, the arrow
    // ends at 33 and the name runs from 40 to 179.
    const QRect nameArea(arrow.right() + 1 + 6, line2.top(), std::max(0, line2.right() - arrow.right() - 6),
                         line2.height());
    // A proposed name is tested first, so a failed document that has one shows the name, and the
    // symbol alone tells of the failure.
    if (const auto proposed = item.proposedFilename()) {
        painter->setFont(option.font);
        painter->setPen(primary);
        painter->drawText(nameArea, Qt::AlignLeft | Qt::AlignVCenter,
                          bodyMetrics.elidedText(*proposed, Qt::ElideRight, nameArea.width()));
    } else if (item.state.is(StateKind::failed)) {
        painter->setFont(option.font);
        painter->setPen(secondary);
        painter->drawText(
            nameArea, Qt::AlignLeft | Qt::AlignVCenter,
            bodyMetrics.elidedText(DocumentItemModel::statusToolTip(item), Qt::ElideRight, nameArea.width()));
    } else {
        // Stands in for the text at the same vertical centre, 220 wide at most and narrower when
        // the row is.
        const QRectF bar(nameArea.left(), nameArea.center().y() - 7.5, std::min(220, nameArea.width()), 15);
        QPainterPath path;
        path.addRoundedRect(bar, 4, 4);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(path, withAlpha(secondary, 0.32));
    }

    // The row's own separator, over the padding.
    QColor separator = palette.color(QPalette::Mid);
    separator.setAlphaF(0.7f);
    // Uses the last pixel row inside this row, so the next row's painting does not cover it. Drawn
    // after the selection fill, it stays visible on selected rows too.
    painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1), separator);
    painter->restore();
}
