#pragma once

// Helpers for driving the application's real windows with QTest input: finding the visible
// widgets a user would see, clicking them, opening menus from the menu bar, answering Qt's own
// file dialog, reading an exported CSV, and the screenshot series.

#include "TestTime.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace DossioTest {

// What the window drivers wait for a window, a focus or a menu, and for documents to be read: CI
// runs with sanitizers on two cores that other work shares, where recognising one scanned page
// takes seconds. Each wait returns as soon as what it waits for is there.
inline const int uiDeadlineMs = resultWaitMs();
inline const int processingDeadlineMs = int(batchWait().count());

// Every visible widget of type W under `root` (root included) that passes `accept`.
template<typename W> QList<W *> visibleWidgets(QWidget *root, const std::function<bool(W *)> &accept = {})
{
    QList<W *> found;
    if (root == nullptr)
        return found;
    QList<W *> candidates = root->findChildren<W *>();
    if (auto *self = qobject_cast<W *>(root))
        candidates.prepend(self);
    for (W *widget : std::as_const(candidates))
        if (widget->isVisible() && (!accept || accept(widget)))
            found.append(widget);
    return found;
}

// The one visible, enabled button under `root` whose text or accessible name is `label`; null
// when there is none.
inline QAbstractButton *visibleButton(QWidget *root, const QString &label)
{
    const QList<QAbstractButton *> buttons =
        visibleWidgets<QAbstractButton>(root, [&](QAbstractButton *button) {
            return button->isEnabled() && (button->text() == label || button->accessibleName() == label);
        });
    return buttons.size() == 1 ? buttons.first() : nullptr;
}

// Waits until exactly one such button shows, then returns it (null after the deadline).
inline QAbstractButton *waitForButton(QWidget *root, const QString &label, int deadlineMs = uiDeadlineMs)
{
    QAbstractButton *button = nullptr;
    if (!QTest::qWaitFor([&] { return (button = visibleButton(root, label)) != nullptr; }, deadlineMs))
        return nullptr;
    return button;
}

// A left click in the middle of the widget, as the pointer would give it.
inline void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Clicks the tool button that shows `action` in the toolbar.
inline bool clickToolbarAction(QToolBar *toolbar, QAction *action)
{
    QWidget *button = toolbar->widgetForAction(action);
    if (button == nullptr || !button->isVisible() || !button->isEnabled())
        return false;
    click(button);
    return true;
}

// Opens the menu titled `menuTitle` ("&File" or "File") from the window's menu bar with a click,
// then clicks the item `itemText` in it. False when either is missing, hidden or disabled.
inline bool chooseMenuItem(QMenuBar *bar, const QString &menuTitle, const QString &itemText)
{
    QMenu *menu = nullptr;
    for (QAction *action : bar->actions())
        if (action->menu() != nullptr && QString(action->text()).remove(QLatin1Char('&')) == menuTitle)
            menu = action->menu();
    if (menu == nullptr || !menu->menuAction()->isVisible())
        return false;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    if (!QTest::qWaitFor([&] { return menu->isVisible(); }, uiDeadlineMs))
        return false;
    QAction *item = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == itemText)
            item = action;
    if (item == nullptr || !item->isEnabled()) {
        menu->close();
        return false;
    }
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    return QTest::qWaitFor([&] { return !menu->isVisible(); }, uiDeadlineMs);
}

// Qt's own file dialog, once it shows; null after the deadline (or when the platform showed a
// native dialog instead, which no widget stands for).
inline QFileDialog *waitForFileDialog(int deadlineMs = uiDeadlineMs)
{
    QFileDialog *dialog = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            for (QWidget *window : QApplication::topLevelWidgets())
                if (auto *candidate = qobject_cast<QFileDialog *>(window);
                    candidate && candidate->isVisible())
                    dialog = candidate;
            return dialog != nullptr;
        },
        deadlineMs);
    return shown ? dialog : nullptr;
}

// Types the whole path into the dialog's file name field and presses Return, as a user would.
inline bool typePathAndAccept(QFileDialog *dialog, const QString &path)
{
    auto *nameField = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (nameField == nullptr || !nameField->isVisible())
        return false;
    // The dialog follows the typed path in its file list only while the field has the focus;
    // without it, an entry selected for an earlier prefix would stay and be taken instead.
    if (!QTest::qWaitForWindowActive(dialog, uiDeadlineMs))
        return false;
    click(nameField);
    if (!QTest::qWaitFor([&] { return nameField->hasFocus(); }, uiDeadlineMs))
        return false;
    QTest::keyClick(nameField, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(nameField, Qt::Key_Backspace);
    QTest::keyClicks(nameField, path);
    QTest::keyClick(nameField, Qt::Key_Return);
    return true;
}

// The rows of a CSV text: cells split at commas, quoted cells with "" for a quote. Enough for the
// application's own export.
inline QList<QStringList> parseCSV(const QString &text)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                cell += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row.append(std::exchange(cell, {}));
        } else if (c == QLatin1Char('\n')) {
            row.append(std::exchange(cell, {}));
            rows.append(std::exchange(row, {}));
        } else {
            cell += c;
        }
    }
    if (!cell.isEmpty() || !row.isEmpty()) {
        row.append(cell);
        rows.append(row);
    }
    return rows;
}

// The screenshot series: with DOSSIO_E2E_SHOTS naming a folder, each shot saves the whole screen
// as "<series>-NN-<step>.png" there. Without the variable, nothing is taken.
class ScreenshotSeries final
{
public:
    explicit ScreenshotSeries(QString series)
        : m_series(std::move(series))
        , m_folder(qEnvironmentVariable("DOSSIO_E2E_SHOTS"))
    {
        if (!m_folder.isEmpty())
            QDir().mkpath(m_folder);
    }

    void take(const QString &step)
    {
        if (m_folder.isEmpty())
            return;
        // Let pending paints reach the screen first.
        QApplication::processEvents();
        QScreen *screen = QGuiApplication::primaryScreen();
        if (screen == nullptr)
            return;
        const QString name =
            QStringLiteral("%1-%2-%3.png").arg(m_series).arg(++m_count, 2, 10, QLatin1Char('0')).arg(step);
        const QPixmap picture = screen->grabWindow(0);
        EXPECT_TRUE(picture.save(QDir(m_folder).filePath(name))) << name.toStdString();
    }

private:
    QString m_series;
    QString m_folder;
    int m_count = 0;
};

} // namespace DossioTest
