/*
 * Draws a capsule button by hand from two animated numbers, the overall opacity and the strength
 * of the press overlay. Events and the pressed and released signals only choose a new target; the
 * animations then write m_opacityValue and m_overlayValue and ask for a repaint, which reads them.
 * Each run starts from the value drawn now, so a change that is interrupted goes on without a
 * jump.
 */
#include "App/Onboarding/OnboardingPrimaryButton.h"

#include "App/Shell/ShellStyle.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QVariantAnimation>

namespace {
constexpr int verticalInset = 14;
constexpr int horizontalInset = 24;
} // namespace

OnboardingPrimaryButton::OnboardingPrimaryButton(const QString &title, bool isDefaultAction, QWidget *parent)
    : QAbstractButton(parent)
    , m_isDefaultAction(isDefaultAction)
    , m_opacity(new QVariantAnimation(this))
    , m_pressed(new QVariantAnimation(this))
{
    setText(title);
    setAccessibleName(title);
    setFont(ShellStyle::font(font(), ShellStyle::TextStyle::title3, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_opacity->setEasingCurve(QEasingCurve::OutCubic);
    m_pressed->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_opacity, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacityValue = value.toReal();
        update();
    });
    connect(m_pressed, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_overlayValue = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::pressed, this, &OnboardingPrimaryButton::animatePressed);
    connect(this, &QAbstractButton::released, this, &OnboardingPrimaryButton::animatePressed);
    // Qt has separate codes for Return and the keypad's Enter, hence two shortcuts. animateClick
    // holds the button down for a moment before clicking, so the keys show the same overlay as the
    // mouse.
    if (m_isDefaultAction) {
        // Window-wide keys; Qt delivers a shortcut only while its widget is visible and enabled.
        m_returnShortcut = new QShortcut(
            QKeySequence(Qt::Key_Return), this, this, [this] { animateClick(); });
        m_enterShortcut = new QShortcut(QKeySequence(Qt::Key_Enter), this, this, [this] { animateClick(); });
    }
}

qreal OnboardingPrimaryButton::targetOpacity() const
{
    if (!isEnabled())
        return 0.35;
    // A window that is not visible yet is not treated as inactive, so the button starts at full
    // opacity rather than dimmed.
    const QWidget *top = window();
    return top && top->isVisible() && !top->isActiveWindow() ? 0.7 : 1.0;
}

QSize OnboardingPrimaryButton::sizeHint() const
{
    // A title 100 wide and 22 high gives 148 by 50.
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * horizontalInset, metrics.height() + 2 * verticalInset};
}

QSize OnboardingPrimaryButton::minimumSizeHint() const
{
    return sizeHint();
}

QPainterPath OnboardingPrimaryButton::capsule() const
{
    QPainterPath path;
    // The half-pixel inset keeps the smoothed edge inside the widget. A button of 200 by 50 gets a
    // shape of 199 by 49 with a radius of 24.5, so its ends are half circles.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = bounds.height() / 2;
    path.addRoundedRect(bounds, radius, radius);
    return path;
}

void OnboardingPrimaryButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacityValue);
    const QPainterPath shape = capsule();
    painter.fillPath(shape, Qt::black);
    const qreal overlay = m_overlayValue;
    if (overlay > 0) {
        QColor white(Qt::white);
        white.setAlphaF(overlay);
        painter.fillPath(shape, white);
    }
    if (hasFocus()) {
        QPen ring(palette().color(QPalette::Highlight), 2);
        painter.setPen(ring);
        painter.drawPath(capsule());
    }
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(rect().adjusted(horizontalInset, verticalInset, -horizontalInset, -verticalInset),
                     Qt::AlignCenter, text());
}

bool OnboardingPrimaryButton::hitButton(const QPoint &position) const
{
    // Uses the painted shape, so a click in a corner outside the capsule does not press the
    // button.
    return capsule().contains(position);
}

void OnboardingPrimaryButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        animateOpacity(120);
}

bool OnboardingPrimaryButton::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        animateOpacity(120);
    // A button that appears takes its target at once instead of fading in; a fade already running
    // is left to finish.
    if (event->type() == QEvent::Show && m_opacity->state() != QAbstractAnimation::Running)
        m_opacityValue = targetOpacity();
    return QAbstractButton::event(event);
}

void OnboardingPrimaryButton::animateOpacity(int milliseconds)
{
    const qreal target = targetOpacity();
    // Stopped first, so the new start and end values do not act on a run in progress.
    m_opacity->stop();
    m_opacity->setStartValue(m_opacityValue);
    m_opacity->setEndValue(target);
    m_opacity->setDuration(milliseconds);
    m_opacity->start();
}

void OnboardingPrimaryButton::animatePressed()
{
    m_pressed->stop();
    m_pressed->setStartValue(m_overlayValue);
    // One slot serves both signals, because isDown() already tells them apart when they are
    // emitted.
    m_pressed->setEndValue(isDown() ? 0.18 : 0.0);
    m_pressed->setDuration(80);
    m_pressed->start();
}
