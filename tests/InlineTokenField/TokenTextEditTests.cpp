/*
 * Drives a TokenTextEdit with keys, clicks and direct document edits, and checks its segments, its
 * change reports, undo and layout. A chip or a visible space takes up one object character in the
 * document, so positions in the tests count a chip as one. The fixture records the list sent with
 * each segmentsChanged signal, and tests that count reports clear the record first or rely on
 * loadSegments adding nothing to it.
 */
#include "TokenFieldTestSupport.h"
#include "TokenTextEdit.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

using namespace TokenFieldTest;

namespace {

const QChar objectCharacter = QChar::ObjectReplacementCharacter;

struct EditFixture : ::testing::Test
{
    EditFixture()
    {
        edit.resize(300, 24);
        edit.show();
        QObject::connect(&edit, &TokenTextEdit::segmentsChanged, &edit,
                         [this](const TokenSegmentList &segments) { reports.append(segments); });
    }

    int caret() const { return edit.textCursor().position(); }
    // The caret ends up at `to`; equal values place it without selecting anything.
    void select(int from, int to)
    {
        QTextCursor cursor(edit.document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        edit.setTextCursor(cursor);
    }
    // The cursor goes behind the character because charFormat() describes the one before it.
    QTextCharFormat formatAt(int position) const
    {
        QTextCursor cursor(edit.document());
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    }

    TokenTextEdit edit;
    QList<TokenSegmentList> reports;
};

TEST_F(EditFixture, TypingLetterSpaceLetterGivesVisibleSpaceAndOneTextSegment)
{
    QTest::keyClicks(&edit, QStringLiteral("a b"));
    const QString raw = edit.document()->toRawText();
    ASSERT_EQ(raw.size(), 3);
    EXPECT_EQ(raw, QStringLiteral("a") + objectCharacter + QStringLiteral("b"));
    EXPECT_TRUE(isSpaceAttachment(formatAt(1)));
    // One report for each key: turning the typed space into an object must not add a report of its
    // own.
    ASSERT_EQ(reports.size(), 3);
    EXPECT_EQ(reports.last(), TokenSegmentList{text("a b")});
    EXPECT_EQ(caret(), 3);
}

TEST_F(EditFixture, CaretStaysWhereItWasAfterSpaceConversion)
{
    QTest::keyClicks(&edit, QStringLiteral("ab"));
    select(1, 1);
    QTest::keyClick(&edit, Qt::Key_Space);
    // The object that replaces the space has the same length, so the caret moves from 1 to 2 as
    // with any typed character.
    EXPECT_EQ(caret(), 2);
    EXPECT_EQ(edit.segments(), TokenSegmentList{text("a b")});
}

TEST_F(EditFixture, SpaceBetweenChipsReportsTokenTextToken)
{
    edit.insertToken(QStringLiteral("Date"));
    edit.insertToken(QStringLiteral("Vendor"));
    // Each chip takes one position, so 1 lies between the two.
    select(1, 1);
    QTest::keyClick(&edit, Qt::Key_Space);
    EXPECT_EQ(reports.last(), (TokenSegmentList{token("Date"), text(" "), token("Vendor")}));
}

TEST_F(EditFixture, TypingAfterChipGivesPlainText)
{
    edit.insertToken(QStringLiteral("Date"));
    QTest::keyClicks(&edit, QStringLiteral("x"));
    EXPECT_EQ(edit.segments(), (TokenSegmentList{token("Date"), text("x")}));
    // A typed character usually takes over the format before it; here that would make the "x" part
    // of a chip.
    EXPECT_FALSE(isTokenAttachment(formatAt(1)));
}

TEST_F(EditFixture, UndoStepsBackThroughTypedSpaces)
{
    QTest::keyClicks(&edit, QStringLiteral("a b c"));
    int steps = 0;
    // The limit ends the loop if undoing a space conversion only triggered the conversion again,
    // in which case the text would never become empty.
    while (!edit.segments().isEmpty() && steps < 10) {
        edit.undo();
        ++steps;
    }
    EXPECT_TRUE(edit.segments().isEmpty());
    EXPECT_LT(steps, 10);
    // Redo gets back to the full text only if undoing recorded no new edit, since a new edit
    // discards the redo steps.
    while (edit.document()->isRedoAvailable())
        edit.redo();
    EXPECT_EQ(edit.segments(), TokenSegmentList{text("a b c")});
}

TEST_F(EditFixture, InsertTokenReplacesSelectionInOneUndoStep)
{
    QTest::keyClicks(&edit, QStringLiteral("abcd"));
    select(1, 3);
    reports.clear();
    edit.insertToken(QStringLiteral("Vendor"));
    EXPECT_EQ(edit.segments(), (TokenSegmentList{text("a"), token("Vendor"), text("d")}));
    // The chip replaced "bc" at position 1, and the caret stands right behind it.
    EXPECT_EQ(caret(), 2);
    EXPECT_FALSE(edit.textCursor().hasSelection());
    // Removing the selection and inserting the chip must reach listeners as one change, with no
    // report of the state in between.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.last(), edit.segments());

    edit.undo();
    EXPECT_EQ(edit.segments(), TokenSegmentList{text("abcd")});
}

TEST_F(EditFixture, InsertTokenIsRefusedWhenReadOnly)
{
    edit.setReadOnly(true);
    edit.insertToken(QStringLiteral("Date"));
    EXPECT_TRUE(edit.segments().isEmpty());
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(EditFixture, RepairsRecognisedObjectsAndSkipsOthers)
{
    // Only "Date" is recognised, so of the two objects inserted below the first becomes a chip and
    // the second is left alone.
    edit.setRecognizedTokens({QStringLiteral("Date")});
    // Objects that carry a name but were not made as chips, as a foreign insertion would leave them.
    QTextCharFormat foreign;
    foreign.setProperty(TokenAttachment::NameProperty, QStringLiteral("Date"));
    QTextCharFormat unknown;
    unknown.setProperty(TokenAttachment::NameProperty, QStringLiteral("Other"));
    QTextCursor cursor(edit.document());
    cursor.insertText(QStringLiteral("a"), defaultTypingAttributes());
    cursor.insertText(QString(objectCharacter), foreign);
    cursor.insertText(QString(objectCharacter), unknown);

    // The unknown object adds nothing to the segments, although it remains in the document.
    EXPECT_EQ(reports.last(), (TokenSegmentList{text("a"), token("Date")}));
    const QTextCharFormat repaired = formatAt(1);
    EXPECT_TRUE(isTokenAttachment(repaired));
    EXPECT_EQ(repaired.objectType(), TokenAttachment::TokenObjectType);
    EXPECT_EQ(tokenAttachmentStyle(repaired), edit.currentStyle());
    EXPECT_FALSE(isTokenAttachment(formatAt(2)));
    // characterCount() includes the final paragraph separator, so 4 - 1 leaves "a" and the two
    // objects.
    EXPECT_EQ(edit.document()->characterCount() - 1, 3) << "the unknown object stays in the text";
}

TEST_F(EditFixture, RepairsChipsThatLostTheirDrawing)
{
    QTextCharFormat lost = makeTokenAttachment(QStringLiteral("Vendor"), TokenStyle::defaultStyle());
    // The kind and name properties survive the loss of the object type, and the repair works from
    // them; no recognised names are set in this test.
    lost.setObjectType(QTextFormat::NoObject);
    QTextCursor(edit.document()).insertText(QString(objectCharacter), lost);
    EXPECT_EQ(formatAt(0).objectType(), TokenAttachment::TokenObjectType);
    EXPECT_EQ(edit.segments(), TokenSegmentList{token("Vendor")});
}

TEST_F(EditFixture, EmptyTextReportsEmptyList)
{
    QTest::keyClicks(&edit, QStringLiteral("a"));
    QTest::keyClick(&edit, Qt::Key_Backspace);
    // An emptied editor reports a list without segments, not a list holding one empty text.
    EXPECT_EQ(reports.last(), TokenSegmentList{});
}

TEST_F(EditFixture, LoadingReportsNothingAndStartsUndoAfresh)
{
    QTest::keyClicks(&edit, QStringLiteral("x"));
    reports.clear();
    edit.loadSegments({token("Date"), text(" - "), token("Vendor")}, edit.currentStyle());
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_EQ(edit.segments(), (TokenSegmentList{token("Date"), text(" - "), token("Vendor")}));
    // Undo must not lead back from the loaded segments to the "x" typed before them.
    EXPECT_FALSE(edit.document()->isUndoAvailable());
}

TEST_F(EditFixture, ReturnDoesNotBreakTheLine)
{
    QTest::keyClicks(&edit, QStringLiteral("ab"));
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClick(&edit, Qt::Key_Enter);
    EXPECT_EQ(edit.document()->blockCount(), 1);
    EXPECT_EQ(edit.segments(), TokenSegmentList{text("ab")});
}

TEST_F(EditFixture, LineIsCentredVertically)
{
    const QFontMetricsF textMetrics(edit.font());
    const QFontMetricsF chipMetrics(edit.currentStyle().font);
    // The line is as tall as the taller of plain text and a chip, so a chip fits even where its
    // font and padding need more room than the text.
    const qreal expectedLine = std::max(
        std::ceil(textMetrics.ascent() + textMetrics.descent() + textMetrics.leading()),
        2 * edit.currentStyle().verticalPadding + std::ceil(chipMetrics.ascent() + chipMetrics.descent()));
    EXPECT_DOUBLE_EQ(edit.lineHeight(), expectedLine);
    edit.resize(300, 24);
    EXPECT_DOUBLE_EQ(edit.lineOriginY(), (24 - expectedLine) / 2);
    // The viewport sits on whole pixels, so the origin is rounded down: a line height of 17 in 24
    // gives 3.5, and the viewport starts at 3.
    EXPECT_EQ(edit.viewport()->geometry().top(), int(std::floor((24 - expectedLine) / 2)));
    // An editor lower than its line keeps the origin at 0: a line of 17 in a height of 13 would
    // otherwise start at -2 and lose its top.
    edit.resize(300, int(expectedLine) - 4);
    EXPECT_DOUBLE_EQ(edit.lineOriginY(), 0);
}

TEST_F(EditFixture, ClickSelectsChipAndCloseButtonDeletesItUndoably)
{
    edit.loadSegments({text("a"), token("Date"), text("b")}, edit.currentStyle());
    QList<TokenTextEdit::TokenHit> hits = edit.tokenHits();
    ASSERT_EQ(hits.size(), 1);
    const QRectF chip = hits.first().rect;
    // The clickable rectangle has to match the size the chip is laid out with, or clicks near its
    // edges would miss.
    EXPECT_EQ(chip.size(), tokenChipSize(QStringLiteral("Date"), edit.currentStyle()));

    // Four points from the left edge is the chip's body, so the click selects character 1 and must
    // not count as a change.
    QTest::mouseClick(edit.viewport(), Qt::LeftButton, {},
                      QPointF(chip.left() + 4, chip.center().y()).toPoint());
    EXPECT_EQ(edit.textCursor().selectionStart(), 1);
    EXPECT_EQ(edit.textCursor().selectionEnd(), 2);
    EXPECT_TRUE(reports.isEmpty());

    // Five points from the right edge is in the close box, which deletes the chip even though it
    // is selected. The texts on both sides then join into "ab".
    QTest::mouseClick(edit.viewport(), Qt::LeftButton, {},
                      QPointF(chip.right() - 5, chip.center().y()).toPoint());
    EXPECT_EQ(edit.segments(), TokenSegmentList{text("ab")});
    EXPECT_EQ(caret(), 1);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.last(), TokenSegmentList{text("ab")});

    edit.undo();
    EXPECT_EQ(edit.segments(), (TokenSegmentList{text("a"), token("Date"), text("b")}));
}

TEST_F(EditFixture, ClickAnywhereSelectsChipWithoutCloseButton)
{
    TokenStyle plain = edit.currentStyle();
    plain.showsCloseButton = false;
    edit.loadSegments({token("Date")}, plain);
    const QRectF chip = edit.tokenHits().first().rect;
    // This point would hit the close box if the style showed one; without it the click selects the
    // chip like any other part.
    QTest::mouseClick(edit.viewport(), Qt::LeftButton, {},
                      QPointF(chip.right() - 2, chip.center().y()).toPoint());
    EXPECT_EQ(edit.segments(), TokenSegmentList{token("Date")});
    EXPECT_TRUE(edit.textCursor().hasSelection());
}

TEST_F(EditFixture, HitTestsFollowHorizontalScrolling)
{
    TokenSegmentList many;
    // Twelve pairs make 24 segments, more than fits the editor's width, so the end can be reached
    // only by scrolling.
    for (int i = 0; i < 12; ++i)
        many.append({text("word "), token("Vendor")});
    edit.loadSegments(many, edit.currentStyle());
    edit.setFocus();
    edit.moveCursor(QTextCursor::End);
    edit.ensureCursorVisible();
    ASSERT_GT(edit.horizontalScrollBar()->value(), 0);
    // Fetched after scrolling, because the rectangles are in viewport coordinates and move with
    // the scroll position.
    const TokenTextEdit::TokenHit last = edit.tokenHits().last();
    EXPECT_TRUE(edit.viewport()->rect().intersects(last.rect.toRect()));
    QTest::mouseClick(edit.viewport(), Qt::LeftButton, {},
                      QPointF(last.rect.right() - 5, last.rect.center().y()).toPoint());
    // The last chip has no text after it, so deleting it leaves 23 segments. Deleting an earlier
    // one would also merge the texts around it and leave 22, so the count shows that the right
    // chip was hit.
    EXPECT_EQ(edit.segments().size(), many.size() - 1);
}

} // namespace
