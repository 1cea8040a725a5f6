/*
 * Checks the size and close box of a chip, the character formats that mark chips and spaces in a
 * QTextDocument, and chip painting, all without an editor widget. Chips and visible spaces are
 * both stored as object replacement characters, so the tests tell them apart by properties of the
 * character format. The geometry tests write the default paddings out as numbers, so a change to
 * those defaults must be made here too.
 */
#include "TokenAttachment.h"
#include "TokenFieldTestSupport.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

using namespace TokenFieldTest;

namespace {

TokenStyle styleWithCloseButton(bool shows)
{
    TokenStyle style = TokenStyle::defaultStyle();
    style.showsCloseButton = shows;
    return style;
}

TEST(TokenChip, SizeFollowsLabelPaddingAndCloseButton)
{
    for (const char *label : {"Date", "", "Invoice Number"}) {
        for (const bool closeButton : {true, false}) {
            const TokenStyle style = styleWithCloseButton(closeButton);
            const QFontMetricsF metrics(style.font);
            const QString name = QString::fromUtf8(label);
            const QSizeF size = tokenChipSize(name, style);
            const qreal labelWidth = std::ceil(metrics.horizontalAdvance(name));
            // The close box's 17 takes the place of the right padding of 7 instead of adding to
            // it, so showing the button widens a chip by 10.
            EXPECT_DOUBLE_EQ(size.width(), labelWidth + 7 + (closeButton ? 17 : 7)) << label << closeButton;
            EXPECT_DOUBLE_EQ(size.height(), 2 + std::ceil(metrics.ascent() + metrics.descent())) << label;
        }
    }
    // An empty name: only the paddings (and the close box).
    EXPECT_DOUBLE_EQ(tokenChipSize(QString(), styleWithCloseButton(false)).width(), 14);
    EXPECT_DOUBLE_EQ(tokenChipSize(QString(), styleWithCloseButton(true)).width(), 24);
}

TEST(TokenChip, CloseButtonHitRectIsRightSeventeenPointsWidenedByOne)
{
    EXPECT_EQ(closeButtonHitRect(QRectF(10, 20, 60, 16)), QRectF(53, 19, 17, 18));
    // The width is not clamped to the chip: with a right edge of 10 the box starts at 10 - 17 =
    // -7, left of the chip.
    EXPECT_EQ(closeButtonHitRect(QRectF(0, 0, 10, 10)), QRectF(-7, -1, 17, 12));
}

TEST(TokenAttachment, RecognitionByKindOnly)
{
    const QTextCharFormat chip = makeTokenAttachment(QStringLiteral("Date"), TokenStyle::defaultStyle());
    EXPECT_TRUE(isTokenAttachment(chip));
    EXPECT_FALSE(isSpaceAttachment(chip));
    EXPECT_EQ(tokenAttachmentName(chip), QStringLiteral("Date"));
    EXPECT_EQ(tokenAttachmentStyle(chip), TokenStyle::defaultStyle());
    // Two chips with the same name and style still differ in their serial, which is what
    // identifies a single chip.
    EXPECT_NE(tokenAttachmentSerial(chip),
              tokenAttachmentSerial(makeTokenAttachment(QStringLiteral("Date"), TokenStyle::defaultStyle())));

    QTextCharFormat drawnElsewhere = chip;
    // Recognition must survive a changed object type, or such a chip could not be found again to
    // be repaired.
    drawnElsewhere.setObjectType(QTextFormat::ImageObject);
    EXPECT_TRUE(isTokenAttachment(drawnElsewhere));

    const QTextCharFormat space = makeSpaceAttachment();
    EXPECT_TRUE(isSpaceAttachment(space));
    EXPECT_FALSE(isTokenAttachment(space));
    EXPECT_FALSE(isTokenAttachment(QTextCharFormat()));
    EXPECT_EQ(tokenAttachmentName(QTextCharFormat()), std::nullopt);
}

TEST(TokenAttachment, SpacedTextTurnsOnlyPlainSpacesIntoObjects)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    insertSpacedText(cursor, QStringLiteral("a b\tc"), defaultTypingAttributes());
    const QString raw = document.toRawText();
    ASSERT_EQ(raw.size(), 5);
    EXPECT_EQ(raw, QStringLiteral("a") + QChar(QChar::ObjectReplacementCharacter) + QStringLiteral("b\tc"));
    QTextCursor probe(&document);
    // Without a selection, charFormat() describes the character before the cursor, so position 2
    // reads the character at index 1.
    probe.setPosition(2);
    EXPECT_TRUE(isSpaceAttachment(probe.charFormat()));
}

TEST(TokenChip, ChipWithoutRegisteredStyleUsesTheDefault)
{
    QTextCharFormat bare;
    bare.setProperty(TokenAttachment::KindProperty, QString(TokenAttachment::tokenKind));
    bare.setProperty(TokenAttachment::NameProperty, QStringLiteral("Date"));
    EXPECT_EQ(tokenAttachmentStyle(bare), std::nullopt);
    EXPECT_EQ(TokenObjectHandler::effectiveStyle(bare), TokenStyle::defaultStyle());
}

TEST(TokenChip, NarrowFrameKeepsTheLabelInside)
{
    QImage image(80, 24, QImage::Format_ARGB32);
    image.fill(Qt::white);
    TokenStyle style = TokenStyle::defaultStyle().resolvedForAppearance(QPalette());
    style.showsCloseButton = false;
    style.textColor = QColor(Qt::black);
    {
        // The block destroys the painter, which ends painting on the image before its pixels are
        // read.
        QPainter painter(&image);
        drawTokenChip(&painter, QRectF(2, 2, 12, 18), QStringLiteral("A long label"), style, false);
    }
    // The frame ends at x = 2 + 12 = 14; columns 14 and 15 stay unchecked as a margin for the
    // chip's edge.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 16; x < image.width(); ++x)
            ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
}

} // namespace
