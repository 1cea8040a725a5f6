/*
 * Lays out the about box in its constructor: the icon on the left, three selectable text lines
 * beside it and an OK button below. The dialog deletes itself on closing, so it must be created
 * with new.
 */
#include "App/Shell/AboutDialog.h"

#include "App/Shell/ShellStyle.h"

#include "BuildInfo.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using ShellStyle::TextStyle;

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Dossio"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(20);

    auto *row = new QHBoxLayout;
    row->setSpacing(20);
    auto *icon = new QLabel(this);
    icon->setPixmap(ShellStyle::applicationIcon().pixmap(QSize(64, 64), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    // Both values go into one arg() call, which fills the placeholders in a single pass: version
    // 1.2 and build 34 give "Version 1.2 (34)". The list order is also the order on screen.
    m_texts = {
        ShellStyle::label(QStringLiteral("Dossio"), TextStyle::title3, this, QFont::Bold),
        ShellStyle::label(QStringLiteral("Version %1 (%2)")
                              .arg(QString::fromUtf8(Dossio::BuildInfo::version),
                                   QString::fromUtf8(Dossio::BuildInfo::buildNumber)),
                          TextStyle::callout, this, QFont::Normal, true),
        ShellStyle::label(QStringLiteral("Meaningful file names for receipts and invoices."), TextStyle::body,
                          this),
    };
    for (QLabel *text : std::as_const(m_texts)) {
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(text);
    }
    // Takes up spare height below the texts, so they stay level with the top of the icon.
    texts->addStretch(1);
    row->addLayout(texts, 1);
    layout->addLayout(row);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    setFixedWidth(400);
    // The height is computed for the same 400 that fixes the width, so change both numbers
    // together.
    setFixedHeight(heightForWidth(400));
}
