#pragma once

#include <QWidget>

#include <memory>

class CurrentDocument;
class PDFPreviewView;
class PreviewImageSource;

// The preview pane of list mode: the window background, and over it the document preview of the
// window's CurrentDocument (the selected document, else the first one). With an empty list only
// the background shows. The pane holds one PDFPreviewView for its whole life; that view follows
// the CurrentDocument itself, so switching documents reuses it and a file already on screen is not
// loaded again. Main thread.
class DetailView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DetailView)

public:
    // `previews`: where the preview's pictures come from (the application's PreviewImageSource).
    DetailView(CurrentDocument *document, std::shared_ptr<PreviewImageSource> previews,
               QWidget *parent = nullptr);

    PDFPreviewView *preview() const { return m_preview; }

private:
    PDFPreviewView *m_preview;
};
