/*
 * Drives a shown TokenTextEdit with simulated pointer moves and context menu events, and checks
 * the hovered close button, the cursor shape and the menu that opens. The fixture loads two chips
 * and keeps their hit rectangles, from which the tests work out where to point. Hover is observed
 * through the serial of the chip whose close button is under the pointer, so the order of moves
 * within a test matters.
 */
#include "TestTime.h"
#include "TokenFieldTestSupport.h"
#include "TokenTextEdit.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>

using namespace TokenFieldTest;

namespace {

struct PointerFixture : ::testing::Test
{
    PointerFixture()
    {
        edit.resize(400, 24);
        edit.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&edit, DossioTest::resultWaitMs()));
        edit.loadSegments({token("Date"), text(" "), token("Vendor"), text(" x")}, edit.currentStyle());
        hits = edit.tokenHits();
        EXPECT_EQ(hits.size(), 2);
        // Every test starts with the pointer on the editor's corner, no chip's: a move to where the
        // pointer already is (where an earlier test left it) sends no event.
        QTest::mouseMove(&edit, QPoint(1, 1));
    }
    // Runs before the members are destroyed, so a menu left open by a failed assertion is closed
    // while the editor still exists and cannot disturb the next test.
    ~PointerFixture() override
    {
        for (QWidget *popup = QApplication::activePopupWidget(); popup;
             popup = QApplication::activePopupWidget())
            popup->close();
    }

    // Points are in viewport coordinates; above the line they fall on the editor's own margin.
    void moveTo(const QPointF &point)
    {
        // A point with a negative y lies outside the viewport, so the move has to go to the editor
        // itself, in the editor's coordinates.
        const QPoint inEdit = edit.viewport()->mapTo(&edit, point.toPoint());
        if (edit.viewport()->rect().contains(point.toPoint()))
            QTest::mouseMove(edit.viewport(), point.toPoint());
        else
            QTest::mouseMove(&edit, inEdit);
    }
    // Six points in from the right edge is well inside the 17 point close box, so rounding to
    // whole pixels cannot move the point off it.
    static QPointF closeButtonOf(const QRectF &chip) { return {chip.right() - 6, chip.center().y()}; }
    Qt::CursorShape cursorShape() const { return edit.viewport()->cursor().shape(); }
    quint64 serialOf(int index) const { return tokenAttachmentSerial(hits.at(index).format); }

    // The event is handled before sendEvent returns, so the menu is already the active popup by
    // then. The result is null when no popup is open or the popup is not a QMenu.
    QMenu *openContextMenuAt(const QPointF &point)
    {
        QContextMenuEvent event(QContextMenuEvent::Mouse, point.toPoint(),
                                edit.viewport()->mapToGlobal(point.toPoint()));
        QCoreApplication::sendEvent(edit.viewport(), &event);
        return qobject_cast<QMenu *>(QApplication::activePopupWidget());
    }
    static QStringList titles(const QMenu *menu)
    {
        QStringList result;
        for (const QAction *action : menu->actions())
            result.append(action->text());
        return result;
    }

    TokenTextEdit edit;
    // Rectangles and formats as laid out by the constructor; a test that loads other segments must
    // call tokenHits() again.
    QList<TokenTextEdit::TokenHit> hits;
};

TEST_F(PointerFixture, OneCloseButtonIsHoveredAtATime)
{
    moveTo(closeButtonOf(hits.at(0).rect));
    EXPECT_EQ(edit.hoveredCloseSerial(), serialOf(0));
    EXPECT_EQ(cursorShape(), Qt::PointingHandCursor);
    moveTo(closeButtonOf(hits.at(1).rect));
    EXPECT_EQ(edit.hoveredCloseSerial(), serialOf(1));
}

