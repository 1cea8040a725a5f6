/*
 * Resolves chip colours against a palette and supplies the default chip look.
 */
#include "TokenStyle.h"

#include <QGuiApplication>

#include <algorithm>

TokenColor TokenColor::fromRole(QPalette::ColorRole role, qreal alpha)
{
    TokenColor color;
    color.m_role = role;
    color.m_alpha = alpha;
    return color;
}

QColor TokenColor::resolved(const QPalette &palette) const
{
    if (!m_role)
        return m_color;
    QColor color = palette.color(*m_role);
    // The alphas multiply: a role colour of alpha 0.5 with m_alpha 0.4 comes out at 0.2.
    color.setAlphaF(color.alphaF() * static_cast<float>(m_alpha));
    return color;
}

const TokenStyle &TokenStyle::defaultStyle()
{
    // Qt 6.4 has no accent role; the selection highlight is the platform's accent colour.
    static const TokenStyle style = [] {
        QFont font = QGuiApplication::font();
        // pointSizeF() is -1 for a font sized in pixels; such a font shrinks by one pixel instead,
        // but not below 1.
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() - 1);
        else
            font.setPixelSize(std::max(1, font.pixelSize() - 1));
        font.setWeight(QFont::Medium);
        return TokenStyle{font,
                          7,
                          1,
                          TokenColor::fromRole(QPalette::Highlight, 0.15),
                          TokenColor::fromRole(QPalette::Highlight, 0.4),
                          TokenColor::fromRole(QPalette::Highlight),
                          3,
                          true};
    }();
    return style;
}

TokenStyle TokenStyle::resolvedForAppearance(const QPalette &palette) const
{
    // The resolved colours are stored without a role, so resolving the copy again with another
    // palette leaves them unchanged.
    TokenStyle copy = *this;
    copy.fillColor = fillColor.resolved(palette);
    copy.strokeColor = strokeColor.resolved(palette);
    copy.textColor = textColor.resolved(palette);
    return copy;
}
