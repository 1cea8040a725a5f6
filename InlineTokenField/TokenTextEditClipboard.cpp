#include "SegmentClipboard.h"
#include "TokenTemplate.h"
#include "TokenTextEdit.h"

#include <QMimeData>
#include <QTextCursor>

// Copy, cut and drags all come through here. Besides the segments JSON the plain text writes
// chips in the bracket form and spaces as spaces; the object characters that hold them mean
// nothing outside the field, so no rich text is offered.
QMimeData *TokenTextEdit::createMimeDataFromSelection() const
{
    auto *data = new QMimeData;
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return data;
    const TokenSegmentList selected =
        tokenSegments(document(), cursor.selectionStart(), cursor.selectionEnd());
    data->setText(TokenTemplate::serializeTemplate(selected));
    if (!selected.isEmpty()) {
        if (const std::optional<QByteArray> json = encodeClipboardSegments(selected))
            data->setData(segmentsMimeType(), *json);
    }
    return data;
}

bool TokenTextEdit::canInsertFromMimeData(const QMimeData *source) const
{
    // Dropped files are the window's business; as text they would turn into template text.
    if (source->hasUrls())
        return false;
    return source->hasFormat(segmentsMimeType()) || QTextEdit::canInsertFromMimeData(source);
}

void TokenTextEdit::insertFromMimeData(const QMimeData *source)
{
    const std::optional<TokenSegmentList> decoded =
        source->hasFormat(segmentsMimeType()) ? decodeClipboardSegments(source->data(segmentsMimeType()))
                                              : std::nullopt;
    if (!decoded) {
        withinOneEdit([&] { QTextEdit::insertFromMimeData(source); });
        return;
    }
    if (isReadOnly())
        return;
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    insertSegments(cursor, *decoded, m_currentStyle);
    const int end = cursor.position();
    cursor.endEditBlock();
    selectRange(end, end);
    resetTypingAttributes();
}
