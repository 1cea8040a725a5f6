#pragma once

#include <QLabel>
#include <QList>
#include <QString>

class QFont;

// A selectable plain-text label for file names: the text wraps to at most maximumLines() lines,
// breaking inside a word that is wider than the line, and a text that needs more lines loses its
// middle ("Invoice_xxxx…xxxx.pdf") so its beginning and its end (the extension) stay in view.
// It asks for no width of its own, so a long name never widens its container; its height follows
// the width it is given. Copying a selection (keyboard, context menu, the X11 primary selection)
// gives the name's own characters: no line breaks, and a selected "…" stands for the hidden middle.
// The tool tip shows the whole text while it is cut. Main thread.
class MiddleTruncatedLabel final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MiddleTruncatedLabel)

public:
    explicit MiddleTruncatedLabel(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_fullText; }
    void setMaximumLines(int lines);
    int maximumLines() const { return m_maximumLines; }
    // Whether the shown text lost its middle.
    bool isTruncated() const { return m_shown.truncated; }
    // The lines as shown.
    QStringList shownLines() const;
    // The characters of the full text that the selection covers.
    QString selectedFullText() const;

    // The lines of `text` in `font` for a line width: wrapped at word boundaries or anywhere, and
    // cut in the middle (at grapheme boundaries) until at most `maximumLines` remain.
    struct Lines
    {
        QStringList lines;
        // Characters kept from the start and from the end; the rest is shown as one "…".
        qsizetype headLength = 0;
        qsizetype tailLength = 0;
        bool truncated = false;
    };
    static Lines layoutLines(const QString &text, const QFont &font, int width, int maximumLines);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void relayout();
    int lineHeight() const;
    // A position in the shown text (lines joined by "\n") as a position in the full text.
    qsizetype fullPosition(qsizetype shownPosition) const;

    QString m_fullText;
    int m_maximumLines = 3;
    Lines m_shown;
    int m_shownWidth = -1;
};
