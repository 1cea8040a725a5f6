#pragma once

#include <QAbstractItemView>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>

class DocumentStore;
struct PDFRenameItem;

// Opens the selected document when a row of the file table is double-clicked: on a double-click on
// a row (never on the empty space below the rows or on a header) it calls the handler with the
// store's selectedItem(), the row the click has just selected. Attaching again to the same view
// changes nothing; attaching to another view moves the connection; destroying the bridge detaches
// it.
//
// Placement: owned by the file table (parent it to the QTableView); the handler is the main
// window's Quick Look handler (select, QuickLookPreviewPresenter::showPreview, "quicklook_opened"
// with "source" "double_click"). Main thread only.
class TableDoubleClickBridge final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TableDoubleClickBridge)

public:
    using Handler = std::function<void(const PDFRenameItem &)>;

    TableDoubleClickBridge(QAbstractItemView *view, DocumentStore *store, Handler onDoubleClick,
                           QObject *parent = nullptr);
    ~TableDoubleClickBridge() override;

    void attachToView(QAbstractItemView *view);
    QAbstractItemView *view() const { return m_view; }
    void setHandler(Handler onDoubleClick) { m_onDoubleClick = std::move(onDoubleClick); }

private:
    void handleDoubleClick();

    QPointer<QAbstractItemView> m_view;
    QPointer<DocumentStore> m_store;
    Handler m_onDoubleClick;
    QMetaObject::Connection m_connection;
};
