/*
 * Drives a single-line token field from both of its sides: the keyboard and a controller on one,
 * an owner that stores the value on the other. An edit changes the document at once, but the owner
 * hears of it on a later event loop turn, so tests call nextTurn() before they look at what was
 * written. The owner then sets the value it was given back into the field, and that echo must
 * neither move the caret nor empty the undo history. Undo being available therefore serves as the
 * sign that the document was not loaded anew.
 */
#include "InlineTokenField.h"
#include "InlineTokenFieldController.h"
#include "InlineTokenFieldRow.h"
#include "TokenFieldTestSupport.h"
#include "TokenTextEdit.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

using namespace TokenFieldTest;

namespace {

const QStringList knownTokens{QStringLiteral("Date"), QStringLiteral("Vendor")};

// An owner that stores every edit and pushes its value back, as a template editor does.
struct FieldFixture : ::testing::Test
{
    // The initial value puts the chip at positions 0 to 1 and the text " - " at 1 to 4; the caret
    // positions in the tests count from this.
    FieldFixture()
    {
        field = std::make_unique<InlineTokenField>(TokenSegmentList{token("Date"), text(" - ")}, knownTokens,
                                                   &controller);
        field->show();
        // Runs once for each reported edit, and the echo goes back into the field from inside the
        // handler, so a field that answered setSegments() with another report would show up as
        // extra writes.
        QObject::connect(field.get(), &InlineTokenField::segmentsEdited, field.get(),
                         [this](const TokenSegmentList &segments) {
                             writes.append(segments);
                             owner = segments;
                             if (echo)
                                 field->setSegments(owner);
                         });
        owner = field->value();
    }

    TokenTextEdit *view() const { return field->textView(); }
    int caret() const { return view()->textCursor().position(); }
    // A chip takes one position, just as a character does. textCursor() hands out a copy, so the
    // moved cursor has to be set on the view to take effect.
    void placeCaret(int position) const
    {
        QTextCursor cursor(view()->document());
        cursor.setPosition(position);
        view()->setTextCursor(cursor);
    }

    // Declared before the field and so destroyed after it: the field was given a pointer to this
    // controller.
    InlineTokenFieldController controller;
    std::unique_ptr<InlineTokenField> field;
    TokenSegmentList owner;
    QList<TokenSegmentList> writes;
    bool echo = true;
};

TEST_F(FieldFixture, ShowsTheInitialValueWithoutReportingIt)
{
    EXPECT_EQ(field->shownSegments(), (TokenSegmentList{token("Date"), text(" - ")}));
    nextTurn();
    EXPECT_TRUE(writes.isEmpty());
}

TEST_F(FieldFixture, OneKeystrokeIsOneWriteOnTheNextTurnAndKeepsTheCaret)
{
    // Position 2 lies behind the chip and the first space, so the typed x turns " - " into " x- ".
    placeCaret(2);
    view()->setFocus();
    QTest::keyClicks(view(), QStringLiteral("x"));
    EXPECT_TRUE(writes.isEmpty()) << "never written from inside the edit";
    nextTurn();
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes.first(), (TokenSegmentList{token("Date"), text(" x- ")}));
    EXPECT_EQ(caret(), 3);
    EXPECT_TRUE(view()->document()->isUndoAvailable()) << "no reload after the owner's echo";
}

// Lists that differ only in how their text is split, or in empty texts, count as the same value.
// Here " " and "- " join to the " - " already shown, and later "y" and " - " to "y - ", so the
// caret stays where it was.
TEST_F(FieldFixture, OwnerListsWithEmptyOrAdjacentTextsDoNotReload)
{
    placeCaret(1);
    // The template editor hands over an empty text where a removed custom field was.
    field->setSegments({token("Date"), text(""), text(" "), text("- "), text("")});
    EXPECT_EQ(caret(), 1);
    QTest::keyClicks(view(), QStringLiteral("y"));
    nextTurn();
    field->setSegments({token("Date"), text("y"), text(" - "), text("")});
    EXPECT_EQ(caret(), 2);
    EXPECT_TRUE(view()->document()->isUndoAvailable());
}

