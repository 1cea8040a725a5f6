/*
 * A one-line rich-text editor that keeps chips and visible spaces as object characters in its
 * document and reports the content as segments. Outside loadSegments, an edit ends in
 * contentsChanged, where handleChange repairs chips, converts spaces and line breaks, and then
 * emits segmentsChanged. The flags m_loading and m_handlingChange stop that handler from reacting
 * to the class's own changes. Input that contains spaces or breaks passes through withinOneEdit,
 * so its conversion shares the undo step. Mouse handling locates chips from the current text
 * layout.
 */
#include "TokenTextEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace TokenAttachment;

namespace {

// The text starts this far from the field's left edge, as a line-fragment padding would put it.
constexpr int horizontalInset = 5;

const QChar objectCharacter = QChar::ObjectReplacementCharacter;

// Text that the change handling turns into visible spaces: spaces, and line breaks of every kind.
// QTextCursor::insertText makes a paragraph break of "\r\n", "\r", "\n" and U+2029 and keeps
// U+2028 in the line's text.
bool needsConversion(const QString &text)
{
    return std::any_of(
        text.cbegin(), text.cend(),
        [](QChar character) {
            return character == QLatin1Char(' ') || character == QLatin1Char('\n') ||
                   character == QLatin1Char('\r') || character == QChar::LineSeparator ||
                   character == QChar::ParagraphSeparator;
        });
}

// Calls `visit(position, format)` for every object character in document order until it returns
// true.
template<typename Visit> void forEachObject(const QTextDocument *document, Visit visit)
{
    // Neighbouring characters with equal formats, such as two visible spaces, can share one
    // fragment, so the fragment's text is scanned character by character. The visitor must not
    // edit the document, since that would disturb the blocks and fragments being walked;
    // repairTokens collects its changes first for this reason.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString text = fragment.text();
            for (qsizetype i = 0; i < text.size(); ++i)
                if (text.at(i) == objectCharacter &&
                    visit(fragment.position() + int(i), fragment.charFormat()))
                    return;
        }
    }
}

} // namespace

TokenTextEdit::TokenTextEdit(QWidget *parent)
    : QTextEdit(parent)
    , m_currentStyle(TokenStyle::defaultStyle())
{
    QTextDocument *doc = document();
    doc->setDocumentMargin(0);
    // Switching undo off clears the undo stack, so the set-up above is not something the user can
    // undo.
    doc->setUndoRedoEnabled(false);
    doc->setUndoRedoEnabled(true);
    doc->documentLayout()->registerHandler(TokenObjectType, new TokenObjectHandler(this, this));
    doc->documentLayout()->registerHandler(SpaceObjectType, new SpaceObjectHandler(this, this));

    setLineWrapMode(QTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    // Hover over close buttons needs moves without a pressed button.
    viewport()->setMouseTracking(true);
    setMouseTracking(true);
    setCurrentCharFormat(defaultTypingAttributes());

    // Without the m_handlingChange test, the edits made by handleChange would call it again
    // through this signal.
    connect(doc, &QTextDocument::contentsChanged, this, [this] {
        if (!m_loading && !m_handlingChange)
            handleChange();
    });
    // Moving the caret next to a chip would make typed text inherit the chip's format.
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        const QTextCharFormat format = currentCharFormat();
        // The two tests cover different leftovers: a kind on a character that has lost its object
        // type, and an object type without a kind.
        if (format.hasProperty(KindProperty) || format.objectType() != QTextFormat::NoObject)
            resetTypingAttributes();
    });
    updateLineOrigin();
}

TokenTextEdit::~TokenTextEdit() = default;

void TokenTextEdit::setCurrentStyle(const TokenStyle &style)
{
    // Chips already in the document keep the style stored in their format; this one applies to
    // chips inserted or repaired from now on.
    m_currentStyle = style;
    updateLineOrigin();
    updateGeometry(); // The chips' font decides the line height, and so the size hint.
}

