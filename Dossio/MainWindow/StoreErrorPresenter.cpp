#include "MainWindow/StoreErrorPresenter.h"

#include "Documents/DocumentStore.h"

#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// Past this many messages (a drop of a folder's worth of files the list leaves out), the box shows
// the first ones and counts the rest, so that it stays smaller than the screen; the details then
// list every message.
constexpr qsizetype maximumShownMessages = 8;

void showMessages(QMessageBox *box, const QStringList &messages)
{
    const QString all = messages.join(QLatin1Char('\n'));
    if (messages.size() <= maximumShownMessages) {
        box->setInformativeText(all);
        return;
    }
    const qsizetype shown = maximumShownMessages - 1;
    QStringList lines = messages.first(shown);
    lines.append(
        QStringLiteral("\u2026and %1 more, all listed under Show Details.").arg(messages.size() - shown));
    box->setInformativeText(lines.join(QLatin1Char('\n')));
    box->setDetailedText(all);
}

} // namespace

StoreErrorPresenter::StoreErrorPresenter(DocumentStore *store, QWidget *window)
    : QObject(window)
    , m_window(window)
{
    if (store)
        connect(store, &DocumentStore::errorOccurred, this, &StoreErrorPresenter::present);
    window->installEventFilter(this);
}

QMessageBox *StoreErrorPresenter::openBox() const
{
    return m_box;
}

void StoreErrorPresenter::addMessage(QStringList &messages, const QString &message)
{
    // Line by line: a message may name several files, one a line.
    for (const QString &line : message.split(QLatin1Char('\n')))
        if (!messages.contains(line))
            messages.append(line);
}

void StoreErrorPresenter::present(const DocumentStoreError &error)
{
    if (m_box && m_shown.title == error.title) {
        const qsizetype before = m_shown.messages.size();
        addMessage(m_shown.messages, error.message);
        if (m_shown.messages.size() != before)
            showMessages(m_box, m_shown.messages);
        return;
    }
    auto waiting = std::find_if(m_waiting.begin(), m_waiting.end(),
                                [&error](const Waiting &entry) { return entry.title == error.title; });
    if (waiting == m_waiting.end())
        waiting = m_waiting.insert(m_waiting.end(), Waiting{error.title, {}});
    addMessage(waiting->messages, error.message);
    showNext();
}

bool StoreErrorPresenter::isWindowOnScreen()
{
    QWindow *handle = m_window ? m_window->windowHandle() : nullptr;
    if (!handle || !m_window->isVisible())
        return false;
    if (handle->isExposed())
        return true;
    // Shown but not yet on screen (the window manager has not placed it, or it is minimized): a
    // box opened now would be placed against a window that is not there yet.
    if (m_watchedHandle != handle) {
        handle->installEventFilter(this);
        m_watchedHandle = handle;
    }
    return false;
}

void StoreErrorPresenter::showNext()
{
    if (m_box || m_waiting.isEmpty() || !isWindowOnScreen())
        return;
    m_shown = m_waiting.takeFirst();
    auto *box = new QMessageBox(QMessageBox::Warning, m_window->windowTitle(), m_shown.title, QMessageBox::Ok,
                                m_window);
    box->setObjectName(QStringLiteral("storeError"));
    showMessages(box, m_shown.messages);
    // The title as the bold primary line, the reasons in a column wide enough to read.
    if (auto *primary = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = primary->font();
        bold.setBold(true);
        primary->setFont(bold);
    }
    if (auto *reasons = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        reasons->setMinimumWidth(540);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QDialog::finished, this, [this] {
        m_box = nullptr;
        m_shown = {};
        // After the box has gone, so the next one does not open on top of it.
        QMetaObject::invokeMethod(this, &StoreErrorPresenter::showNext, Qt::QueuedConnection);
    });
    m_box = box;
    box->open();
}

bool StoreErrorPresenter::eventFilter(QObject *watched, QEvent *event)
{
    const bool shown = (watched == m_window && event->type() == QEvent::Show) ||
                       (watched == m_watchedHandle && event->type() == QEvent::Expose);
    if (shown && !m_waiting.isEmpty())
        QMetaObject::invokeMethod(this, &StoreErrorPresenter::showNext, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}
