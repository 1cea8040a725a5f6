/*
 * Turns the wishes of the clients into reads that run one at a time on a pool thread. ask() stores
 * a list and starts a read if none is running; finished() takes the result, answers the wishes
 * that match it and starts the next read, so the queue drives itself. The client map and the
 * running read belong to the source's thread. The worker gets copies and shares with it just the
 * reader and the atomic cancel flag.
 */
#include "MainWindow/Previews/PreviewImageSource.h"

#include "Common/ThenOnOwner.h"
#include "Extraction/DocumentReading.h"
#include "Extraction/PDFPreviewReading.h"

#include <QFuture>
#include <QPointer>
#include <QtConcurrentRun>

#include <algorithm>

namespace {

using Request = PreviewImageSource::Request;
using Answer = PreviewImageSource::Answer;

DocumentReadOptions optionsFor(const Request &request)
{
    DocumentReadOptions options;
    switch (request.kind) {
    case Request::Kind::image:
        options.previewImage = true;
        break;
    case Request::Kind::pdfLayout:
        options.pdfPreview = PDFPreviewRequest::layout();
        break;
    case Request::Kind::pdfPage:
        options.pdfPreview = PDFPreviewRequest::pageAt(request.page, request.pixelWidth);
        break;
    }
    return options;
}

// Runs on the source's thread.
Answer read(const DocumentReader *reader, const Request &request, const std::atomic_bool *cancelled)
{
    if (!reader)
        return {};
    const DocumentReadResult result = reader->read(request.path, optionsFor(request), cancelled);
    Answer answer;
    if (!result.ok()) {
        answer.message = documentReadFailureMessage(result.failure, result.systemError);
        return answer;
    }
    if (request.kind == Request::Kind::pdfLayout) {
        answer.pageSizes = result.reading->pageSizes;
        // A list longer than the limit is dropped whole rather than cut, so a client never gets a
        // partial layout.
        if (answer.pageSizes.size() > PDFPreviewReading::maximumPageCount)
            answer.pageSizes.clear();
        return answer;
    }
    // An image file and a rendered PDF page both arrive in this field.
    const QImage &picture = result.reading->previewImage;
    // The views paint it; in the paint device's own format that costs the main thread no
    // conversion.
    answer.picture = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                       : QImage::Format_RGB32);
    return answer;
}

} // namespace

PreviewImageSource::PreviewImageSource(std::shared_ptr<const DocumentReader> reader, QObject *parent)
    : QObject(parent)
    , m_reader(std::move(reader))
{
    m_thread.setMaxThreadCount(1);
}

PreviewImageSource::~PreviewImageSource()
{
    // Set before the wait, so the reader can stop early instead of finishing its read.
    if (m_running)
        m_running->cancelled->store(true);
    m_thread.waitForDone();
}

std::optional<PreviewImageSource::Request> PreviewImageSource::runningRequest() const
{
    if (!m_running)
        return std::nullopt;
    return m_running->request;
}

void PreviewImageSource::ask(QObject *client, std::vector<Wish> wishes)
{
    // An empty list never enters the map: startNext() takes the front wish of a client unchecked.
    if (wishes.empty()) {
        withdraw(client);
        return;
    }
    // Connected only when the client enters the map, so asking again does not stack connections.
    // The handler uses the pointer as a map key alone.
    if (m_clients.find(client) == m_clients.end())
        connect(client, &QObject::destroyed, this, [this, client] { withdraw(client); });
    // The highest order marks the client that asked last. If a read is running for page 3 and its
    // client now wishes for page 7 only, the flag is set here, startNext() returns because
    // m_running is still set, and page 7 starts from finished().
    m_clients[client] = Client{std::move(wishes), ++m_nextOrder};
    cancelUnwanted();
    startNext();
}

void PreviewImageSource::load(QObject *client, const QString &path, Done done)
{
    std::vector<Wish> wishes;
    wishes.push_back(
        Wish{Request::image(path), [done = std::move(done)](const Answer &answer) { done(answer.picture); }});
    ask(client, std::move(wishes));
}

void PreviewImageSource::withdraw(QObject *client)
{
    // The client must leave the map first, or its own wishes would keep the read alive.
    forget(client);
    cancelUnwanted();
}

void PreviewImageSource::forget(QObject *client)
{
    if (m_clients.erase(client) > 0)
        disconnect(client, &QObject::destroyed, this, nullptr);
}

bool PreviewImageSource::isWished(const Request &request) const
{
    for (const auto &[client, state] : m_clients)
        for (const Wish &wish : state.wishes)
            if (wish.request == request)
                return true;
    return false;
}

void PreviewImageSource::cancelUnwanted()
{
    // The flag is never cleared again: a read once canceled stays so even if somebody wishes for
    // the same thing before it ends.
    if (m_running && !isWished(m_running->request))
        m_running->cancelled->store(true);
}

void PreviewImageSource::startNext()
{
    if (m_running || m_clients.empty())
        return;
    // Every client in the map has at least one wish.
    const auto newest =
        std::max_element(m_clients.begin(), m_clients.end(),
                         [](const auto &a, const auto &b) { return a.second.order < b.second.order; });
    // A copy, because the list may be replaced while the read runs.
    const Request request = newest->second.wishes.front().request;
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    m_running = Running{request, cancelled};
    ++m_readsStarted;

    // However the read ends, the next wish gets its turn: a read that gave nothing answers with an
    // empty answer.
    thenOnOwner(
        QtConcurrent::run(&m_thread, [reader = m_reader, request,
                                      cancelled] { return read(reader.get(), request, cancelled.get()); }),
        this, [this, request, cancelled](const QFuture<Answer> &done) {
            const bool answered = !done.isCanceled() && done.resultCount() > 0;
            // The flag is read here, on the source's thread, so a cancel that comes after the
            // worker is done but before this call still counts.
            finished(request, cancelled->load(), answered ? done.result() : Answer());
        });
}

void PreviewImageSource::finished(const Request &request, bool canceled, const Answer &answer)
{
    // Cleared before the callbacks run, so one that asks again can start a read at once.
    m_running.reset();
    // A canceled read answers no one: a wish for the same made since then gets a read of its own.
    if (!canceled) {
        // Callbacks are gathered first and called after the loop, since they may change the map
        // being walked. The QPointer skips a client that an earlier callback deleted.
        std::vector<std::pair<QPointer<QObject>, Answered>> answered;
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            std::vector<Wish> &wishes = it->second.wishes;
            for (auto wish = wishes.begin(); wish != wishes.end();) {
                if (wish->request == request) {
                    answered.emplace_back(it->first, std::move(wish->answered));
                    wish = wishes.erase(wish);
                } else {
                    ++wish;
                }
            }
            if (wishes.empty()) {
                disconnect(it->first, &QObject::destroyed, this, nullptr);
                it = m_clients.erase(it);
            } else {
                ++it;
            }
        }
        // A client may wish again from its callback; its new wishes are kept.
        for (const auto &[client, done] : answered)
            if (client)
                done(answer);
    }
    // Needed after a canceled read too, as the wish that replaced it is still waiting. Does
    // nothing if a callback already started a read.
    startNext();
}