void TokenTextEdit::insertToken(const QString &name)
{
    if (isReadOnly())
        return;
    QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    // One edit block makes replacing the selection a single undo step. A chip takes one position:
    // with 3 to 7 selected it lands at 3 and the caret goes to 4.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.insertText(QString(objectCharacter), makeTokenAttachment(name, m_currentStyle));
    cursor.endEditBlock();
    selectRange(start + 1, start + 1);
    resetTypingAttributes();
}

void TokenTextEdit::loadSegments(const TokenSegmentList &segments, const TokenStyle &style)
{
    // While this is set the contentsChanged handler does nothing, so loading emits no
    // segmentsChanged and converts nothing. The rollback resets the flag on leaving the function.
    const QScopedValueRollback loading(m_loading, true);
    clearHoveredCloseButton();
    const int caret = textCursor().position();
    QTextDocument *doc = document();
    // Turning undo off drops the history, whose steps belong to the old content, and keeps the
    // load itself from being recorded.
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    insertSegments(cursor, segments, style);
    doc->setUndoRedoEnabled(true);
    // characterCount() includes the final paragraph separator, so the last caret position is one
    // less. A caret at 9 moves to 4 when the new content has 4 characters and a count of 5.
    selectRange(std::min(caret, doc->characterCount() - 1), std::min(caret, doc->characterCount() - 1));
    resetTypingAttributes();
}

TokenSegmentList TokenTextEdit::segments() const
{
    return tokenSegments(document(), 0, document()->characterCount() - 1);
}

// Reads the half-open range of document positions from `from` up to `to`. Text gathers in
// `pending` across fragments and blocks and is flushed when a named token follows or the range
// ends, so no two text segments are adjacent.
TokenSegmentList TokenTextEdit::tokenSegments(const QTextDocument *document, int from, int to)
{
    TokenSegmentList result;
    if (to <= from)
        return result;
    QString pending;
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        // A block that starts after `from` has its preceding break inside the range. For blocks
        // "ab" and "cd" at 0 and 3, the range 0 to 5 gives "ab\ncd", while 3 to 5 gives "cd".
        if (block.position() > from)
            pending += QLatin1Char('\n');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = std::max(from, fragment.position());
            const int end = std::min(to, fragment.position() + fragment.length());
            if (start >= end)
                continue;
            // Cuts the fragment to the range: for one at position 4 with length 6 and a range of 6
            // to 8, this is mid(2, 2).
            const QString text = fragment.text().mid(start - fragment.position(), end - start);
            const QTextCharFormat format = fragment.charFormat();
            for (const QChar character : text) {
                if (character != objectCharacter) {
                    pending += character;
                } else if (isTokenAttachment(format)) {
                    const std::optional<QString> name = tokenAttachmentName(format);
                    // A token without a readable name is left out and does not split the text
                    // around it. Object characters that are neither token nor space are dropped as
                    // well.
                    if (!name)
                        continue;
                    if (!pending.isEmpty()) {
                        result.append(TokenSegment::text(pending));
                        pending.clear();
                    }
                    result.append(TokenSegment::token(*name));
                } else if (isSpaceAttachment(format)) {
                    pending += QLatin1Char(' ');
                }
            }
        }
    }
    if (!pending.isEmpty())
        result.append(TokenSegment::text(pending));
    return result;
}

void TokenTextEdit::insertSegments(QTextCursor &cursor, const TokenSegmentList &segments,
                                   const TokenStyle &style)
{
    const QTextCharFormat attributes = defaultTypingAttributes();
    for (const TokenSegment &segment : segments)
        if (segment.isToken())
            cursor.insertText(QString(objectCharacter), makeTokenAttachment(segment.value, style));
        else
            insertSpacedText(cursor, segment.value, attributes);
}

