#pragma once

#include "Documents/PDFRenameItem.h"

#include <QWidget>

#include <memory>
#include <optional>

class PDFPreviewView;
class PreviewImageSource;

// The Quick Look window: a tool window beside the main window that shows one file with the same
// preview views as the main window. It is shown without taking focus, so the file table keeps
// Space and Escape; Space and Escape typed into the window itself close it too. A closed window
// reads no picture: one still being read is dropped. Only QuickLookPreviewPresenter makes one.
// Main thread only.
class QuickLookPreviewWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuickLookPreviewWindow)

public:
    // `source`: where its preview's pictures come from (the presenter's).
    explicit QuickLookPreviewWindow(std::shared_ptr<PreviewImageSource> source, QWidget *parent = nullptr);
    ~QuickLookPreviewWindow() override;

    // Shows the file as asked for (an update of what the window shows); `item` is the listed
    // document at that path, if any: without one, a PDF is not opened.
    void showFile(const QString &path, const std::optional<PDFRenameItem> &item);
    // Follows a change of the listed document shown: its state, its place after a rename. The
    // same file in the same state changes nothing on screen.
    void followItem(const PDFRenameItem &item);
    PDFPreviewView *preview() const { return m_preview; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    PDFPreviewView *m_preview;
};
