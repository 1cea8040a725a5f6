#pragma once

#include <QAbstractButton>
#include <QPointer>

class QShortcut;
class QVariantAnimation;

// The black capsule button that moves the user on in every onboarding step (recap, model download,
// video). Its width is whatever the layout gives it (the video step fixes 240). With
// `isDefaultAction` it answers Return and Enter in its window, like a dialog's default button;
// a hidden or disabled button does not. Opacity: 0.35 disabled, 0.7 in an inactive window, else
// 1, each change eased over 0.12 s; pressing lays a white 0.18 overlay over it (0.08 s).
class OnboardingPrimaryButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingPrimaryButton)

public:
    explicit OnboardingPrimaryButton(const QString &title, bool isDefaultAction, QWidget *parent = nullptr);

    bool isDefaultAction() const { return m_isDefaultAction; }
    // The opacity the button is heading for, and the one drawn now.
    qreal targetOpacity() const;
    qreal currentOpacity() const { return m_opacityValue; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void animateOpacity(int milliseconds);
    void animatePressed();
    QPainterPath capsule() const;

    bool m_isDefaultAction;
    QShortcut *m_returnShortcut = nullptr;
    QShortcut *m_enterShortcut = nullptr;
    QVariantAnimation *m_opacity;
    QVariantAnimation *m_pressed;
    qreal m_opacityValue = 1.0;
    qreal m_overlayValue = 0.0;
};