// The one write expected at the end comes from the typed "a"; neither loading Vendor nor setting
// the shown value again adds another.
TEST_F(FieldFixture, DifferentOwnerValueReplacesContentSameValueDoesNothing)
{
    field->setSegments({token("Vendor")});
    EXPECT_EQ(field->shownSegments(), TokenSegmentList{token("Vendor")});
    QTest::keyClicks(view(), QStringLiteral("a"));
    nextTurn();
    const int caretBefore = caret();
    field->setSegments(field->shownSegments());
    EXPECT_EQ(caret(), caretBefore);
    EXPECT_TRUE(view()->document()->isUndoAvailable());
    nextTurn();
    EXPECT_EQ(writes.size(), 1) << "loading reports nothing back";
}

// Both keystrokes happen before either report is delivered. The first report's echo then brings "
// -a " while the field already shows " -ab ", and loading it would lose the b.
TEST_F(FieldFixture, KeystrokesInOneTurnAreNotUndoneByTheEchoOfTheFirst)
{
    placeCaret(3);
    QTest::keyClicks(view(), QStringLiteral("ab"));
    nextTurn();
    ASSERT_EQ(writes.size(), 2);
    EXPECT_EQ(writes.last(), (TokenSegmentList{token("Date"), text(" -ab ")}));
    EXPECT_EQ(field->shownSegments(), writes.last());
    EXPECT_EQ(owner, writes.last());
    EXPECT_EQ(caret(), 5);
    EXPECT_TRUE(view()->document()->isUndoAvailable()) << "the field was reloaded with an older value";
}

TEST_F(FieldFixture, PaletteChangeRebuildsChipsWithFrozenColours)
{
    QPalette changed = field->palette();
    changed.setColor(QPalette::Highlight, QColor(10, 200, 30));
    field->setPalette(changed);
    const QList<TokenTextEdit::TokenHit> hits = view()->tokenHits();
    ASSERT_EQ(hits.size(), 1);
    const std::optional<TokenStyle> style = tokenAttachmentStyle(hits.first().format);
    ASSERT_TRUE(style);
    // The chip keeps the colour itself and not a reference into a palette, so resolving it against
    // a default-constructed argument still gives the new highlight colour.
    EXPECT_FALSE(style->textColor.isDynamic());
    EXPECT_EQ(style->textColor.resolved({}), QColor(10, 200, 30));
    EXPECT_EQ(view()->currentStyle(), *style);
    nextTurn();
    EXPECT_TRUE(writes.isEmpty());
}

TEST_F(FieldFixture, ApplicationPaletteChangeReachesTheChips)
{
    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Highlight, QColor(250, 120, 20));
    QApplication::setPalette(dark);
    // Qt delivers an application palette change to the widgets on a later turn.
    nextTurn();
    const std::optional<TokenStyle> style = tokenAttachmentStyle(view()->tokenHits().first().format);
    // The palette is shared by the whole process, so it is put back before the first assertion
    // that could leave the test early.
    QApplication::setPalette(original);
    ASSERT_TRUE(style);
    EXPECT_EQ(style->textColor.resolved({}), QColor(250, 120, 20));
}

TEST_F(FieldFixture, ControllerInsertsOnlyKnownTokensAtTheCaret)
{
    placeCaret(1);
    // "Other" is not among the known tokens, so nothing is inserted and nothing reported.
    controller.insertToken(QStringLiteral("Other"));
    nextTurn();
    EXPECT_TRUE(writes.isEmpty());
    controller.insertToken(QStringLiteral("Vendor"));
    nextTurn();
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(owner, (TokenSegmentList{token("Date"), token("Vendor"), text(" - ")}));
    // The chip went in at position 1 and the caret now stands behind it.
    EXPECT_EQ(caret(), 2);
}

