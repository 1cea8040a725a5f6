/*
 * Turns symbol names into icons and pixmaps, taking a theme icon where one fits and otherwise a
 * tinted rendering of the bundled SVG. An icon of our own holds only a name and its tints in a
 * TintedSymbolEngine; nothing is rendered until the icon is painted, when the engine asks
 * ownPixmap for the exact size and scale. ownPixmap renders the SVG, recolours it pixel by pixel
 * and keeps the result in a cache that all icons and direct callers share.
 */
#include "MainWindow/SymbolIcons.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <optional>

namespace {

// Where the bundled SVG of a symbol lives.
QString resourcePath(const QString &symbol)
{
    return QStringLiteral(":/Symbols/") + symbol + QStringLiteral(".svg");
}

// Draws our SVG at every size asked for, so icons stay sharp in any view and at any scale.
class TintedSymbolEngine final : public QIconEngine
{
public:
    // Without a selectedTint, selected items are drawn in the ordinary tint.
    TintedSymbolEngine(QString symbol, QColor tint, std::optional<QColor> selectedTint = std::nullopt)
        : m_symbol(std::move(symbol))
        , m_tint(std::move(tint))
        , m_selectedTint(std::move(selectedTint))
    {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // A painter without a device counts as unscaled.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QColor tint = mode == QIcon::Selected && m_selectedTint ? *m_selectedTint : m_tint;
        // Scales the tint's own alpha, so an opaque tint drops to 0.35 and a half transparent one
        // to 0.175. The alpha is part of the cache key, which keeps disabled and enabled
        // renderings apart.
        if (mode == QIcon::Disabled)
            tint.setAlphaF(tint.alphaF() * 0.35f);
        painter->drawPixmap(rect, SymbolIcons::ownPixmap(m_symbol, tint, rect.size(), ratio));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap result(size);
        // A new QPixmap has undefined contents, and the symbol covers only part of it.
        result.fill(Qt::transparent);
        QPainter painter(&result);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return result;
    }

    // QIcon calls this when it needs an engine of its own; the caller owns the copy.
    QIconEngine *clone() const override { return new TintedSymbolEngine(m_symbol, m_tint, m_selectedTint); }

private:
    QString m_symbol;
    QColor m_tint;
    std::optional<QColor> m_selectedTint;
};

} // namespace

namespace SymbolIcons {

const QStringList &symbolNames()
{
    static const QStringList names = {
        QStringLiteral("plus"),
        QStringLiteral("tablecells"),
        QStringLiteral("square.and.arrow.up"),
        QStringLiteral("list.bullet"),
        QStringLiteral("play.fill"),
        QStringLiteral("stop.fill"),
        QStringLiteral("trash"),
        QStringLiteral("bubble.left.and.bubble.right"),
        QStringLiteral("sidebar.right"),
        QStringLiteral("arrow.right"),
        QStringLiteral("clock"),
        QStringLiteral("arrow.triangle.2.circlepath"),
        QStringLiteral("checkmark.circle"),
        QStringLiteral("checkmark.circle.fill"),
        QStringLiteral("exclamationmark.triangle"),
        QStringLiteral("exclamationmark.triangle.fill"),
        QStringLiteral("doc.richtext"),
        QStringLiteral("1.magnifyingglass"),
        QStringLiteral("minus.magnifyingglass"),
        QStringLiteral("plus.magnifyingglass"),
        QStringLiteral("hand.thumbsup"),
        QStringLiteral("hand.thumbsup.fill"),
        QStringLiteral("hand.thumbsdown"),
        QStringLiteral("hand.thumbsdown.fill"),
        QStringLiteral("checkmark"),
        QStringLiteral("chevron.down"),
    };
    return names;
}

QString themeIconName(const QString &symbol)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("plus"), QStringLiteral("list-add")},
        {QStringLiteral("tablecells"), QStringLiteral("x-office-spreadsheet")},
        {QStringLiteral("play.fill"), QStringLiteral("media-playback-start")},
        {QStringLiteral("stop.fill"), QStringLiteral("media-playback-stop")},
        {QStringLiteral("trash"), QStringLiteral("user-trash")},
        {QStringLiteral("arrow.right"), QStringLiteral("go-next")},
        {QStringLiteral("doc.richtext"), QStringLiteral("x-office-document")},
    };
    // A symbol without an entry gives a null string, which icon() takes as a sign to use our own
    // SVG.
    return names.value(symbol);
}

QIcon icon(const QString &symbol, const QColor &tint)
{
    const QString themeName = themeIconName(symbol);
    // A theme icon keeps its own colours; the tint applies only to our own symbol.
    if (!themeName.isEmpty() && QIcon::hasThemeIcon(themeName))
        return QIcon::fromTheme(themeName);
    return ownIcon(symbol, tint);
}

QIcon ownIcon(const QString &symbol, const QColor &tint)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new TintedSymbolEngine(symbol, tint));
}

QIcon ownIcon(const QString &symbol, const QColor &tint, const QColor &selectedTint)
{
    return QIcon(new TintedSymbolEngine(symbol, tint, selectedTint));
}

QPixmap ownPixmap(const QString &symbol, const QColor &tint, const QSize &size, qreal devicePixelRatio)
{
    // A width or height of zero or less gives a null pixmap.
    if (size.isEmpty())
        return {};
    // Holds everything that affects the pixels, for example "plus|#ff000000|14x14@2". HexArgb
    // keeps the alpha, which a plain colour name would drop.
    const QString key = QStringLiteral("%1|%2|%3x%4@%5")
                            .arg(symbol, tint.name(QColor::HexArgb))
                            .arg(size.width())
                            .arg(size.height())
                            .arg(devicePixelRatio);
    static QHash<QString, QPixmap> cache;
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;

    // Failures return before the insert at the end, so the cache holds only finished pixmaps.
    if (!QFile::exists(resourcePath(symbol)))
        return {};
    QSvgRenderer renderer(resourcePath(symbol));
    if (!renderer.isValid())
        return {};
    // Device pixels, rounded: 14 logical pixels become 28 at a ratio of 2, and 18 at 1.25.
    const QSize pixels = (QSizeF(size) * devicePixelRatio).toSize();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image it draws on is replaced.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(), QSizeF(pixels)));
    }
    // Dark ink takes the tint; light ink (marks inside filled shapes) becomes transparent.
    image = image.convertToFormat(QImage::Format_ARGB32);
    // The conversion has undone the premultiplication, so qGray sees the true colour.
    // Premultiplied, a half transparent white edge would read as grey and take some of the tint.
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            if (alpha == 0)
                continue;
            // Black gives 1 and white 0. An opaque black pixel under a tint of alpha 0.35 gets
            // alpha 89; an opaque grey of 128 under an opaque tint gets 127.
            const double ink = 1.0 - qGray(pixel) / 255.0;
            const int tinted = qRound(alpha * ink * tint.alphaF());
            line[x] = qRgba(tint.red(), tint.green(), tint.blue(), tinted);
        }
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // Makes the 28-pixel image count as 14 logical pixels. Set before the insert, so cached copies
    // carry it too.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, pixmap);
    return pixmap;
}

} // namespace SymbolIcons
