/*
 * Builds a row of three icon-only buttons that keep no zoom state of their own: a click calls one
 * member function on the shared PreviewZoomCommands, so the row needs no pointer to the preview
 * being zoomed.
 */
#include "MainWindow/Previews/PreviewZoomToolbarView.h"

#include "MainWindow/Previews/PreviewZoomCommands.h"
#include "MainWindow/SymbolIcons.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace {

// `parent` must not be null, because its palette gives the icon its colour. `command` is a pointer
// to a member function, so one helper serves all three buttons.
QToolButton *makeButton(QWidget *parent, const QString &title, const QString &symbol, const QString &help,
                        void (PreviewZoomCommands::*command)())
{
    auto *button = new QToolButton(parent);
    button->setText(title);
    button->setAccessibleName(title);
    button->setToolTip(help);
    button->setIcon(SymbolIcons::ownIcon(symbol, parent->palette().color(QPalette::ButtonText)));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    // The button is also the connection's context, so the connection ends with it. The lambda
    // captures only the member pointer and looks up shared() at each click.
    QObject::connect(button, &QToolButton::clicked, button,
                     [command] { (PreviewZoomCommands::shared().*command)(); });
    return button;
}

} // namespace

PreviewZoomToolbarView::PreviewZoomToolbarView(QWidget *parent)
    : QWidget(parent)
    , m_fitWidth(makeButton(this, QStringLiteral("Fit Width"), QStringLiteral("1.magnifyingglass"),
                            QStringLiteral("Fit width"), &PreviewZoomCommands::resetZoom))
    , m_zoomOut(makeButton(this, QStringLiteral("Zoom Out"), QStringLiteral("minus.magnifyingglass"),
                           QStringLiteral("Zoom out"), &PreviewZoomCommands::zoomOut))
    , m_zoomIn(makeButton(this, QStringLiteral("Zoom In"), QStringLiteral("plus.magnifyingglass"),
                          QStringLiteral("Zoom in"), &PreviewZoomCommands::zoomIn))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_fitWidth);
    layout->addWidget(m_zoomOut);
    layout->addWidget(m_zoomIn);
}

PreviewZoomToolbarView::~PreviewZoomToolbarView() = default;
