#pragma once

#include <QObject>
#include <QPointer>

class DocumentItemModel;
class DocumentStore;
class QAbstractItemView;
class QAbstractProxyModel;

// Binds a view's single selection to DocumentStore::selectedItemID both ways: choosing a row
// selects its document for the whole window, and a selection made elsewhere (a drop, the store's
// own commands) selects that row here. An id that names no listed item selects no row. The view
// shows the store's selection at all times: a click that would leave no row selected (Ctrl+click
// on the selected row) selects the store's row again. The view's model is the DocumentItemModel
// itself or a proxy over it. Main thread; owned by the view.
class SelectionBinding final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SelectionBinding)

public:
    SelectionBinding(QAbstractItemView *view, DocumentItemModel *model, QAbstractProxyModel *proxy = nullptr);

    // Selects the store's selected row in the view (or none), without writing back.
    void showStoreSelection();

private:
    void takeViewSelection();

    QPointer<QAbstractItemView> m_view;
    DocumentItemModel *m_model;
    QAbstractProxyModel *m_proxy;
    bool m_updating = false;
};
