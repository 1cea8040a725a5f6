#include "DetailView.h"

#include "PDFPreviewView.h"

#include "Documents/DocumentStore.h"

#include <QVBoxLayout>

DetailView::DetailView(DocumentStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_preview(new PDFPreviewView(this))
{
    setObjectName(QStringLiteral("detailView"));
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_preview);
    m_preview->followSelectedItem(store);
}
