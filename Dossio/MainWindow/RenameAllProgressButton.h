#pragma once

#include "Documents/PDFRenameItem.h"

#include <QAbstractButton>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

// The toolbar's rename-all button: title and icon on a capsule whose background fills from the
// leading edge as the batch progresses. The fill shows only while `showsProgressFill` holds and
// the progress is above 0; its trailing edge is straight until the fill is complete, and the text
// turns to the highlighted-text colour from 85 % on. Changes of the fill animate (a critically
// damped spring of 0.24 s). While it is busy (a rename it started is under way) a turning arc takes
// the place of its symbol and it is drawn at full strength, though it takes no clicks then (its
// owner disables it). Main thread.
class RenameAllProgressButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RenameAllProgressButton)

public:
    explicit RenameAllProgressButton(QWidget *parent = nullptr);

    // A fraction; at or below 0 no fill, above 1 counts as 1.
    void setProgress(double progress);
    double progress() const { return m_progress; }
    void setShowsProgressFill(bool shows);
    bool showsProgressFill() const { return m_showsProgressFill; }
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // Where the symbol, or while busy the turning arc, is drawn.
    QRect symbolRect() const;

    QSize sizeHint() const override;

    // The rules of the style, as pure functions.
    // "Rename 1 File" for one, else "Rename <count> Files".
    static QString title(qsizetype renamableCount);
    // Ready items whose editable name is not blank.
    static qsizetype renamableItemCount(const QList<PDFRenameItem> &items);
    // Items neither queued nor processing, over all items; 0 for an empty list.
    static double renameProgress(const QList<PDFRenameItem> &items);
    // Whether the text takes the highlighted-text colour.
    static bool usesFilledTextColor(bool showsProgressFill, double progress);
    // The fill's outline in `rect`: leading corners rounded by `radius` (clamped to half the
    // rectangle), trailing corners only when `roundsTrailingEdge`.
    static QPainterPath progressFillPath(const QRectF &rect, qreal radius, bool roundsTrailingEdge);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_progress = 0;
    bool m_showsProgressFill = false;
    // The fraction drawn now, following m_progress through the animation.
    double m_drawnFill = 0;
    QVariantAnimation m_fillAnimation;
    bool m_busy = false;
    // The turning arc's angle in degrees, stepped by m_busyTimer.
    int m_busyPhase = 0;
    QTimer m_busyTimer;
};
