#pragma once

#include "MainWindow/Previews/PreviewZoomCommands.h"

#include <QAbstractScrollArea>
#include <QObject>

#include <functional>

// The zoom input every preview takes the same way: the three commands of PreviewZoomCommands
// ("previewZoomIn", "previewZoomOut", "previewResetZoom") and the pinch gesture, on the view itself
// and on its viewport. A pinch is handed to the view's magnify(delta) and accepted; every other
// event goes on as before. Created by the view in its constructor and owned by it, so the commands
// reach the view for as long as it lives, and only while it is on screen: a zoom applies to what
// is shown, so a view hidden behind another in its pane, or in a window that is not shown, keeps
// its scale (an image shown again is fitted unless it was zoomed while on screen). Main thread
// only.
class PreviewZoomInput final : public QObject
{
    Q_DISABLE_COPY_MOVE(PreviewZoomInput)

public:
    // `View` is a scroll area with the slots zoomIn(), zoomOut(), resetZoom() and magnify(double).
    template<typename View>
    explicit PreviewZoomInput(View *view)
        : PreviewZoomInput(static_cast<QAbstractScrollArea *>(view),
                           [view](double magnification) { view->magnify(magnification); })
    {
        PreviewZoomCommands &commands = PreviewZoomCommands::shared();
        const auto whileShown = [view](void (View::*step)()) {
            return [view, step] {
                if (view->isVisible())
                    (view->*step)();
            };
        };
        connect(&commands, &PreviewZoomCommands::previewZoomOut, view, whileShown(&View::zoomOut));
        connect(&commands, &PreviewZoomCommands::previewZoomIn, view, whileShown(&View::zoomIn));
        connect(&commands, &PreviewZoomCommands::previewResetZoom, view, whileShown(&View::resetZoom));
    }
    ~PreviewZoomInput() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PreviewZoomInput(QAbstractScrollArea *view, std::function<void(double)> magnify);

    std::function<void(double)> m_magnify;
};
