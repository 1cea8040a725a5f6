/*
 * Shows a long name wrapped and, if needed, cut in the middle, and turns selections in that shown
 * text back into characters of the whole name. A change of text, line limit, font or width runs
 * relayout(), which stores the result of layoutLines() in m_shown and hands the joined lines to
 * QLabel. The copy paths go through selectedFullText(), which maps positions with the same
 * m_shown, so QLabel's text and m_shown have to change together. Text must be set with
 * setFullText(); a direct QLabel::setText() would leave the mapping behind.
 */
#include "MainWindow/DocumentList/MiddleTruncatedLabel.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>

namespace {

const QChar ellipsis(0x2026);

QStringList wrappedLines(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    // A name without spaces fills every line (a break after "…" would leave it on a line of its
    // own); one with spaces breaks between words where it can.
    const bool hasSpace = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
    option.setWrapMode(hasSpace ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    // The line's width has to be set before the next createLine(), which starts where this line
    // ended. Lines keep their trailing spaces, so their sizes add up to the text's length, as
    // fullPosition() needs.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

// The result runs from 0 to text.size(), so n graphemes give n + 1 entries and an empty text gives
// just 0.
QList<qsizetype> graphemeBoundaries(const QString &text)
{
    QList<qsizetype> boundaries = {0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary())
        boundaries.append(next);
    if (boundaries.last() != text.size())
        boundaries.append(text.size());
    return boundaries;
}

} // namespace

MiddleTruncatedLabel::MiddleTruncatedLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void MiddleTruncatedLabel::setFullText(const QString &text)
{
    if (text == m_fullText)
        return;
    m_fullText = text;
    relayout();
    updateGeometry();
}

void MiddleTruncatedLabel::setMaximumLines(int lines)
{
    m_maximumLines = std::max(1, lines);
    relayout();
    updateGeometry();
}

QStringList MiddleTruncatedLabel::shownLines() const
{
    return m_shown.lines;
}

MiddleTruncatedLabel::Lines MiddleTruncatedLabel::layoutLines(const QString &text, const QFont &font,
                                                              int width, int maximumLines)
{
    Lines result;
    if (text.isEmpty())
        return result;
    width = std::max(1, width);
    maximumLines = std::max(1, maximumLines);
    result.lines = wrappedLines(text, font, width);
    result.headLength = text.size();
    if (result.lines.size() <= maximumLines)
        return result;

    // Keep as many graphemes as fit, half from the start and half from the end (the start gets
    // the odd one). Fewer kept characters never need more lines, so the count is searched.
    const QList<qsizetype> boundaries = graphemeBoundaries(text);
    const qsizetype graphemes = boundaries.size() - 1;
    // Joins the two kept ends: for "abcdef" and kept = 3 the head ends at boundary 2 and the tail
    // starts at boundary 5, giving "ab…f".
    const auto candidate = [&](qsizetype kept, qsizetype *head, qsizetype *tail) {
        *head = boundaries.at((kept + 1) / 2);
        *tail = text.size() - boundaries.at(graphemes - kept / 2);
        return text.left(*head) + ellipsis + text.right(*tail);
    };
    qsizetype low = 0;
    // The whole text is known not to fit, so the search ends one below it. Rounding the middle up
    // makes low advance when high is low + 1; rounding down would loop forever.
    qsizetype high = graphemes - 1;
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        qsizetype head = 0;
        qsizetype tail = 0;
        if (wrappedLines(candidate(middle, &head, &tail), font, width).size() <= maximumLines)
            low = middle;
        else
            high = middle - 1;
    }
    // Built again because the last count tried may be one that did not fit, and the stored lengths
    // must belong to low.
    result.lines = wrappedLines(candidate(low, &result.headLength, &result.tailLength), font, width);
    result.truncated = true;
    return result;
}

int MiddleTruncatedLabel::lineHeight() const
{
    return fontMetrics().lineSpacing();
}

QSize MiddleTruncatedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const int natural = fontMetrics().horizontalAdvance(m_fullText);
    // The hint caps the width at 28 average characters: with 7 pixels each, a 400-pixel name asks
    // for 196 plus margins.
    const int width =
        std::min(natural, fontMetrics().averageCharWidth() * 28) + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize MiddleTruncatedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(QString(3, ellipsis)) + margins.left() + margins.right(),
            lineHeight() + margins.top() + margins.bottom()};
}

int MiddleTruncatedLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // Lays out for the offered width without touching m_shown, so a layout may ask about widths
    // the label does not get. Empty text still takes one line.
    const int lines = static_cast<int>(
        layoutLines(m_fullText, font(), width - margins.left() - margins.right(), m_maximumLines)
            .lines.size());
    return std::max(1, lines) * lineHeight() + margins.top() + margins.bottom();
}

void MiddleTruncatedLabel::relayout()
{
    const int width = contentsRect().width();
    m_shownWidth = width;
    // Before its first layout the label shows the text on one line; the first resize lays it out.
    m_shown = width > 0 ? layoutLines(m_fullText, font(), width, m_maximumLines)
                        : Lines{m_fullText.isEmpty() ? QStringList() : QStringList{m_fullText},
                                m_fullText.size(), 0, false};
    const QString shown = m_shown.lines.join(QLatin1Char('\n'));
    if (text() != shown)
        QLabel::setText(shown);
    setToolTip(m_shown.truncated ? m_fullText : QString());
    setAccessibleDescription(m_fullText);
}

void MiddleTruncatedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // Line breaks depend on the width and not the height, so a change of height needs no new
    // layout.
    if (contentsRect().width() != m_shownWidth)
        relayout();
}

void MiddleTruncatedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        relayout();
        updateGeometry();
    }
}

// Walks the shown lines to drop the line breaks, then skips the hidden middle. With "abcdefghij"
// shown as "abcd" and "…hij" (head 4, tail 3), shown positions 4 and 5 both give 4, and 6, just
// after the "…", gives 5 - 5 + 7 = 7, so selecting the "…" covers "efg".
qsizetype MiddleTruncatedLabel::fullPosition(qsizetype shownPosition) const
{
    // Shown lines are joined by one "\n" each, which stands for no character of the text.
    qsizetype shownOffset = 0;
    qsizetype textOffset = 0;
    qsizetype position = 0;
    for (const QString &line : m_shown.lines) {
        if (shownPosition <= shownOffset + line.size()) {
            position = textOffset + std::max<qsizetype>(0, shownPosition - shownOffset);
            break;
        }
        shownOffset += line.size() + 1;
        textOffset += line.size();
        position = textOffset;
    }
    if (!m_shown.truncated || position <= m_shown.headLength)
        return position;
    // After the "…": the kept end of the text.
    return position - (m_shown.headLength + 1) + (m_fullText.size() - m_shown.tailLength);
}

QString MiddleTruncatedLabel::selectedFullText() const
{
    if (!hasSelectedText())
        return {};
    const qsizetype start = fullPosition(selectionStart());
    const qsizetype end = fullPosition(selectionStart() + selectedText().size());
    return m_fullText.mid(start, end - start);
}

void MiddleTruncatedLabel::keyPressEvent(QKeyEvent *event)
{
    // Handled before QLabel, which would copy the shown lines with their breaks and "…".
    if (event->matches(QKeySequence::Copy) && hasSelectedText()) {
        QGuiApplication::clipboard()->setText(selectedFullText());
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void MiddleTruncatedLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // Comes after QLabel has finished the selection, so the primary selection ends up with the
    // name's own characters.
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (hasSelectedText() && clipboard->supportsSelection())
        clipboard->setText(selectedFullText(), QClipboard::Selection);
}

void MiddleTruncatedLabel::contextMenuEvent(QContextMenuEvent *event)
{
    // popup() returns at once, so the menu lives on the heap and deletes itself on closing; Copy
    // reads the selection when it is triggered.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *copy = menu->addAction(QStringLiteral("Copy"), this,
                                    [this] { QGuiApplication::clipboard()->setText(selectedFullText()); });
    copy->setEnabled(hasSelectedText());
    menu->addAction(QStringLiteral("Select All"), this,
                    [this] { setSelection(0, static_cast<int>(text().size())); });
    menu->popup(event->globalPos());
    event->accept();
}
