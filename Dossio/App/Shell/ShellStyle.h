#pragma once

#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QString>

class QWidget;

// Text styles shared by the onboarding and settings windows (their symbols are SymbolIcons'). Sizes
// are logical pixels; every font starts from the widget's own font so themes keep their family.
namespace ShellStyle {

enum class TextStyle { largeTitle, title3, headline, body, callout, caption };

QFont font(const QFont &base, TextStyle style, QFont::Weight weight = QFont::Normal);

// A label in the style, word-wrapped, using the secondary text colour when asked.
QLabel *label(const QString &text, TextStyle style, QWidget *parent, QFont::Weight weight = QFont::Normal,
              bool secondary = false);
void setSecondary(QWidget *widget, bool secondary = true);

// The application's icon: the installed one from the icon theme, named by the bundle identifier
// (packaging installs it into hicolor), else the copy bundled with the program.
QIcon applicationIcon();

} // namespace ShellStyle
