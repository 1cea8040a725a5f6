#include "StoreErrorPresenter.h"

#include "Documents/DocumentStore.h"

#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QWidget>

#include <algorithm>

StoreErrorPresenter::StoreErrorPresenter(DocumentStore *store, QWidget *window)
    : QObject(window)
    , m_window(window)
{
    connect(store, &DocumentStore::errorOccurred, this, &StoreErrorPresenter::present);
    window->installEventFilter(this);
}

QMessageBox *StoreErrorPresenter::openBox() const
{
    return m_box;
}

void StoreErrorPresenter::addMessage(QStringList &messages, const QString &message)
{
    if (!messages.contains(message))
        messages.append(message);
}

void StoreErrorPresenter::present(const DocumentStoreError &error)
{
    if (m_box && m_shown.title == error.title) {
        const qsizetype before = m_shown.messages.size();
        addMessage(m_shown.messages, error.message);
        if (m_shown.messages.size() != before)
            m_box->setInformativeText(m_shown.messages.join(QLatin1Char('\n')));
        return;
    }
    const auto waiting = std::find_if(m_waiting.begin(), m_waiting.end(),
                                      [&error](const Waiting &entry) { return entry.title == error.title; });
    if (waiting != m_waiting.end())
        addMessage(waiting->messages, error.message);
    else
        m_waiting.append(Waiting{error.title, {error.message}});
    showNext();
}

void StoreErrorPresenter::showNext()
{
    if (m_box || m_waiting.isEmpty() || !m_window || !m_window->isVisible())
        return;
    m_shown = m_waiting.takeFirst();
    auto *box = new QMessageBox(QMessageBox::Warning, m_window->windowTitle(), m_shown.title, QMessageBox::Ok,
                                m_window);
    box->setObjectName(QStringLiteral("storeError"));
    box->setInformativeText(m_shown.messages.join(QLatin1Char('\n')));
    // The title as the bold primary line, the reasons in a column wide enough to read.
    if (auto *primary = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = primary->font();
        bold.setBold(true);
        primary->setFont(bold);
    }
    if (auto *reasons = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        reasons->setMinimumWidth(400);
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
    if (watched == m_window && event->type() == QEvent::Show && !m_waiting.isEmpty())
        QMetaObject::invokeMethod(this, &StoreErrorPresenter::showNext, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}
