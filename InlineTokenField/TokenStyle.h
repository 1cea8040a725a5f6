#pragma once

#include <QColor>
#include <QFont>
#include <QMetaType>
#include <QPalette>

#include <optional>

// A chip colour: either fixed, or a palette role with an alpha that follows the widget's palette
// (light or dark appearance). resolved() freezes it for one palette.
class TokenColor
{
public:
    TokenColor() = default;
    TokenColor(const QColor &color)
        : m_color(color)
    {}

    static TokenColor fromRole(QPalette::ColorRole role, qreal alpha = 1.0);

    bool isDynamic() const { return m_role.has_value(); }
    QColor resolved(const QPalette &palette) const;

    bool operator==(const TokenColor &) const = default;

private:
    std::optional<QPalette::ColorRole> m_role;
    qreal m_alpha = 1.0;
    QColor m_color;
};

// The look of every chip. Members in the order of the memberwise (aggregate) initializer.
struct TokenStyle
{
    // Font of the label; also decides the chip's height.
    QFont font;
    // Space between the chip's left edge and its label; also the right space without a close button.
    qreal horizontalPadding = 7;
    // Space above and below the label line.
    qreal verticalPadding = 1;
    TokenColor fillColor;
    TokenColor strokeColor;
    // Label and close-button glyph.
    TokenColor textColor;
    // Limited to half the chip's height when drawn.
    qreal cornerRadius = 3;
    // Whether each chip carries a "×" that deletes it.
    bool showsCloseButton = true;

    // Application font one point smaller at medium weight, accent (highlight) colours. Built on
    // first use, so only after the application object exists.
    static const TokenStyle &defaultStyle();

    // A copy whose three colours are fixed for the given palette; everything else unchanged.
    TokenStyle resolvedForAppearance(const QPalette &palette) const;

    bool operator==(const TokenStyle &) const = default;
};

Q_DECLARE_METATYPE(TokenStyle)