TEST_F(PointerFixture, ChipBodyClearsHoverAndShowsArrowTextShowsIBeam)
{
    moveTo(closeButtonOf(hits.at(0).rect));
    // Three points in from the left edge is the chip's body, outside the close box on the right.
    moveTo(QPointF(hits.at(0).rect.left() + 3, hits.at(0).rect.center().y()));
    EXPECT_EQ(edit.hoveredCloseSerial(), std::nullopt);
    EXPECT_EQ(cursorShape(), Qt::ArrowCursor);
    moveTo(QPointF(hits.at(1).rect.right() + 12, hits.at(1).rect.center().y()));
    EXPECT_EQ(cursorShape(), Qt::IBeamCursor);
}

TEST_F(PointerFixture, HoverCountsOnePointAboveTheChip)
{
    const QRectF chip = hits.at(1).rect;
    // With no room above the line, a point one above the chip would fall outside the editor.
    ASSERT_GE(edit.lineOriginY(), 1) << "the line must leave room above it";
    moveTo(QPointF(chip.right() - 3, chip.top() - 1));
    EXPECT_EQ(edit.hoveredCloseSerial(), serialOf(1));
    // Same height as before, but 18 points from the right edge is just outside the 17 point wide
    // box.
    moveTo(QPointF(chip.right() - 18, chip.top() - 1));
    EXPECT_EQ(edit.hoveredCloseSerial(), std::nullopt);
}

TEST_F(PointerFixture, LeavingTheViewClearsHover)
{
    moveTo(closeButtonOf(hits.at(0).rect));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(edit.viewport(), &leave);
    EXPECT_EQ(edit.hoveredCloseSerial(), std::nullopt);
    EXPECT_EQ(cursorShape(), Qt::ArrowCursor);
}

TEST_F(PointerFixture, ChipsWithoutCloseButtonNeverHover)
{
    TokenStyle plain = edit.currentStyle();
    plain.showsCloseButton = false;
    // Loading replaces the chips and their style, so the fixture's hits no longer apply.
    edit.loadSegments({token("Date")}, plain);
    const QRectF chip = edit.tokenHits().first().rect;
    moveTo(QPointF(chip.right() - 3, chip.center().y()));
    EXPECT_EQ(edit.hoveredCloseSerial(), std::nullopt);
    EXPECT_EQ(cursorShape(), Qt::ArrowCursor);
}

TEST_F(PointerFixture, ViewTracksMovesWithoutButtons)
{
    // Without mouse tracking Qt sends move events only while a button is held, and hover would not
    // follow the pointer.
    EXPECT_TRUE(edit.viewport()->hasMouseTracking());
}

TEST_F(PointerFixture, EditPromptOnlyForListedNamesAndReportsTheName)
{
    edit.setContextMenuTokens({QStringLiteral("Vendor")});
    QStringList requested;
    QObject::connect(&edit, &TokenTextEdit::tokenContextMenuRequested, &edit,
                     [&](const QString &name) { requested.append(name); });

    QMenu *menu = openContextMenuAt(hits.at(1).rect.center());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(titles(menu), QStringList{QStringLiteral("Edit Prompt...")});
    // Triggering the action directly does not close the menu, hence the explicit close below.
    menu->actions().first()->trigger();
    EXPECT_EQ(requested, QStringList{QStringLiteral("Vendor")});
    menu->close();

    QMenu *standard = openContextMenuAt(hits.at(0).rect.center());
    ASSERT_NE(standard, nullptr);
    EXPECT_FALSE(titles(standard).contains(QStringLiteral("Edit Prompt...")));
    // A chip whose name is not listed gets a menu with several entries instead of the single
    // prompt entry.
    EXPECT_GT(standard->actions().size(), 1);
    standard->close();

    QMenu *onText = openContextMenuAt(QPointF(hits.at(1).rect.right() + 12, hits.at(1).rect.center().y()));
    ASSERT_NE(onText, nullptr);
    EXPECT_FALSE(titles(onText).contains(QStringLiteral("Edit Prompt...")));
    onText->close();
    // Still the one request from the first menu: opening the other two emitted nothing.
    EXPECT_EQ(requested.size(), 1);
}

} // namespace
