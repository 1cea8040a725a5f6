#pragma once

#include <QObject>

// The three preview zoom commands, broadcast to every live preview: the zoom buttons call the
// request functions and every PDF and image preview connects to all three signals and, while it is
// on screen, acts on its own document. No sender and no arguments travel with a command; step
// sizes and limits belong to each preview. One object per process, made on first use; main thread
// only.
class PreviewZoomCommands final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreviewZoomCommands)

public:
    static PreviewZoomCommands &shared();

    void resetZoom() { emit previewResetZoom(); }
    void zoomOut() { emit previewZoomOut(); }
    void zoomIn() { emit previewZoomIn(); }

signals:
    // Fit the document to the preview's width again and show its top.
    void previewResetZoom();
    // One step smaller.
    void previewZoomOut();
    // One step larger.
    void previewZoomIn();

private:
    PreviewZoomCommands() = default;
};
