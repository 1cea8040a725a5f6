/*
 * Lays out three flat icon buttons in a row, each wired to one command of the shared
 * PreviewZoomCommands. The widget keeps no zoom level itself; clicks go straight from the button
 * to that object.
 */
#include "PreviewZoomToolbarView.h"

#include "ComponentSymbols.h"
#include "PreviewZoomCommands.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace {

QToolButton *makeButton(QWidget *parent, const QString &title, ComponentSymbols::Symbol symbol,
                        const QString &help, void (PreviewZoomCommands::*command)())
{
    auto *button = new QToolButton(parent);
    button->setText(title);
    // The icon-only style hides the text, so the name is given to assistive tools as well.
    button->setAccessibleName(title);
    button->setToolTip(help);
    button->setIcon(ComponentSymbols::icon(symbol));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    // The shared object is looked up at each click rather than captured here. With the button as
    // context, the connection ends when the button is destroyed.
    QObject::connect(button, &QToolButton::clicked, button,
                     [command] { (PreviewZoomCommands::shared().*command)(); });
    return button;
}

} // namespace

// Passing this as parent makes the widget own the buttons.
PreviewZoomToolbarView::PreviewZoomToolbarView(QWidget *parent)
    : QWidget(parent)
    , m_fitWidth(makeButton(this, QStringLiteral("Fit Width"), ComponentSymbols::Symbol::fitWidth,
                            QStringLiteral("Fit width"), &PreviewZoomCommands::resetZoom))
    , m_zoomOut(makeButton(this, QStringLiteral("Zoom Out"), ComponentSymbols::Symbol::zoomOut,
                           QStringLiteral("Zoom out"), &PreviewZoomCommands::zoomOut))
    , m_zoomIn(makeButton(this, QStringLiteral("Zoom In"), ComponentSymbols::Symbol::zoomIn,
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
