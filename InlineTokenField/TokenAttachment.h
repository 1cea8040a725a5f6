#pragma once

#include "TokenStyle.h"

#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QTextCharFormat>
#include <QTextObjectInterface>

#include <optional>

class QPainter;
class QTextCursor;

// Tokens and visible spaces are single object-replacement characters whose character format
// carries what they are: a kind, the token's name, a serial that identifies one chip, and the
// style it was made with. Keeping all of it in the format means undo restores a chip intact.
namespace TokenAttachment {

enum ObjectType : int {
    TokenObjectType = QTextFormat::UserObject + 1,
    SpaceObjectType = QTextFormat::UserObject + 2
};

enum Property : int {
    KindProperty = QTextFormat::UserProperty + 1,
    NameProperty,
    SerialProperty,
    StyleProperty,
};

inline constexpr QLatin1StringView tokenKind{"inlinetokenfield.token"};
inline constexpr QLatin1StringView spaceKind{"inlinetokenfield.space"};

// Width between the label and the chip's right edge when a close button is shown: a 3-point gap
// and the 14-point close box.
inline constexpr qreal closeButtonAreaWidth = 17;
inline constexpr QSizeF spaceSize{10, 8};

} // namespace TokenAttachment

// Plain text and every attachment character the field makes use this: the field's own font (the
// format sets none, so the document's default font applies); the colour is left to the palette so
// it follows the appearance.
QTextCharFormat defaultTypingAttributes();

// The format of a new chip: kind, name, a fresh serial and the style over defaultTypingAttributes.
QTextCharFormat makeTokenAttachment(const QString &name, const TokenStyle &style);
QTextCharFormat makeSpaceAttachment(const QTextCharFormat &attributes = defaultTypingAttributes());

// Recognition looks at the kind only, not at how the character is drawn.
bool isTokenAttachment(const QTextFormat &format);
bool isSpaceAttachment(const QTextFormat &format);
// The name of a token attachment; nullopt when the format holds no readable name.
std::optional<QString> tokenAttachmentName(const QTextFormat &format);
// The style registered with a chip; nullopt when it has none.
std::optional<TokenStyle> tokenAttachmentStyle(const QTextFormat &format);
quint64 tokenAttachmentSerial(const QTextFormat &format);
// Identifies one chip for hover tracking; main thread only.
quint64 newTokenSerial();

// Inserts `text` at the cursor with every U+0020 as a space attachment; other white space stays
// text.
void insertSpacedText(QTextCursor &cursor, const QString &text, const QTextCharFormat &attributes);

QSizeF tokenChipSize(const QString &name, const TokenStyle &style);
// The chip's right 17 points, widened by one point above and below.
QRectF closeButtonHitRect(const QRectF &chipFrame);
// `style` must already be resolved for the palette it is drawn with.
void drawTokenChip(QPainter *painter, const QRectF &frame, const QString &name, const TokenStyle &style,
                   bool closeButtonHovered);
void drawSpaceSymbol(QPainter *painter, const QRectF &frame, const QColor &labelColor);

// Draws chips for one document. Asks its owner which chip's close button is hovered and which
// palette to resolve dynamic colours with.
class TokenObjectHandler final : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
    Q_DISABLE_COPY_MOVE(TokenObjectHandler)

public:
    struct Host
    {
        virtual ~Host() = default;
        virtual std::optional<quint64> hoveredCloseSerial() const = 0;
        virtual QPalette hostPalette() const = 0;
    };

    TokenObjectHandler(const Host *host, QObject *parent);

    QSizeF intrinsicSize(QTextDocument *document, int position, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int position,
                    const QTextFormat &format) override;

    // The style a chip draws with: its own, else the default one.
    static TokenStyle effectiveStyle(const QTextFormat &format);

private:
    const Host *m_host;
};

class SpaceObjectHandler final : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
    Q_DISABLE_COPY_MOVE(SpaceObjectHandler)

public:
    SpaceObjectHandler(const TokenObjectHandler::Host *host, QObject *parent);

    QSizeF intrinsicSize(QTextDocument *document, int position, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int position,
                    const QTextFormat &format) override;

private:
    const TokenObjectHandler::Host *m_host;
};