void TokenTextEdit::handleChange()
{
    {
        // The inner scope ends before the signal is emitted, so a slot that edits the document
        // gets its change handled in full.
        const QScopedValueRollback handling(m_handlingChange, true);
        repairTokens();
        convertSpacesAndLineBreaks();
        // The edit may have deleted the chip under the pointer; a serial that no object character
        // carries any more must not stay marked as hovered.
        if (m_hoveredCloseSerial) {
            bool present = false;
            forEachObject(document(), [&](int, const QTextCharFormat &format) {
                present = tokenAttachmentSerial(format) == *m_hoveredCloseSerial;
                return present;
            });
            if (!present)
                clearHoveredCloseButton();
        }
        // An edit can shift chips beneath a resting pointer, and no mouse event reports that.
        if (m_lastPointer)
            updateCursor(*m_lastPointer);
    }
    emit segmentsChanged(segments());
}

// Restores chips whose object type is lost. A character qualifies by its token kind or, without
// that, by a name found in m_recognizedTokens; visible spaces have neither and are passed over.
// The chip takes the current style, even if its format held another, and keeps its serial if it
// has one.
void TokenTextEdit::repairTokens()
{
    QList<QPair<int, QTextCharFormat>> repairs;
    forEachObject(document(), [&](int position, const QTextCharFormat &format) {
        if (format.objectType() == TokenObjectType)
            return false;
        QTextCharFormat repaired = format;
        if (!isTokenAttachment(format)) {
            const std::optional<QString> name = tokenAttachmentName(format);
            if (!name || !m_recognizedTokens.contains(*name))
                return false;
            repaired.setProperty(KindProperty, QString(tokenKind));
        }
        repaired.setObjectType(TokenObjectType);
        repaired.setVerticalAlignment(QTextCharFormat::AlignBottom);
        repaired.setProperty(StyleProperty, QVariant::fromValue(m_currentStyle));
        if (!repaired.hasProperty(SerialProperty))
            repaired.setProperty(SerialProperty, newTokenSerial());
        repairs.append({position, repaired});
        return false;
    });
    if (repairs.isEmpty())
        return;
    // Inside withinOneEdit this belongs to the edit's own undo step; otherwise it joins the
    // previous edit block, which Qt does not do for plain typed characters.
    QTextCursor cursor(document());
    cursor.joinPreviousEditBlock();
    for (const auto &[position, format] : repairs) {
        cursor.setPosition(position);
        cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
        // setCharFormat replaces the entire format, which is why each repair starts from a copy of
        // the existing one.
        cursor.setCharFormat(format);
    }
    cursor.endEditBlock();
}

// Collects the positions first and replaces them afterwards. For blocks "a b" and "c" the space is
// at 1 and the break at 0 + 4 - 1 = 3, as a block's length includes its separator. Replacing 3 and
// then 1 leaves one block of five characters, with visible spaces at 1 and 3.
void TokenTextEdit::convertSpacesAndLineBreaks()
{
    QList<int> positions;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        for (qsizetype i = 0; i < text.size(); ++i)
            if (text.at(i) == QLatin1Char(' ') || text.at(i) == QChar::LineSeparator)
                positions.append(block.position() + int(i));
        // The break after the block: replacing it joins the next block to this one.
        if (block.next().isValid())
            positions.append(block.position() + block.length() - 1);
    }
    if (positions.isEmpty())
        return;
    const QTextCursor selection = textCursor();
    // Replacing text next to the widget's cursor can move it, so both ends are saved as numbers.
    // Keeping anchor and position apart preserves the direction of the selection.
    const int anchor = selection.anchor();
    const int position = selection.position();
    const QTextCharFormat space = makeSpaceAttachment();
    // One character for one (a paragraph break counts as one too), from the last, so positions
    // and the selection stay valid. Undo grouping as for the repair above.
    QTextCursor cursor(document());
    cursor.joinPreviousEditBlock();
    for (auto it = positions.crbegin(); it != positions.crend(); ++it) {
        cursor.setPosition(*it);
        cursor.setPosition(*it + 1, QTextCursor::KeepAnchor);
        cursor.insertText(QString(objectCharacter), space);
    }
    cursor.endEditBlock();
    QTextCursor restored(document());
    restored.setPosition(anchor);
    restored.setPosition(position, QTextCursor::KeepAnchor);
    setTextCursor(restored);
    resetTypingAttributes();
}

