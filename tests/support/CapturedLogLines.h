/*
 * Routes Qt's process-wide message handler into one live object. Qt takes a plain function, so the
 * static handler finds the object through a shared static pointer and appends to its list under a
 * mutex; readers work on a copy taken under the same mutex. Messages are not passed on to the
 * previous handler, so it prints nothing meanwhile.
 */
#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QtGlobal>

namespace DossioTest {

// Records every Qt log message while it exists (from any thread) and restores the previous handler
// afterwards. One at a time per process.
class CapturedLogLines final
{
public:
    struct Line
    {
        QtMsgType type;
        QString category;
        QString message;
    };

    CapturedLogLines()
    {
        // Set before the handler is installed, so that the first message already finds its object.
        instance() = this;
        m_previous = qInstallMessageHandler(&CapturedLogLines::handle);
    }
    ~CapturedLogLines()
    {
        // The handler goes back first, so new messages no longer come here when the pointer is
        // cleared.
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }
    CapturedLogLines(const CapturedLogLines &) = delete;
    CapturedLogLines &operator=(const CapturedLogLines &) = delete;

    QList<Line> lines() const
    {
        QMutexLocker locker(&m_mutex);
        return m_lines;
    }

    // The messages of one category suffix ("ModelExtraction"), in order.
    QStringList messages(const QString &categorySuffix) const
    {
        QStringList result;
        for (const Line &line : lines())
            if (line.category.endsWith(categorySuffix))
                result.append(line.message);
        return result;
    }

    bool contains(QtMsgType type, const QString &message) const
    {
        for (const Line &line : lines())
            if (line.type == type && line.message == message)
                return true;
        return false;
    }

private:
    static CapturedLogLines *&instance()
    {
        static CapturedLogLines *current = nullptr;
        return current;
    }

    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (CapturedLogLines *self = instance()) {
            QMutexLocker locker(&self->m_mutex);
            // The category pointer may be null, which is recorded as an empty string.
            self->m_lines.append(
                {type, QString::fromUtf8(context.category ? context.category : ""), message});
        }
    }

    mutable QMutex m_mutex;
    QList<Line> m_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace DossioTest
