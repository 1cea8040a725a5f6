#pragma once

#include "TokenAttachment.h"
#include "TokenSegment.h"
#include "TokenStyle.h"

#include <QSet>
#include <QTextEdit>

#include <functional>
#include <optional>

class QAction;

// The editor inside a token field: one line of text in which each token is a chip and each space
// a visible space symbol. After every change (typing, deleting, insertion, paste, deletion through
// a chip's "×", undo) it repairs chips, turns typed spaces into visible ones and reports the
// segments of the whole text through segmentsChanged, synchronously. It holds one line: a line
// break that comes in (\r\n, \r, \n, U+2028, U+2029) becomes a space. Loading content through
// loadSegments reports nothing. Main thread only.
class TokenTextEdit final : public QTextEdit, private TokenObjectHandler::Host
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TokenTextEdit)

public:
    struct TokenHit
    {
        int position = 0;
        // The chip's frame in viewport coordinates.
        QRectF rect;
        QTextCharFormat format;
    };

    explicit TokenTextEdit(QWidget *parent = nullptr);
    ~TokenTextEdit() override;

    // Style of chips made or repaired by this view; also sizes the line.
    const TokenStyle &currentStyle() const { return m_currentStyle; }
    void setCurrentStyle(const TokenStyle &style);

    // Names accepted as tokens when repairing foreign objects.
    const QSet<QString> &recognizedTokens() const { return m_recognizedTokens; }
    void setRecognizedTokens(const QSet<QString> &tokens) { m_recognizedTokens = tokens; }

    // Names whose chips offer "Edit Prompt..." in the context menu.
    const QSet<QString> &contextMenuTokens() const { return m_contextMenuTokens; }
    void setContextMenuTokens(const QSet<QString> &tokens) { m_contextMenuTokens = tokens; }

    // Inserts one chip in place of the selection, whatever its name, and leaves the caret after it.
    void insertToken(const QString &name);

    // Replaces the whole content without running the change handling, so nothing is reported;
    // the undo history starts afresh.
    void loadSegments(const TokenSegmentList &segments, const TokenStyle &style);

    TokenSegmentList segments() const;
    // Segments of the characters in [from, to): never two texts in a row nor an empty text;
    // visible spaces read as " ", objects that are not tokens are left out.
    static TokenSegmentList tokenSegments(const QTextDocument *document, int from, int to);
    static void insertSegments(QTextCursor &cursor, const TokenSegmentList &segments,
                               const TokenStyle &style);

    // Hit tests in viewport coordinates; they follow the line's horizontal scrolling.
    QList<TokenHit> tokenHits() const;
    std::optional<TokenHit> tokenAt(const QPointF &point) const;
    // Only chips whose own style shows a close button count.
    std::optional<TokenHit> closeButtonAt(const QPointF &point) const;

    std::optional<quint64> hoveredCloseSerial() const override { return m_hoveredCloseSerial; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The line's height: the taller of the text line and a chip of the current style.
    qreal lineHeight() const;
    // Vertical offset of the line inside the widget, centring it.
    qreal lineOriginY() const;

signals:
    void segmentsChanged(const TokenSegmentList &segments);
    void tokenContextMenuRequested(const QString &name);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    QPalette hostPalette() const override { return palette(); }

    // Runs `edit` and the repair and space conversion it calls for as one undo step.
    void withinOneEdit(const std::function<void()> &edit);
    void handleChange();
    void repairTokens();
    // One line only: every line break that came in (pasted, dropped, in pasted segments) becomes
    // a space, and every space a visible one.
    void convertSpacesAndLineBreaks();
    void resetTypingAttributes();
    void removeTokenAt(int position);
    void selectRange(int from, int to);
    std::optional<QRectF> objectRect(int position, const QSizeF &size) const;

    void updateHoveredCloseButton(const QPointF &point);
    void clearHoveredCloseButton();
    void updateCursor(const QPointF &point);
    void setPointerShape(Qt::CursorShape shape);
    void editTokenPrompt(const QAction *action);
    void updateLineOrigin();

    TokenStyle m_currentStyle;
    QSet<QString> m_recognizedTokens;
    QSet<QString> m_contextMenuTokens;
    std::optional<quint64> m_hoveredCloseSerial;
    std::optional<QPointF> m_lastPointer;
    bool m_loading = false;
    bool m_handlingChange = false;
    bool m_forwardingPointerEvent = false;
};
