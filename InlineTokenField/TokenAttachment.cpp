/*
 * Turns a single object-replacement character into a chip or a visible space by way of its
 * character format, reads that format back, and measures and paints the result. The properties
 * written by makeTokenAttachment are what the accessors and TokenObjectHandler read later, so a
 * chip needs no table kept beside the document. For layout Qt asks a handler for intrinsicSize,
 * and for painting it calls drawObject with the rectangle; the hovered serial and the palette are
 * fetched from the Host at that moment.
 */
#include "TokenAttachment.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextCursor>

#include <cmath>

using namespace TokenAttachment;

namespace {

QString objectCharacter()
{
    return QString(QChar::ObjectReplacementCharacter);
}

} // namespace

quint64 newTokenSerial()
{
    // Counting starts at 1, which leaves 0 free as the answer of tokenAttachmentSerial for a
    // format without a serial. The counter has no lock.
    static quint64 serial = 0;
    return ++serial;
}

QTextCharFormat defaultTypingAttributes()
{
    // No font of its own: text takes the document's default font, which the text view keeps
    // equal to its own font, so a font set on the field reaches typed and loaded text alike.
    return {};
}

QTextCharFormat makeTokenAttachment(const QString &name, const TokenStyle &style)
{
    QTextCharFormat format = defaultTypingAttributes();
    format.setObjectType(TokenObjectType);
    // Bottom alignment puts the chip on the line's full height whatever the text's metrics.
    format.setVerticalAlignment(QTextCharFormat::AlignBottom);
    format.setProperty(KindProperty, QString(tokenKind));
    format.setProperty(NameProperty, name);
    // The fresh serial also makes two neighbouring chips with the same name and style differ in
    // format.
    format.setProperty(SerialProperty, newTokenSerial());
    format.setProperty(StyleProperty, QVariant::fromValue(style));
    return format;
}

QTextCharFormat makeSpaceAttachment(const QTextCharFormat &attributes)
{
    // Starts from the caller's attributes, so other properties they carry, such as a font, stay on
    // the space character.
    QTextCharFormat format = attributes;
    format.setObjectType(SpaceObjectType);
    format.setVerticalAlignment(QTextCharFormat::AlignBottom);
    format.setProperty(KindProperty, QString(spaceKind));
    return format;
}

bool isTokenAttachment(const QTextFormat &format)
{
    return format.stringProperty(KindProperty) == tokenKind;
}

bool isSpaceAttachment(const QTextFormat &format)
{
    return format.stringProperty(KindProperty) == spaceKind;
}

std::optional<QString> tokenAttachmentName(const QTextFormat &format)
{
    // The type is checked instead of converted: a missing property or a number gives nullopt,
    // while an empty string still counts as a name.
    const QVariant name = format.property(NameProperty);
    if (name.typeId() != QMetaType::QString)
        return std::nullopt;
    return name.toString();
}

std::optional<TokenStyle> tokenAttachmentStyle(const QTextFormat &format)
{
    const QVariant style = format.property(StyleProperty);
    if (style.metaType() != QMetaType::fromType<TokenStyle>())
        return std::nullopt;
    return style.value<TokenStyle>();
}

quint64 tokenAttachmentSerial(const QTextFormat &format)
{
    return format.property(SerialProperty).toULongLong();
}

// Text between spaces is gathered and inserted in one call. "a  b" leads to four insertions: "a",
// a space attachment, another one, and "b".
void insertSpacedText(QTextCursor &cursor, const QString &text, const QTextCharFormat &attributes)
{
    const QTextCharFormat space = makeSpaceAttachment(attributes);
    QString run;
    for (const QChar character : text) {
        if (character == QLatin1Char(' ')) {
            if (!run.isEmpty()) {
                cursor.insertText(run, attributes);
                run.clear();
            }
            cursor.insertText(objectCharacter(), space);
        } else {
            run += character;
        }
    }
    if (!run.isEmpty())
        cursor.insertText(run, attributes);
}

QSizeF tokenChipSize(const QString &name, const TokenStyle &style)
{
    // Rounding the advance up keeps drawTokenChip's clip from cutting the label. With padding 7, a
    // label 40.2 wide counts as 41, giving 41 + 7 + 17 = 65 with a close button and 41 + 7 + 7 =
    // 55 without.
    const QFontMetricsF metrics(style.font);
    const qreal width = std::ceil(metrics.horizontalAdvance(name)) + style.horizontalPadding +
                        (style.showsCloseButton ? closeButtonAreaWidth : style.horizontalPadding);
    const qreal height = 2 * style.verticalPadding + std::ceil(metrics.ascent() + metrics.descent());
    return {width, height};
}

QRectF closeButtonHitRect(const QRectF &chipFrame)
{
    // For a chip from x = 0 to 65 this spans 48 to 65, so the gap between label and glyph counts
    // as part of the button.
    return {chipFrame.right() - closeButtonAreaWidth, chipFrame.top() - 1, closeButtonAreaWidth,
            chipFrame.height() + 2};
}

