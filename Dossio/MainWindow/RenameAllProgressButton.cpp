/*
 * Draws a capsule button whose background fills with the progress of a batch and whose symbol
 * becomes a turning arc while it is busy. The setters store a value, bring the timers and
 * m_drawnFill into line with it and ask for a repaint, and paintEvent draws from that state. Two
 * clocks run independently: m_fillAnimation moves m_drawnFill towards the clamped progress, and
 * m_busyTimer steps the arc's angle. The static functions work on their arguments alone, so an
 * owner can compute a title or a progress value without a button.
 */
#include "MainWindow/RenameAllProgressButton.h"

#include "Documents/DocumentRenamer.h"

#include "MainWindow/SymbolIcons.h"

#include <QEasingCurve>
#include <QPainter>
#include <QStyle>

#include <cmath>

namespace {

constexpr int horizontalPadding = 14;
constexpr int verticalPadding = 6;
constexpr int symbolSize = 14;
constexpr int iconSpacing = 6;

// A critically damped spring with a response of 0.24 s: 1 - (1 + wt) e^(-wt), w = 2 pi / 0.24.
// The animation runs 0.6 s, by when the spring has settled to well under a pixel.
qreal springProgress(qreal fraction)
{
    // The 0.6 is the animation's duration in seconds and has to match setDuration(600) in the
    // constructor. At fraction 0.4, 0.24 s have passed, w * seconds is 2 pi and the result is
    // about 0.986.
    const qreal seconds = fraction * 0.6;
    const qreal w = 2 * M_PI / 0.24;
    return 1 - (1 + w * seconds) * std::exp(-w * seconds);
}

double clampedFill(bool shows, double progress)
{
    // Written as a negated comparison so that NaN gives 0 as well.
    if (!shows || !(progress > 0))
        return 0;
    return std::min(progress, 1.0);
}

} // namespace

RenameAllProgressButton::RenameAllProgressButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("renameAllButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    m_fillAnimation.setDuration(600);
    QEasingCurve curve;
    curve.setCustomType(springProgress);
    m_fillAnimation.setEasingCurve(curve);
    connect(&m_fillAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_drawnFill = value.toDouble();
        update();
    });
    // The steps of the processing indicator in the document list.
    m_busyTimer.setInterval(80);
    // Twelve steps of 30 degrees make a turn in 0.96 s. Only the symbol's rectangle is repainted,
    // so the arc has to stay inside it.
    connect(&m_busyTimer, &QTimer::timeout, this, [this] {
        m_busyPhase = (m_busyPhase + 30) % 360;
        update(symbolRect());
    });
}

void RenameAllProgressButton::setBusy(bool busy)
{
    // A repeated call must not set the arc back to its starting angle.
    if (busy == m_busy)
        return;
    m_busy = busy;
    m_busyPhase = 0;
    if (busy) {
        m_busyTimer.start();
        // The window's busy cursor shows through: a cursor of its own would not show while the
        // button is disabled, as it is while busy.
        unsetCursor();
        setAccessibleDescription(QStringLiteral("Renaming files"));
    } else {
        m_busyTimer.stop();
        setCursor(Qt::PointingHandCursor);
        setAccessibleDescription(QString());
    }
    update();
}

// Centres symbol, gap and text as one group, but never starts left of the padding. With a text 100
// wide the group is 120: a width of 200 puts the symbol at 40, a width of 130 would put it at 5
// and gives 14 instead.
QRect RenameAllProgressButton::symbolRect() const
{
    const QFontMetrics metrics(font());
    const int contentWidth = symbolSize + iconSpacing + metrics.horizontalAdvance(text());
    const int left = std::max(horizontalPadding, (width() - contentWidth) / 2);
    return {left, (height() - symbolSize) / 2, symbolSize, symbolSize};
}

void RenameAllProgressButton::setProgress(double progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    const double target = clampedFill(m_showsProgressFill, m_progress);
    // Starting again from the fraction drawn now lets a change in the middle of an animation carry
    // on without a jump.
    m_fillAnimation.stop();
    // A hidden button takes the target at once, so it does not animate old progress when it is
    // next shown.
    if (isVisible()) {
        m_fillAnimation.setStartValue(m_drawnFill);
        m_fillAnimation.setEndValue(target);
        m_fillAnimation.start();
    } else {
        m_drawnFill = target;
    }
    update();
}

void RenameAllProgressButton::setShowsProgressFill(bool shows)
{
    if (shows == m_showsProgressFill)
        return;
    m_showsProgressFill = shows;
    // A running animation would overwrite the value set below. The fill jumps here instead of
    // sliding, and m_progress is kept, so switching the fill on again shows the current progress.
    m_fillAnimation.stop();
    m_drawnFill = clampedFill(m_showsProgressFill, m_progress);
    update();
}

QSize RenameAllProgressButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    const int height = std::max(metrics.height(), symbolSize) + 2 * verticalPadding;
    // For a text 100 wide this gives 148, the width at which symbolRect() places the symbol
    // exactly at the padding.
    return {2 * horizontalPadding + symbolSize + iconSpacing + textWidth, height};
}

QString RenameAllProgressButton::title(qsizetype renamableCount)
{
    if (renamableCount == 1)
        return QStringLiteral("Rename 1 File");
    return QStringLiteral("Rename ") + QString::number(renamableCount) + QStringLiteral(" Files");
}

