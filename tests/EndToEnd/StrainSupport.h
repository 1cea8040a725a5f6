#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace DossioTest {

// Measures how long the main thread's event loop leaves a 20 ms timer waiting: the largest gap
// between two ticks while running. A frozen window shows as one long gap.
class EventLoopProbe final
{
public:
    EventLoopProbe()
    {
        m_timer.setInterval(20);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
    }

    void start()
    {
        m_clock.start();
        m_lastTick = 0;
        m_largestGap = 0;
        m_onTimeTicks = 0;
        m_timer.start();
    }

    void stop()
    {
        tick();
        m_timer.stop();
    }

    // Forgets the time since the last tick: for pauses the test itself makes (taking a picture).
    void skipPause() { m_lastTick = m_clock.elapsed(); }

    qint64 largestGapMilliseconds() const { return m_largestGap; }
    qint64 ticks() const { return m_ticks; }
    // Ticks since the last one that came more than twice the interval late.
    qint64 onTimeTicksInARow() const { return m_onTimeTicks; }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        m_largestGap = std::max(m_largestGap, now - m_lastTick);
        m_onTimeTicks = now - m_lastTick > 3 * m_timer.interval() ? 0 : m_onTimeTicks + 1;
        m_lastTick = now;
        ++m_ticks;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTick = 0;
    qint64 m_largestGap = 0;
    qint64 m_ticks = 0;
    qint64 m_onTimeTicks = 0;
};

// Numbered pictures of the whole screen under $DOSSIO_E2E_SHOTS, when it names a folder.
class ScreenShots final
{
public:
    explicit ScreenShots(QString prefix)
        : m_folder(qEnvironmentVariable("DOSSIO_E2E_SHOTS"))
        , m_prefix(std::move(prefix))
    {
        if (!m_folder.isEmpty())
            QDir().mkpath(m_folder);
    }

    bool isEnabled() const { return !m_folder.isEmpty(); }

    void take(const QString &step)
    {
        if (!isEnabled())
            return;
        ++m_count;
        QScreen *screen = QGuiApplication::primaryScreen();
        if (screen == nullptr)
            return;
        screen->grabWindow(0).save(QStringLiteral("%1/%2-%3-%4.png")
                                       .arg(m_folder, m_prefix)
                                       .arg(m_count, 2, 10, QLatin1Char('0'))
                                       .arg(step));
    }

private:
    QString m_folder;
    QString m_prefix;
    int m_count = 0;
};

inline QByteArray contentDigest(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
}

inline QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return contentDigest(file.readAll());
}

// Every file below a folder (relative path to size, modification time and content digest),
// leaving out one subfolder: what "nothing else changed" compares.
inline QMap<QString, QString> folderSnapshot(const QString &root, const QString &leftOut)
{
    QMap<QString, QString> snapshot;
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QString leftOutPrefix = QDir::cleanPath(leftOut) + QLatin1Char('/');
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == QDir::cleanPath(leftOut) || path.startsWith(leftOutPrefix))
            continue;
        const QFileInfo info = it.fileInfo();
        snapshot.insert(QDir(root).relativeFilePath(path),
                        info.isDir() ? QStringLiteral("folder")
                                     : QStringLiteral("%1 %2 %3")
                                           .arg(info.size())
                                           .arg(info.lastModified().toMSecsSinceEpoch())
                                           .arg(QString::fromLatin1(fileDigest(path))));
    }
    return snapshot;
}

// A small photo-like JPEG: what a picture saved with the wrong extension holds.
inline QByteArray smallJPEG()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(200, 180, 160));
    QPainter(&image).fillRect(10, 10, 30, 20, QColor(40, 60, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

} // namespace DossioTest
