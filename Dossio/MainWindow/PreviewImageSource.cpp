/*
 * Serves the wishes of image views one read at a time on a one-thread pool. load() stores a wish,
 * has cancelUnwanted() flag a running read that no wish names, and calls startNext(), which does
 * nothing while m_running is set. finished() clears m_running back on the main thread, hands out
 * the picture and starts the next read, so a canceled read still holds its place until it has
 * returned.
 */
#include "PreviewImageSource.h"

#include "Extraction/DocumentReading.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>

#include <algorithm>
#include <vector>

namespace {

QImage readPicture(const DocumentReader *reader, const QString &path, const std::atomic_bool *cancelled)
{
    if (!reader)
        return {};
    DocumentReadOptions options;
    options.previewImage = true;
    const DocumentReadResult result = reader->read(path, options, cancelled);
    if (!result.ok())
        return {};
    const QImage &picture = result.reading->previewImage;
    // The view paints a pixmap of it; in the pixmap's own format that costs the main thread no
    // conversion.
    return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_RGB32);
}

} // namespace

PreviewImageSource::PreviewImageSource(std::shared_ptr<const DocumentReader> reader, QObject *parent)
    : QObject(parent)
    , m_reader(std::move(reader))
{
    // One thread also lets the destructor wait for a single read at most.
    m_thread.setMaxThreadCount(1);
}

PreviewImageSource::~PreviewImageSource()
{
    // The flag must be set before the wait below, or the main thread would block for the whole
    // read.
    if (m_running)
        m_running->cancelled->store(true);
    m_thread.waitForDone();
}

void PreviewImageSource::load(QObject *client, const QString &path, Done done)
{
    // Only a client's first wish connects; a replacement keeps that connection, so a client never
    // has two.
    if (m_wishes.find(client) == m_wishes.end())
        connect(client, &QObject::destroyed, this, [this, client] { withdraw(client); });
    // A repeated wish takes a new number: after A is 1 and B is 2, A asking again becomes 3 and is
    // read before B.
    m_wishes[client] = Wish{path, std::move(done), ++m_nextOrder};
    cancelUnwanted();
    startNext();
}

void PreviewImageSource::withdraw(QObject *client)
{
    forget(client);
    cancelUnwanted();
}

void PreviewImageSource::forget(QObject *client)
{
    if (m_wishes.erase(client) > 0)
        disconnect(client, &QObject::destroyed, this, nullptr);
}

void PreviewImageSource::cancelUnwanted()
{
    if (!m_running)
        return;
    for (const auto &[client, wish] : m_wishes)
        if (wish.path == m_running->path)
            return;
    m_running->cancelled->store(true);
}

void PreviewImageSource::startNext()
{
    if (m_running || m_wishes.empty())
        return;
    const auto newest = std::max_element(m_wishes.begin(), m_wishes.end(), [](const auto &a, const auto &b) {
        return a.second.order < b.second.order;
    });
    const QString path = newest->second.path;
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    m_running = Running{path, cancelled};
    ++m_readsStarted;

    auto promise = std::make_shared<QPromise<QImage>>();
    QFuture<QImage> future = promise->future();
    promise->start();
    // The worker gets its own shared copies and never touches this object, whose members belong to
    // the main thread.
    m_thread.start([promise, reader = m_reader, path, cancelled] {
        promise->addResult(readPicture(reader.get(), path, cancelled.get()));
        promise->finish();
    });
    // The flag is loaded when the result arrives here, so a cancel made after the read ended still
    // counts.
    future.then(this,
                [this, path, cancelled](const QImage &image) { finished(path, cancelled->load(), image); });
}

void PreviewImageSource::finished(const QString &path, bool canceled, const QImage &image)
{
    m_running.reset();
    // A canceled read answers no one: a wish for its file made since then gets a read of its own.
    if (!canceled) {
        // Answered wishes leave the map before any callback runs, since a callback may change the
        // map; QPointer skips a client that an earlier callback deleted.
        std::vector<std::pair<QPointer<QObject>, Done>> answered;
        for (auto it = m_wishes.begin(); it != m_wishes.end();) {
            if (it->second.path != path) {
                ++it;
                continue;
            }
            answered.emplace_back(it->first, std::move(it->second.done));
            disconnect(it->first, &QObject::destroyed, this, nullptr);
            it = m_wishes.erase(it);
        }
        // A client may wish again from its callback; its new wish is kept.
        for (const auto &[client, done] : answered)
            if (client)
                done(image);
    }
    startNext();
}
