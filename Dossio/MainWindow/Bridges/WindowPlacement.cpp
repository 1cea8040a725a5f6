#include "MainWindow/Bridges/WindowPlacement.h"

#include <QDataStream>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>

namespace {

qint64 area(const QRect &rect)
{
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

// The screen that shows most of `frame`; none when no screen shows any of it.
std::optional<QRect> screenShowingMost(const QList<QRect> &screens, const QRect &frame)
{
    std::optional<QRect> best;
    qint64 bestArea = 0;
    for (const QRect &screen : screens) {
        const qint64 shown = area(screen.intersected(frame));
        if (shown > bestArea) {
            best = screen;
            bestArea = shown;
        }
    }
    return best;
}

QRect fittedInto(QRect frame, const QRect &screen)
{
    frame.setSize(frame.size().boundedTo(screen.size()));
    if (frame.right() > screen.right())
        frame.moveRight(screen.right());
    if (frame.bottom() > screen.bottom())
        frame.moveBottom(screen.bottom());
    if (frame.left() < screen.left())
        frame.moveLeft(screen.left());
    if (frame.top() < screen.top())
        frame.moveTop(screen.top());
    return frame;
}

// The window manager's decoration around a shown window; none before it was shown.
QMargins decorationOf(const QWidget &window)
{
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                           frame.right() - client.right(), frame.bottom() - client.bottom());
    const bool plausible =
        margins.left() >= 0 && margins.top() >= 0 && margins.right() >= 0 && margins.bottom() >= 0;
    return plausible ? margins : QMargins();
}

// Keeps a newly placed window's real frame on its screen while its window manager places and
// decorates it: on a later turn after it is shown, and on every move or resize until its
// decoration is known. Gone after that, or when the window is hidden; a child of the window.
class ScreenKeeper final : public QObject
{
public:
    static constexpr QLatin1String name{"windowPlacementScreenKeeper"};

    explicit ScreenKeeper(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(name);
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            m_shown = true;
            QMetaObject::invokeMethod(this, &ScreenKeeper::keep, Qt::QueuedConnection);
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (m_shown)
                keep();
            break;
        case QEvent::Hide:
            if (m_shown)
                deleteLater();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void keep()
    {
        // A maximised or full-screen window has the place its window manager gave it.
        if (!m_window->isVisible() || m_window->isMaximized() || m_window->isFullScreen())
            return;
        const QRect frame = m_window->frameGeometry();
        const QRect kept = WindowPlacement::keptOnScreen(frame, WindowPlacement::availableScreenAreas());
        const QMargins decoration = decorationOf(*m_window);
        if (kept != frame) {
            if (kept.size() != frame.size())
                m_window->resize(kept.size().shrunkBy(decoration));
            m_window->move(kept.topLeft());
        }
        if (!decoration.isNull())
            deleteLater();
    }

    QWidget *m_window;
    bool m_shown = false;
};

} // namespace

namespace WindowPlacement {

QRect keptOnScreen(const QRect &frame, const QList<QRect> &screens)
{
    for (const QRect &screen : screens)
        if (screen.contains(frame))
            return frame;
    std::optional<QRect> screen = screenShowingMost(screens, frame);
    if (!screen && !screens.isEmpty())
        screen = screens.constFirst();
    return screen ? fittedInto(frame, *screen) : frame;
}

QRect placedFrame(const QSize &frameSize, const QList<QRect> &screens, const std::optional<QRect> &anchor,
                  const std::optional<QRect> &remembered)
{
    if (remembered && remembered->isValid()) {
        for (const QRect &screen : screens)
            if (screen.contains(*remembered))
                return *remembered;
    }
    // The screen of the window centred over, else the one that showed most of the remembered
    // frame, else the primary one.
    std::optional<QRect> screen;
    if (const std::optional<QRect> reference = anchor ? anchor : remembered)
        screen = screenShowingMost(screens, *reference);
    if (!screen && !screens.isEmpty())
        screen = screens.constFirst();

    QRect frame(QPoint(), frameSize);
    if (anchor)
        frame.moveCenter(anchor->center());
    else if (screen)
        frame.moveCenter(screen->center());
    return screen ? fittedInto(frame, *screen) : frame;
}

QList<QRect> availableScreenAreas()
{
    QList<QRect> areas;
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        areas.append(primary->availableGeometry());
    for (const QScreen *screen : QGuiApplication::screens())
        if (screen != primary)
            areas.append(screen->availableGeometry());
    return areas;
}

std::optional<QRect> rememberedFrame(const QByteArray &savedGeometry)
{
    // QWidget::saveGeometry's data opens with a magic number, a version and the frame as it was.
    QDataStream stream(savedGeometry);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 majorVersion = 0;
    quint16 minorVersion = 0;
    QRect frame;
    stream >> magic >> majorVersion >> minorVersion >> frame;
    constexpr quint32 savedGeometryMagic = 0x1D9D0CB;
    if (stream.status() != QDataStream::Ok || magic != savedGeometryMagic || majorVersion < 1 ||
        majorVersion > 3 || !frame.isValid())
        return std::nullopt;
    return frame;
}

void placeNewWindow(QWidget *window, const QWidget *anchor, const std::optional<QRect> &remembered)
{
    if (!window || window->isMaximized() || window->isFullScreen())
        return;
    const bool anchored = anchor && anchor != window && anchor->isVisible() && !anchor->isMinimized();
    const QMargins decoration = decorationOf(anchored ? *anchor : *window);
    const QSize frameSize = window->size().grownBy(decoration);
    const QRect frame =
        placedFrame(frameSize, availableScreenAreas(),
                    anchored ? std::optional<QRect>(anchor->frameGeometry()) : std::nullopt, remembered);
    // A window's position is its frame's (QWidget::move). A remembered frame kept keeps the size
    // the window has; another one is made to fit its screen.
    if (frame != remembered && frame.size() != frameSize)
        window->resize(frame.size().shrunkBy(decoration));
    window->move(frame.topLeft());
    if (!window->isVisible() && !window->findChild<QObject *>(ScreenKeeper::name, Qt::FindDirectChildrenOnly))
        new ScreenKeeper(window);
}

} // namespace WindowPlacement
