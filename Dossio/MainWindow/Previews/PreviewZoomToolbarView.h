#pragma once

#include <QWidget>

class QToolButton;

// The three preview zoom buttons: "Fit Width", "Zoom Out", "Zoom In", icon only. Each sends its
// command through PreviewZoomCommands::shared() and nothing else (no analytics).
//
// Placement: the main window's toolbar, in a group of its own, shown in list mode only and only
// while the store's selectedItem() gives a document. Needs nothing (no store, no selection).
class PreviewZoomToolbarView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreviewZoomToolbarView)

public:
    explicit PreviewZoomToolbarView(QWidget *parent = nullptr);
    ~PreviewZoomToolbarView() override;

    QToolButton *fitWidthButton() const { return m_fitWidth; }
    QToolButton *zoomOutButton() const { return m_zoomOut; }
    QToolButton *zoomInButton() const { return m_zoomIn; }

private:
    QToolButton *m_fitWidth;
    QToolButton *m_zoomOut;
    QToolButton *m_zoomIn;
};
