#pragma once

#include <QWidget>

class CurrentDocument;
class PDFPreviewView;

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
    explicit DetailView(CurrentDocument *document, QWidget *parent = nullptr);

    PDFPreviewView *preview() const { return m_preview; }

private:
    PDFPreviewView *m_preview;
};
