/*
 * Checks the colours of a selected list row twice: first as selectedRowColors computes them for a
 * range of palettes, then in the pixels the delegate paints. The computed colours serve as the
 * expected values for the painted ones, so the second test relies on what the first one proves
 * about their contrast.
 */
#include "MainWindowFixture.h"

#include "MainWindow/ColorContrast.h"
#include "MainWindow/DocumentList/DocumentItemModel.h"
#include "MainWindow/DocumentList/FileRowDelegate.h"

#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionViewItem>

#include <memory>

namespace DossioTest {
namespace {

// setColor without a group sets the colour for active, inactive and disabled alike, so the Active
// lookup in the test finds it.
QPalette selectionPalette(const QColor &highlight, const QColor &highlightedText)
{
    QPalette palette;
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, highlightedText);
    return palette;
}

// A selected row's secondary line reads at 4.5:1 or better against the selection, whatever the
// palette; the fill keeps the palette's highlight where that already allows it.
TEST(FileListRow, SelectedRowTextIsReadableAgainstTheSelection)
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(fusion);
    struct Case
    {
        const char *name;
        QPalette palette;
        // Tells whether the fill equals the palette's highlight. White on the dark blue has about
        // 8:1 and leaves room for a weaker second colour, so the blue stays; white on the yellow
        // has about 1.4:1, so the fill has to change. The text colour itself stays the palette's
        // either way.
        bool keepsHighlight;
    };
    const QList<Case> cases = {
        {"Fusion's own palette (white on a middle blue)", fusion->standardPalette(), false},
        {"white on a dark blue", selectionPalette(QColor(0x1d, 0x4f, 0x91), Qt::white), true},
        {"white on a light blue", selectionPalette(QColor(0x6f, 0xa8, 0xdc), Qt::white), false},
        {"black on a pale blue", selectionPalette(QColor(0xcc, 0xe8, 0xff), Qt::black), true},
        {"black on a dark grey", selectionPalette(QColor(0x60, 0x60, 0x60), Qt::black), false},
        {"white on yellow", selectionPalette(QColor(0xff, 0xd7, 0x00), Qt::white), false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const QColor highlight = test.palette.color(QPalette::Active, QPalette::Highlight);
        const FileRowDelegate::SelectedRowColors colors =
            FileRowDelegate::selectedRowColors(test.palette, QPalette::Active);
        EXPECT_GE(ColorContrast::contrastRatio(colors.secondary, colors.fill), 4.5);
        // Primary must not fall behind secondary, so it reaches 4.5:1 too.
        EXPECT_GE(ColorContrast::contrastRatio(colors.primary, colors.fill),
                  ColorContrast::contrastRatio(colors.secondary, colors.fill));
        EXPECT_EQ(colors.primary, test.palette.color(QPalette::Active, QPalette::HighlightedText));
        EXPECT_EQ(colors.fill == highlight, test.keepsHighlight) << qPrintable(colors.fill.name());
        // Secondary is the selection's text colour, weaker: nearer the text than the fill.
        EXPECT_LT(std::abs(ColorContrast::relativeLuminance(colors.secondary) -
                           ColorContrast::relativeLuminance(colors.primary)),
                  std::abs(ColorContrast::relativeLuminance(colors.secondary) -
                           ColorContrast::relativeLuminance(colors.fill)));
    }
    // The measure itself: black on white is 21:1, a colour on itself 1:1.
    EXPECT_NEAR(ColorContrast::contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ColorContrast::contrastRatio(QColor(0x30, 0x8c, 0xc6), QColor(0x30, 0x8c, 0xc6)), 1.0, 1e-9);
}

class FileListRowTest : public MainWindowTest
{
};

TEST_F(FileListRowTest, SelectedRowIsPaintedInTheReadableColours)
{
    addProcessed({makeFile(QStringLiteral("Scan.pdf"))},
                 [](const QString &) { return suggestion(QStringLiteral("Shop")); });
    DocumentItemModel model(m_store.get());
    FileRowDelegate delegate(&model);
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QStyleOptionViewItem option;
    option.palette = fusion->standardPalette();
    option.font = QApplication::font();
    // State_Active goes with the palette's Active group, which is also the group asked for below;
    // another state could paint colours of a different group.
    option.state = QStyle::State_Enabled | QStyle::State_Active | QStyle::State_Selected;
    // The width is raised to at least 300 so the columns sampled below, up to 119, lie inside the
    // image; the height stays as the delegate asks.
    option.rect = QRect(QPoint(), delegate.sizeHint(option, model.index(0, 0)).expandedTo(QSize(300, 0)));

    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&image);
        delegate.paint(&painter, option, model.index(0, 0));
    }
    const FileRowDelegate::SelectedRowColors colors =
        FileRowDelegate::selectedRowColors(option.palette, QPalette::Active);
    // A spot near the corner, away from the text, shows the plain fill.
    EXPECT_EQ(image.pixel(2, 2), colors.fill.rgb());
    // Line 1 (the added name) is drawn in the secondary colour: its fully covered pixels have it.
    const auto near = [](QRgb pixel, const QColor &color) {
        // Allows 3 steps per channel, so 100 matches 97 to 103, which admits small rounding
        // differences.
        return std::abs(qRed(pixel) - color.red()) <= 3 && std::abs(qGreen(pixel) - color.green()) <= 3 &&
               std::abs(qBlue(pixel) - color.blue()) <= 3;
    };
    int nameInkPixels = 0;
    // One matching pixel in this area is enough, since how many pixels a glyph covers fully
    // depends on the font.
    for (int y = 10; y < 10 + QFontMetrics(option.font).height(); ++y) {
        for (int x = 20; x < 120; ++x)
            if (near(image.pixel(x, y), colors.secondary))
                ++nameInkPixels;
    }
    EXPECT_GT(nameInkPixels, 0);
}

} // namespace
} // namespace DossioTest
