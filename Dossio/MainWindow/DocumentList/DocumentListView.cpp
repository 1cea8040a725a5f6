/*
 * Shows column 0 of the shared model as a list, with a selection binding, a context menu built
 * afresh for each request and an animated processing indicator. The store's processing signal
 * starts and stops a timer, whose ticks pass a new angle to the delegate and repaint the viewport.
 */
#include "MainWindow/DocumentList/DocumentListView.h"

#include "MainWindow/Bridges/FocusOrder.h"
#include "MainWindow/Bridges/SelectionBinding.h"
#include "MainWindow/DocumentList/DocumentItemModel.h"
#include "MainWindow/DocumentList/FileRowDelegate.h"

#include <QKeyEvent>

DocumentListView::DocumentListView(DocumentItemModel *model, Settings &settings,
                                   FileContextMenu::Handlers menuHandlers, QWidget *parent)
    : QListView(parent)
    , m_model(model)
    , m_settings(settings)
    , m_menuHandlers(std::move(menuHandlers))
    , m_delegate(new FileRowDelegate(model, this))
{
    setObjectName(QStringLiteral("documentList"));
    setAccessibleName(QStringLiteral("Documents"));
    setModel(model);
    setModelColumn(0);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view measures one row and uses its size for all, so the delegate must give every row the
    // same height.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBackgroundRole(QPalette::Window);
    viewport()->setBackgroundRole(QPalette::Window);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Comes after setModel, which gives the view a new selection model.
    m_selection = new SelectionBinding(this, model);

    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        FileContextMenu *menu = makeContextMenu(position);
        // popup() returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(viewport()->mapToGlobal(position));
    });

    // The processing indicator turns only while something is processing.
    m_spinnerTimer.setInterval(80);
    connect(&m_spinnerTimer, &QTimer::timeout, this, [this] {
        // Steps of 30 modulo 360 repeat after 12 ticks, or 960 ms; 330 is followed by 0.
        m_spinnerPhase = (m_spinnerPhase + 30) % 360;
        m_delegate->setSpinnerPhase(m_spinnerPhase);
        viewport()->update();
    });
    connect(model->store(), &DocumentStore::isProcessingChanged, this, &DocumentListView::updateSpinner);
    // The signal reports only changes, so a store that is already processing needs this first
    // call.
    updateSpinner();
}

void DocumentListView::keyPressEvent(QKeyEvent *event)
{
    // Tests whether there is a step at all; its value, which may be false, is the direction.
    if (const auto forward = FocusOrder::controlTabStep(*event)) {
        focusNextPrevChild(*forward);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void DocumentListView::updateSpinner()
{
    if (m_model->store()->isProcessing())
        m_spinnerTimer.start();
    else
        m_spinnerTimer.stop();
}

FileContextMenu *DocumentListView::makeContextMenu(const QPoint &position)
{
    const QModelIndex index = indexAt(position);
    std::optional<QUuid> clicked;
    if (index.isValid())
        clicked = m_model->item(index.row()).id;
    return new FileContextMenu(m_model->store(), m_settings,
                               FileContextMenu::contextMenuItem(*m_model->store(), clicked), m_menuHandlers,
                               this);
}