void drawTokenChip(QPainter *painter, const QRectF &frame, const QString &name, const TokenStyle &style,
                   bool closeButtonHovered)
{
    // Colours that are already resolved ignore the palette passed to them, so this default one
    // just fills the argument.
    const QPalette noPalette;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    const qreal radius = std::min(style.cornerRadius, frame.height() * 0.5);
    QPainterPath path;
    // The half-unit inset keeps the 0.5-wide outline inside the frame.
    path.addRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter->fillPath(path, style.fillColor.resolved(noPalette));
    painter->setPen(QPen(style.strokeColor.resolved(noPalette), 0.5));
    painter->drawPath(path);

    const QFontMetricsF metrics(style.font);
    painter->setFont(style.font);
    const qreal labelHeight = metrics.height();
    // Undoes the sum in tokenChipSize: a chip 65 wide leaves 65 - 7 - 17 = 41 for the label. A
    // frame narrower than its paddings would give a negative width, hence the floor of 0.
    const qreal labelWidth = std::max<qreal>(
        0, style.showsCloseButton ? frame.width() - style.horizontalPadding - closeButtonAreaWidth
                                  : frame.width() - 2 * style.horizontalPadding);
    const QRectF labelRect(frame.left() + style.horizontalPadding,
                           frame.top() + (frame.height() - labelHeight) * 0.5, labelWidth, labelHeight);
    const QColor textColor = style.textColor.resolved(noPalette);
    painter->setPen(textColor);
    // The inner save confines the label's clip to the label; without the restore the "×", which
    // lies outside labelRect, would be clipped away.
    painter->save();
    painter->setClipRect(labelRect, Qt::IntersectClip);
    painter->drawText(labelRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, name);
    painter->restore();

    if (style.showsCloseButton) {
        const QString glyph(QChar(0x00D7));
        const qreal glyphWidth = metrics.horizontalAdvance(glyph);
        const qreal glyphHeight = metrics.height();
        // Centres the glyph in the 14-wide box at the right edge, then shifts it one unit left and
        // up. With the right edge at 65 and a glyph 8 wide, x is 65 - 14 + 3 - 1 = 53.
        const QRectF glyphRect(frame.right() - 14 + (14 - glyphWidth) * 0.5 - 1,
                               frame.top() + (frame.height() - glyphHeight) * 0.5 - 1, glyphWidth,
                               glyphHeight);
        QColor glyphColor = textColor;
        if (!closeButtonHovered)
            glyphColor.setAlphaF(glyphColor.alphaF() * 0.6f);
        painter->setPen(glyphColor);
        painter->drawText(glyphRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, glyph);
    }
    painter->restore();
}

void drawSpaceSymbol(QPainter *painter, const QRectF &frame, const QColor &labelColor)
{
    // An open box like the "␣" glyph, in the 10 × 7 box at the frame's top.
    const QRectF box(frame.left(), frame.top(), spaceSize.width(), 7);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setOpacity(0.5);
    painter->setPen(QPen(labelColor, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // For a frame at the origin the line runs (2, 3), (2, 6.5), (8, 6.5), (8, 3), leaving the top
    // side open.
    const QPointF points[] = {{box.left() + 2, box.top() + 3},
                              {box.left() + 2, box.bottom() - 0.5},
                              {box.right() - 2, box.bottom() - 0.5},
                              {box.right() - 2, box.top() + 3}};
    painter->drawPolyline(points, 4);
    painter->restore();
}

// The host is a borrowed pointer, not owned, and must be valid whenever drawObject runs.
TokenObjectHandler::TokenObjectHandler(const Host *host, QObject *parent)
    : QObject(parent)
    , m_host(host)
{}

TokenStyle TokenObjectHandler::effectiveStyle(const QTextFormat &format)
{
    return tokenAttachmentStyle(format).value_or(TokenStyle::defaultStyle());
}

QSizeF TokenObjectHandler::intrinsicSize(QTextDocument *, int, const QTextFormat &format)
{
    return tokenChipSize(tokenAttachmentName(format).value_or(QString()), effectiveStyle(format));
}

void TokenObjectHandler::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int,
                                    const QTextFormat &format)
{
    // Colours are resolved at each paint, so a palette change shows on the next repaint without
    // touching the formats in the document.
    const TokenStyle style = effectiveStyle(format).resolvedForAppearance(m_host->hostPalette());
    const std::optional<quint64> hovered = m_host->hoveredCloseSerial();
    // Comparing serials instead of positions keeps the hover mark on its chip when text before it
    // changes.
    drawTokenChip(painter, rect, tokenAttachmentName(format).value_or(QString()), style,
                  hovered && *hovered == tokenAttachmentSerial(format));
}

SpaceObjectHandler::SpaceObjectHandler(const TokenObjectHandler::Host *host, QObject *parent)
    : QObject(parent)
    , m_host(host)
{}

QSizeF SpaceObjectHandler::intrinsicSize(QTextDocument *, int, const QTextFormat &)
{
    return spaceSize;
}

void SpaceObjectHandler::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int,
                                    const QTextFormat &)
{
    drawSpaceSymbol(painter, rect, m_host->hostPalette().color(QPalette::Text));
}