qsizetype RenameAllProgressButton::renamableItemCount(const QList<PDFRenameItem> &items)
{
    return std::count_if(items.cbegin(), items.cend(), &DocumentRenamer::canRename);
}

double RenameAllProgressButton::renameProgress(const QList<PDFRenameItem> &items)
{
    // Avoids dividing by zero below.
    if (items.isEmpty())
        return 0;
    using Kind = PDFRenameItem::ProcessingState::Kind;
    // Every state but these two counts as done, whatever its outcome: of four items with one
    // queued and one processing, the result is 0.5.
    const auto done = std::count_if(items.cbegin(), items.cend(), [](const PDFRenameItem &item) {
        return !item.state.is(Kind::queued) && !item.state.is(Kind::processing);
    });
    return static_cast<double>(done) / static_cast<double>(items.size());
}

bool RenameAllProgressButton::usesFilledTextColor(bool showsProgressFill, double progress)
{
    return showsProgressFill && progress > 0 && std::min(progress, 1.0) >= 0.85;
}

QPainterPath RenameAllProgressButton::progressFillPath(const QRectF &rect, qreal radius,
                                                       bool roundsTrailingEdge)
{
    // Keeps opposite corners from overlapping on a narrow fill: 10 wide and 30 high with a radius
    // of 15 gives 5.
    const qreal r = std::min({radius, rect.width() / 2, rect.height() / 2});
    const qreal t = roundsTrailingEdge ? r : 0;
    QPainterPath path;
    // Runs clockwise from the top left. Each rounded corner is a quadratic curve with the
    // rectangle's corner as its control point; with a straight trailing edge t is 0 and the lines
    // meet in the corner.
    path.moveTo(rect.left() + r, rect.top());
    path.lineTo(rect.right() - t, rect.top());
    if (roundsTrailingEdge)
        path.quadTo(rect.right(), rect.top(), rect.right(), rect.top() + r);
    else
        path.lineTo(rect.right(), rect.top());
    path.lineTo(rect.right(), rect.bottom() - t);
    if (roundsTrailingEdge)
        path.quadTo(rect.right(), rect.bottom(), rect.right() - r, rect.bottom());
    else
        path.lineTo(rect.right(), rect.bottom());
    path.lineTo(rect.left() + r, rect.bottom());
    path.quadTo(rect.left(), rect.bottom(), rect.left(), rect.bottom() - r);
    path.lineTo(rect.left(), rect.top() + r);
    path.quadTo(rect.left(), rect.top(), rect.left() + r, rect.top());
    path.closeSubpath();
    return path;
}

void RenameAllProgressButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.75);
    // setOpacity replaces the value set before, so disabled wins over pressed.
    if (!isEnabled() && !m_busy)
        painter.setOpacity(0.5);

    // Half a pixel inwards, the one-pixel outline falls on whole pixels and is not cut off at the
    // widget's edge.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal r = bounds.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, r, r);
    // A narrow fill has smaller corners than the capsule and would stick out of its round end
    // without the clip.
    painter.setClipPath(capsule);

    // Busy, it is disabled but drawn in the colours of an enabled button.
    QPalette colors = palette();
    if (m_busy && !isEnabled())
        colors.setCurrentColorGroup(isActiveWindow() ? QPalette::Active : QPalette::Inactive);
    painter.fillPath(capsule, colors.color(QPalette::Base));
    if (m_drawnFill > 0) {
        const QRectF fill(bounds.left(), bounds.top(), bounds.width() * m_drawnFill, bounds.height());
        painter.fillPath(progressFillPath(fill, r, m_drawnFill >= 1), colors.color(QPalette::Highlight));
    }
    // The outline's pen lies half outside the path, and the clip would cut that half away.
    painter.setClipping(false);
    QColor outline = colors.color(QPalette::Mid);
    outline.setAlphaF(0.65f);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(capsule);

    // Goes by the progress that was set, not by the fraction drawn, so the text changes colour at
    // once while the fill is still moving.
    const QColor textColor = usesFilledTextColor(m_showsProgressFill, m_progress)
                                 ? colors.color(QPalette::HighlightedText)
                                 : colors.color(QPalette::ButtonText);
    const QRect iconRect = symbolRect();
    if (m_busy) {
        painter.setPen(QPen(textColor, 2, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree and count anticlockwise, so the negative start
        // turns the arc clockwise; 270 degrees leave a quarter open. The inset leaves room for the
        // pen's width inside symbolRect().
        painter.drawArc(QRectF(iconRect).adjusted(1.5, 1.5, -1.5, -1.5), -m_busyPhase * 16, 270 * 16);
    } else {
        painter.drawPixmap(iconRect, SymbolIcons::ownPixmap(QStringLiteral("play.fill"), textColor,
                                                            iconRect.size(), devicePixelRatioF()));
    }
    painter.setPen(textColor);
    // QRect::right() is the last column inside the rectangle, hence the 1: a symbol at 40 ends at
    // 53 and the text starts at 60.
    const QRect textRect(iconRect.right() + 1 + iconSpacing, 0, width() - iconRect.right() - iconSpacing,
                         height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
}
