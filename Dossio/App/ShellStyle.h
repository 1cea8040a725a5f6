#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QString>

class QWidget;

// Text styles and symbol pictures shared by the onboarding and settings windows. Sizes are
// logical pixels; every font starts from the widget's own font so themes keep their family.
namespace ShellStyle {

enum class TextStyle { largeTitle, title3, headline, body, callout, caption };

QFont font(const QFont &base, TextStyle style, QFont::Weight weight = QFont::Normal);

// A label in the style, word-wrapped, using the secondary text colour when asked.
QLabel *label(const QString &text, TextStyle style, QWidget *parent, QFont::Weight weight = QFont::Normal,
              bool secondary = false);
void setSecondary(QWidget *widget, bool secondary = true);

// One of the bundled symbols (":/Symbols/<name>.svg") drawn at `size` logical pixels in `color`,
// for the device pixel ratio given. A missing name gives a null pixmap.
QPixmap symbol(const QString &name, int size, const QColor &color, qreal devicePixelRatio = 1.0);
bool hasSymbol(const QString &name);

// The application's icon: the installed one from the icon theme, named by the bundle identifier
// (packaging installs it into hicolor), else the copy bundled with the program.
QIcon applicationIcon();

} // namespace ShellStyle
