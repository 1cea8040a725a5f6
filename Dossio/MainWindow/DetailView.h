#pragma once

#include "Documents/PDFRenameItem.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class DocumentStore;
class QVBoxLayout;

// The preview pane of list mode: the window background, and over it the preview of the store's
// selected document (else the first one). With an empty list only the background shows. The
// preview widget itself comes from a factory (the document preview), made anew whenever the
// shown document or its file changes. Main thread.
class DetailView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DetailView)

public:
    // Makes the preview of one document; the pane owns what it returns.
    using PreviewFactory = std::function<QWidget *(const PDFRenameItem &item, QWidget *parent)>;

    explicit DetailView(DocumentStore *store, QWidget *parent = nullptr);

    // Place of the document preview; without a factory the pane shows only its background.
    void setPreviewFactory(PreviewFactory factory);
    QWidget *preview() const { return m_preview; }

private:
    void refresh();

    QPointer<DocumentStore> m_store;
    PreviewFactory m_factory;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_preview;
    std::optional<QUuid> m_shownID;
    QString m_shownPath;
};
