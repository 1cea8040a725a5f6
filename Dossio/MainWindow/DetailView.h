#pragma once

#include <QPointer>
#include <QWidget>

class DocumentStore;
class PDFPreviewView;

// The preview pane of list mode: the window background, and over it the document preview of the
// store's selected document (else the first one). With an empty list only the background shows.
// The pane holds one PDFPreviewView for its whole life; that view follows the selection and every
// change of the list itself, so switching documents reuses it and a file already on screen is not
// loaded again. Main thread.
class DetailView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DetailView)

public:
    explicit DetailView(DocumentStore *store, QWidget *parent = nullptr);

    PDFPreviewView *preview() const { return m_preview; }

private:
    QPointer<DocumentStore> m_store;
    PDFPreviewView *m_preview;
};
