#pragma once

#include <QLineEdit>

// The single-line editor of an inspector field row: reports gaining and losing focus, and refuses
// every drag that carries URLs, so a file dropped on it goes on to the window's drop target (and
// into the document list) instead of becoming field text. Without focus, a value wider than the
// field ends in "…" instead of being cut mid-letter; with focus it scrolls as any line edit.
class InspectorFieldEdit final : public QLineEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InspectorFieldEdit)

public:
    using QLineEdit::QLineEdit;

signals:
    void focusGained();
    void focusLost();

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
