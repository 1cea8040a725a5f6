#pragma once

#include "Documents/DocumentStoreError.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class DocumentStore;
class QMessageBox;
class QWidget;
class QWindow;

// Tells the user of failures that belong to no document, each once: the store's
// (DocumentStore::errorOccurred) and those handed to present() (a file the file manager did not
// show, the settings' own failures, a document reader that could not be started). One warning
// box opened window-modal on its window (the main window's, or another window's that tells only
// what is handed to it) with open() (never exec()): the failure's title as the text, its message
// below.
//
// While a box is open, a failure with the same title adds its message to that box (a drop of
// several files that cannot be added gives one box); a failure with another title waits and
// shows when the box is closed. A line already in the box is not repeated. A box of many
// messages shows the first few and how many more there are, and lists them all under its details.
// Failures that happen while the window is hidden (or shown but not yet on screen, or minimized)
// show when it is on screen. Main thread; owned by the window.
class StoreErrorPresenter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StoreErrorPresenter)

public:
    // Null `store`: only what present() is handed.
    StoreErrorPresenter(DocumentStore *store, QWidget *window);

    // The box shown now; null while none is.
    QMessageBox *openBox() const;

    void present(const DocumentStoreError &error);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Waiting
    {
        QString title;
        QStringList messages;
    };

    bool isWindowOnScreen();
    void showNext();
    static void addMessage(QStringList &messages, const QString &message);

    QPointer<QWidget> m_window;
    // The window's platform window, watched for being exposed while a box waits for it.
    QPointer<QWindow> m_watchedHandle;
    QPointer<QMessageBox> m_box;
    Waiting m_shown;
    QList<Waiting> m_waiting;
};
