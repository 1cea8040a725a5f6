/*
 * Lays out a token field on a painted backdrop, followed by its insert buttons. A click goes from
 * the button through the shared controller into the field's text view, and the resulting edit
 * comes back as the field's segmentsEdited, which the row forwards as its own signal.
 */
#include "InlineTokenFieldRow.h"

#include "InlineTokenField.h"
#include "InlineTokenFieldController.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <cmath>

namespace {

// The rounded, bordered backdrop of the field.
class FieldBackdrop final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 0.5 line lies inside the shape's edge.
        const QRectF shape = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        QPainterPath path;
        path.addRoundedRect(shape, 6, 6);
        painter.fillPath(path, palette().color(QPalette::Base));
        painter.setPen(QPen(palette().color(QPalette::Mid), 0.5));
        painter.drawPath(path);
    }
};

} // namespace

// m_controller is declared before m_field and so is built first, which the field needs because its
// constructor registers with the controller.
InlineTokenFieldRow::InlineTokenFieldRow(const TokenSegmentList &value, const QStringList &tokens,
                                         const TokenStyle &style, const QHash<QString, QString> &tokenLabels,
                                         qreal fieldHeight, QWidget *parent)
    : QWidget(parent)
    , m_controller(new InlineTokenFieldController(this))
    , m_field(new InlineTokenField(value, tokens, m_controller, style, {}))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    auto *backdrop = new FieldBackdrop(this);
    auto *padding = new QHBoxLayout(backdrop);
    padding->setContentsMargins(6, 4, 6, 4);
    // The field was created without a parent; adding it to this layout makes the backdrop its
    // parent and owner.
    padding->addWidget(m_field);
    // Rounded up so that a fractional height is not cut: 22.5 becomes 23.
    m_field->setFixedHeight(int(std::ceil(fieldHeight)));
    row->addWidget(backdrop, 1, Qt::AlignVCenter);

    QFont buttonFont = font();
    // A font sized in pixels reports -1 here and keeps its size; a 13 point font becomes 11.
    if (buttonFont.pointSizeF() > 0)
        buttonFont.setPointSizeF(buttonFont.pointSizeF() - 2);
    for (const QString &token : tokens) {
        auto *button = new QPushButton(tokenLabels.value(token, token), this);
        // Lets a button be found by its token whatever its label says.
        button->setObjectName(token);
        button->setFont(buttonFont);
        connect(button, &QPushButton::clicked, this, [this, token] { m_controller->insertToken(token); });
        row->addWidget(button, 0, Qt::AlignVCenter);
    }

    connect(m_field, &InlineTokenField::segmentsEdited, this, &InlineTokenFieldRow::segmentsEdited);
}

InlineTokenFieldRow::~InlineTokenFieldRow() = default;

void InlineTokenFieldRow::setSegments(const TokenSegmentList &value)
{
    m_field->setSegments(value);
}