void TokenTextEdit::resetTypingAttributes()
{
    // With a selection, setting the format would restyle the selected text.
    if (!textCursor().hasSelection())
        setCurrentCharFormat(defaultTypingAttributes());
}

void TokenTextEdit::removeTokenAt(int position)
{
    if (isReadOnly())
        return;
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    // charFormat() describes the character before the cursor's position, here position + 1, so
    // this is the chip's own format. It has to be read before the removal takes the character
    // away.
    const quint64 serial = tokenAttachmentSerial(cursor.charFormat());
    if (m_hoveredCloseSerial == serial)
        clearHoveredCloseButton();
    cursor.removeSelectedText();
    selectRange(position, position);
    resetTypingAttributes();
}

void TokenTextEdit::selectRange(int from, int to)
{
    QTextCursor cursor(document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

// Computes where an object of the given size is drawn, in viewport coordinates, which mouse
// positions use too. Gives nullopt when the position has no block, layout or line.
std::optional<QRectF> TokenTextEdit::objectRect(int position, const QSizeF &size) const
{
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid())
        return std::nullopt;
    // Lays the block out when that has not happened yet.
    document()->documentLayout()->blockBoundingRect(block);
    const QTextLayout *layout = block.layout();
    if (!layout)
        return std::nullopt;
    // QTextLayout counts positions from the start of its block, not of the document.
    const int relative = position - block.position();
    const QTextLine line = layout->lineForTextPosition(relative);
    if (!line.isValid())
        return std::nullopt;
    // Chips are bottom-aligned in their line.
    const QPointF origin = layout->position();
    const qreal x = origin.x() + line.cursorToX(relative);
    // With the line at y = 0, ascent 15 and descent 4, the bottom is 19, so a chip 17 high starts
    // at y = 2 before scrolling is subtracted.
    const qreal bottom = origin.y() + line.y() + line.ascent() + line.descent();
    return QRectF(x - horizontalScrollBar()->value(), bottom - size.height() - verticalScrollBar()->value(),
                  size.width(), size.height());
}

// Recomputed on each call instead of cached, so the rectangles follow edits and scrolling.
QList<TokenTextEdit::TokenHit> TokenTextEdit::tokenHits() const
{
    QList<TokenHit> hits;
    forEachObject(document(), [&](int position, const QTextCharFormat &format) {
        // A character of token kind without the object type is not painted by TokenObjectHandler,
        // so it cannot be hit.
        if (!isTokenAttachment(format) || format.objectType() != TokenObjectType)
            return false;
        // The same size calculation as in TokenObjectHandler::intrinsicSize; the two must agree or
        // clicks would miss the painted chips.
        const QSizeF size = tokenChipSize(tokenAttachmentName(format).value_or(QString()),
                                          TokenObjectHandler::effectiveStyle(format));
        if (const std::optional<QRectF> rect = objectRect(position, size))
            hits.append({position, *rect, format});
        return false;
    });
    return hits;
}

std::optional<TokenTextEdit::TokenHit> TokenTextEdit::tokenAt(const QPointF &point) const
{
    for (const TokenHit &hit : tokenHits())
        if (hit.rect.contains(point))
            return hit;
    return std::nullopt;
}

std::optional<TokenTextEdit::TokenHit> TokenTextEdit::closeButtonAt(const QPointF &point) const
{
    for (const TokenHit &hit : tokenHits()) {
        const std::optional<TokenStyle> style = tokenAttachmentStyle(hit.format);
        if (style && style->showsCloseButton && closeButtonHitRect(hit.rect).contains(point))
            return hit;
    }
    return std::nullopt;
}

QSize TokenTextEdit::sizeHint() const
{
    // A line height of 19.5 gives a hint of 24 and a minimum of 20; a taller line raises both.
    return {300, std::max(24, int(std::ceil(lineHeight())))};
}

QSize TokenTextEdit::minimumSizeHint() const
{
    return {0, int(std::ceil(lineHeight()))};
}

qreal TokenTextEdit::lineHeight() const
{
    const QFontMetricsF text(font());
    const QFontMetricsF chip(m_currentStyle.font);
    const qreal textLine = std::ceil(text.ascent() + text.descent() + text.leading());
    // Matches the height in tokenChipSize, so change both together. It counts even without chips,
    // which keeps the field from growing when the first one arrives. A text line of 16 and a chip
    // of 15 + 2 * 1 give 17.
    const qreal chipLine = 2 * m_currentStyle.verticalPadding + std::ceil(chip.ascent() + chip.descent());
    return std::max(textLine, chipLine);
}

qreal TokenTextEdit::lineOriginY() const
{
    // Centres the line: a field 30 high with a line of 20 starts it at 5. A field lower than the
    // line gives 0, so the top stays visible.
    return std::max<qreal>(0, (contentsRect().height() - lineHeight()) * 0.5);
}

void TokenTextEdit::updateLineOrigin()
{
    setViewportMargins(horizontalInset, int(std::floor(lineOriginY())), horizontalInset, 0);
}

void TokenTextEdit::keyPressEvent(QKeyEvent *event)
{
    // One line only: Return and Enter go to the window (a default button, say).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->ignore();
        return;
    }
    // Spaces become visible inside the same undo step as the typing, so undo never brings back a
    // plain space that the change handling would convert again.
    if (needsConversion(event->text())) {
        withinOneEdit([&] { QTextEdit::keyPressEvent(event); });
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void TokenTextEdit::inputMethodEvent(QInputMethodEvent *event)
{
    // Checks just the committed text, since text still being composed is not yet part of the
    // document.
    if (needsConversion(event->commitString())) {
        withinOneEdit([&] { QTextEdit::inputMethodEvent(event); });
        return;
    }
    QTextEdit::inputMethodEvent(event);
}

void TokenTextEdit::withinOneEdit(const std::function<void()> &edit)
{
    QTextCursor block(document());
    // The edit blocks opened by the calls below nest inside this one. Qt holds contentsChanged
    // back until the outermost block ends; by then the spaces are converted, so handleChange finds
    // nothing left to convert and goes on to report the segments.
    block.beginEditBlock();
    edit();
    repairTokens();
    convertSpacesAndLineBreaks();
    block.endEditBlock();
}

void TokenTextEdit::mousePressEvent(QMouseEvent *event)
{
    // A click never puts the caret inside a chip: it selects the chip, or deletes it on its "×".
    if (event->button() == Qt::LeftButton) {
        const QPointF point = event->position();
        // In a read-only field a click on the "×" changes nothing, as removeTokenAt returns early,
        // but the event is still accepted.
        if (const std::optional<TokenHit> hit = tokenAt(point)) {
            const TokenStyle style = TokenObjectHandler::effectiveStyle(hit->format);
            if (style.showsCloseButton && closeButtonHitRect(hit->rect).contains(point))
                removeTokenAt(hit->position);
            else
                selectRange(hit->position, hit->position + 1);
            event->accept();
            return;
        }
    }
    QTextEdit::mousePressEvent(event);
}

void TokenTextEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The base class would select the word under the pointer and undo the chip selection. Qt sends
    // the second press of a double click here instead of to mousePressEvent, so a quick second
    // click on a "×" does not delete the chip that has moved into place.
    if (event->button() == Qt::LeftButton && tokenAt(event->position())) {
        event->accept();
        return;
    }
    QTextEdit::mouseDoubleClickEvent(event);
}

void TokenTextEdit::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    // The vertical offset depends on the field's height. Viewport margins do not alter
    // contentsRect(), so a further resize caused by them yields the same offset.
    updateLineOrigin();
}

void TokenTextEdit::changeEvent(QEvent *event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) {
        // The text font feeds lineHeight(), so both the vertical offset and the size hints are out
        // of date after a font change.
        updateLineOrigin();
        updateGeometry();
    }
}
