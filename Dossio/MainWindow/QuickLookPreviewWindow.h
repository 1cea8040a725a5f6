#pragma once

#include "Documents/PDFRenameItem.h"

#include <QWidget>

#include <functional>

class PDFPreviewView;

// The Quick Look window: a tool window beside the main window that shows one file with the same
// preview views as the main window. It is shown without taking focus, so the file table keeps
// Space and Escape; Space and Escape typed into the window itself close it too. Only
// QuickLookPreviewPresenter makes one. Main thread only.
class QuickLookPreviewWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuickLookPreviewWindow)

public:
    explicit QuickLookPreviewWindow(QWidget *parent = nullptr);
    ~QuickLookPreviewWindow() override;

    // Shows the file; `mayOpenPDF` tells whether reading it has succeeded.
    void showFile(const QString &path, bool mayOpenPDF);
    PDFPreviewView *preview() const { return m_preview; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    PDFPreviewView *m_preview;
};
