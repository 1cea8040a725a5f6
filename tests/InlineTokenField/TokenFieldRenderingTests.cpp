#include "InlineTokenField.h"
#include "InlineTokenFieldController.h"
#include "TestTime.h"
#include "TokenFieldTestSupport.h"
#include "TokenTextEdit.h"

#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QTextCursor>

using namespace TokenFieldTest;

namespace {

// Sum of how far each pixel of `area` is from the background, a measure of how much is drawn.
double ink(const QImage &image, const QRect &area, QColor background)
{
    double total = 0;
    const qreal ratio = image.devicePixelRatio();
    const QRect scaled(QPoint(int(area.left() * ratio), int(area.top() * ratio)), area.size() * ratio);
    const QRect clipped = scaled.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            total +=
                (std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green()) +
                 std::abs(pixel.blue() - background.blue())) /
                (ratio * ratio);
        }
    }
    return total;
}

// The bounding box of the bluish pixels (chip fill, outline and label) within `area`.
QRect chipPixels(const QImage &image, const QRect &area)
{
    QRect box;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.blue() > pixel.red() + 10)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Renders a field with chips, a hovered close button and a selection. Set
// DOSSIO_TOKEN_FIELD_GRAB to a file path to keep the picture for a look.
TEST(TokenFieldRendering, ChipsHoverAndSelectionAreDrawn)
{
    InlineTokenFieldController controller;
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0, 110, 230));
    InlineTokenField field(
        {token("Date"), text(" - "), token("Vendor"), text(" "), token("Invoice Number"), text(" receipt")},
        {QStringLiteral("Date"), QStringLiteral("Vendor"), QStringLiteral("Invoice Number")}, &controller);
    field.setPalette(palette);
    field.setAutoFillBackground(true);
    field.resize(420, 28);
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field, DossioTest::resultWaitMs()));

    TokenTextEdit *view = field.textView();
    const QList<TokenTextEdit::TokenHit> hits = view->tokenHits();
    ASSERT_EQ(hits.size(), 3);
    const QPoint offset = view->viewport()->mapTo(&field, QPoint(0, 0));
    auto closeBox = [&](int index) {
        const QRectF chip = hits.at(index).rect;
        return QRectF(chip.right() - 14, chip.top(), 14, chip.height()).toRect().translated(offset);
    };

    const QImage plain = field.grab().toImage();
    QTest::mouseMove(view->viewport(),
                     QPointF(hits.at(1).rect.right() - 7, hits.at(1).rect.center().y()).toPoint());
    ASSERT_TRUE(view->hoveredCloseSerial());
    QTextCursor selection(view->document());
    selection.setPosition(view->document()->characterCount() - 8);
    selection.setPosition(view->document()->characterCount() - 1, QTextCursor::KeepAnchor);
    view->setTextCursor(selection);
    const QImage hovered = field.grab().toImage();

    if (const QByteArray path = qgetenv("DOSSIO_TOKEN_FIELD_GRAB"); !path.isEmpty())
        hovered.save(QString::fromLocal8Bit(path));

    // Hit tests use the rectangles the chips are drawn in.
    if (plain.devicePixelRatio() == 1) {
        for (const TokenTextEdit::TokenHit &hit : hits) {
            const QRect chip = hit.rect.toAlignedRect().translated(offset);
            const QRect drawn = chipPixels(plain, chip.adjusted(-4, -4, 4, 4));
            EXPECT_TRUE(chip.adjusted(-1, -1, 1, 1).contains(drawn)) << hit.position;
            EXPECT_TRUE(drawn.contains(chip.adjusted(2, 1, -2, -1))) << hit.position;
        }
    }

    const QColor white(Qt::white);
    // Every chip draws its fill, outline and label.
    for (const TokenTextEdit::TokenHit &hit : hits)
        EXPECT_GT(ink(plain, hit.rect.toRect().translated(offset), white), 1000);
    // The hovered "×" is drawn stronger than before; the others are unchanged.
    EXPECT_GT(ink(hovered, closeBox(1), white), ink(plain, closeBox(1), white) * 1.1);
    EXPECT_NEAR(ink(hovered, closeBox(0), white), ink(plain, closeBox(0), white),
                ink(plain, closeBox(0), white) * 0.02);
    // The selected text at the end is highlighted.
    const QRect tail(offset.x() + int(hits.at(2).rect.right()) + 12, offset.y() + int(hits.at(2).rect.top()),
                     30, int(hits.at(2).rect.height()));
    EXPECT_GT(ink(hovered, tail, white), ink(plain, tail, white) * 2);
}

} // namespace
