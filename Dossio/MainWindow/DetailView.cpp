/*
 * Builds a pane filled edge to edge by one preview widget, which is handed the CurrentDocument
 * once and from then on follows it without further calls from the pane.
 */
#include "MainWindow/DetailView.h"

#include "MainWindow/Previews/PDFPreviewView.h"

#include <QVBoxLayout>

DetailView::DetailView(CurrentDocument *document, std::shared_ptr<PreviewImageSource> previews,
                       QWidget *parent)
    : QWidget(parent)
    , m_preview(new PDFPreviewView(std::move(previews), this))
{
    setObjectName(QStringLiteral("detailView"));
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_preview);
    m_preview->follow(document);
}