TEST_F(FieldFixture, ControllerDoesNothingOnceTheFieldIsGone)
{
    field.reset();
    EXPECT_EQ(controller.textView(), nullptr);
    controller.insertToken(QStringLiteral("Date"));
    nextTurn();
    EXPECT_TRUE(writes.isEmpty());
}

// A field takes over the controller when it is constructed, and again when it is given segments,
// even if the value is unchanged. The inserted chip can be seen in the field at once, without
// waiting for a turn.
TEST_F(FieldFixture, LastFieldRegisteredWithTheControllerReceivesInsertions)
{
    InlineTokenField other({}, knownTokens, &controller);
    controller.insertToken(QStringLiteral("Date"));
    EXPECT_EQ(other.shownSegments(), TokenSegmentList{token("Date")});
    field->setSegments(owner);
    controller.insertToken(QStringLiteral("Vendor"));
    EXPECT_EQ(field->shownSegments().first(), token("Vendor"));
}

TEST_F(FieldFixture, EditPromptIsForwardedOnTheNextTurn)
{
    field->setContextMenuTokens({QStringLiteral("Date")});
    EXPECT_EQ(view()->contextMenuTokens(), QSet<QString>{QStringLiteral("Date")});
    QStringList requested;
    QObject::connect(field.get(), &InlineTokenField::tokenContextMenuRequested, field.get(),
                     [&](const QString &name) { requested.append(name); });
    emit view()->tokenContextMenuRequested(QStringLiteral("Date"));
    EXPECT_TRUE(requested.isEmpty());
    nextTurn();
    EXPECT_EQ(requested, QStringList{QStringLiteral("Date")});
}

TEST_F(FieldFixture, KnownTokensAreRecognisedByViewAndController)
{
    EXPECT_EQ(view()->recognizedTokens(), (QSet<QString>{QStringLiteral("Date"), QStringLiteral("Vendor")}));
    EXPECT_EQ(controller.recognizedTokens(), view()->recognizedTokens());
    // Replacing the known tokens changes what is recognised, not the content: the Date chip stays
    // although Date is no longer in the set.
    field->setTokens({QStringLiteral("Amount")});
    EXPECT_EQ(controller.recognizedTokens(), QSet<QString>{QStringLiteral("Amount")});
    EXPECT_EQ(field->shownSegments(), (TokenSegmentList{token("Date"), text(" - ")}));
}

// The label map affects only what a button shows. "date" has no entry and shows its raw name,
// while the object name and the inserted token are the raw name for "vatPercent" too.
TEST(InlineTokenFieldRow, ButtonsShowLabelsAndInsertTheRawToken)
{
    QList<TokenSegmentList> writes;
    InlineTokenFieldRow row({}, {QStringLiteral("vatPercent"), QStringLiteral("date")},
                            TokenStyle::defaultStyle(),
                            {{QStringLiteral("vatPercent"), QStringLiteral("VAT%")}}, 24);
    QObject::connect(&row, &InlineTokenFieldRow::segmentsEdited, &row,
                     [&](const TokenSegmentList &segments) { writes.append(segments); });
    row.show();
    const QList<QPushButton *> buttons = row.findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons.at(0)->text(), QStringLiteral("VAT%"));
    EXPECT_EQ(buttons.at(1)->text(), QStringLiteral("date"));
    EXPECT_EQ(buttons.at(0)->objectName(), QStringLiteral("vatPercent"));
    QTest::mouseClick(buttons.at(0), Qt::LeftButton);
    nextTurn();
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes.first(), TokenSegmentList{token("vatPercent")});
    EXPECT_TRUE(row.field()->textView()->contextMenuTokens().isEmpty());
}

TEST(InlineTokenFieldRow, WithoutTokensHoldsTheFieldAlone)
{
    InlineTokenFieldRow row({text("x")}, {});
    EXPECT_TRUE(row.findChildren<QPushButton *>().isEmpty());
    EXPECT_EQ(row.field()->shownSegments(), TokenSegmentList{text("x")});
}

} // namespace
