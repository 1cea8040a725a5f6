/*
 * Builds the fonts, labels and icon that the shell's windows share. label() combines the other
 * helpers: font() for size and weight, and setSecondary() for the dimmed colour.
 */
#include "App/Shell/ShellStyle.h"

#include "BuildInfo.h"

#include <QPalette>

namespace ShellStyle {

QFont font(const QFont &base, TextStyle style, QFont::Weight weight)
{
    QFont font = base;
    switch (style) {
    case TextStyle::largeTitle:
        font.setPixelSize(28);
        break;
    case TextStyle::title3:
        font.setPixelSize(17);
        break;
    case TextStyle::headline:
        font.setPixelSize(14);
        // Normal is also the default argument, so it counts as "not chosen" here: a headline comes
        // out DemiBold, while an explicit Bold is kept.
        if (weight == QFont::Normal)
            weight = QFont::DemiBold;
        break;
    case TextStyle::body:
        font.setPixelSize(14);
        break;
    case TextStyle::callout:
        font.setPixelSize(13);
        break;
    case TextStyle::caption:
        font.setPixelSize(11);
        break;
    }
    font.setWeight(weight);
    return font;
}

void setSecondary(QWidget *widget, bool secondary)
{
    QPalette palette = widget->palette();
    // The colour starts from the application's palette, not the widget's, so calling this with
    // false brings back full opacity after an earlier dimming.
    QColor text = QPalette().color(QPalette::WindowText);
    if (secondary)
        text.setAlphaF(0.6);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    widget->setPalette(palette);
}

QLabel *label(const QString &text, TextStyle style, QWidget *parent, QFont::Weight weight, bool secondary)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font(label->font(), style, weight));
    label->setWordWrap(true);
    // QLabel would otherwise detect rich text by itself; this way a text such as "<b>" appears
    // literally.
    label->setTextFormat(Qt::PlainText);
    if (secondary)
        setSecondary(label);
    return label;
}

QIcon applicationIcon()
{
    return QIcon::fromTheme(QString::fromUtf8(Dossio::BuildInfo::bundleIdentifier),
                            QIcon(QStringLiteral(":/ApplicationIcon.svg")));
}

} // namespace ShellStyle
