#include "Extraction/PreviewImageSource.h"

#include "Common/ThenOnOwner.h"
#include "Extraction/DocumentReading.h"
#include "Extraction/PDFPreviewReading.h"

#include <QFuture>
#include <QPointer>
#include <QtConcurrentRun>

#include <algorithm>

namespace {

using Answer = PreviewImageSource::Answer;

// What the reader gave, as long as it is what was asked for: a layout without pages, an image
// without its picture, a page of an image are no answers.
bool fits(const PreviewRequest &request, const DocumentReading &reading)
{
    const bool picture = !reading.previewImage.isNull();
    const bool pages = !reading.pageSizes.isEmpty();
    if (reading.previewKind == PreviewKind::image)
        return request.kind != PreviewRequest::Kind::page && picture && !pages;
    if (reading.previewKind != PreviewKind::pdf)
        return false;
    switch (request.kind) {
    case PreviewRequest::Kind::picture:
        return !picture && !pages;
    case PreviewRequest::Kind::layout:
        return !picture && pages && reading.pageSizes.size() <= PDFPreviewReading::maximumPageCount;
    case PreviewRequest::Kind::page:
        return picture && !pages;
    }
    return false;
}

// Runs on the source's thread.
Answer read(const DocumentReader *reader, const QString &path, const PreviewRequest &request,
            const std::atomic_bool *cancelled)
{
    if (!reader)
        return Answer::failure(documentReadFailureMessage(DocumentReadFailure::couldNotBeRead));
    DocumentReadOptions options;
    options.preview = request;
    const DocumentReadResult result = reader->read(path, options, cancelled);
    if (!result.ok())
        return Answer::failure(documentReadFailureMessage(result.failure, result.systemError));
    const DocumentReading &reading = *result.reading;
    if (!fits(request, reading))
        return Answer::failure(documentReadFailureMessage(DocumentReadFailure::couldNotBeRead));
    Answer answer;
    answer.kind = reading.previewKind;
    answer.pageSizes = reading.pageSizes;
    const QImage &picture = reading.previewImage;
    // The views paint it; in the paint device's own format that costs the main thread no
    // conversion.
    if (!picture.isNull())
        answer.picture = picture.convertToFormat(
            picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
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
    if (m_running)
        m_running->cancelled->store(true);
    m_thread.waitForDone();
}

void PreviewImageSource::ask(QObject *client, std::vector<Wish> wishes)
{
    if (wishes.empty()) {
        withdraw(client);
        return;
    }
    if (m_clients.find(client) == m_clients.end())
        connect(client, &QObject::destroyed, this, [this, client] { withdraw(client); });
    m_clients[client] = Client{std::move(wishes), ++m_nextOrder};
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
    if (m_clients.erase(client) > 0)
        disconnect(client, &QObject::destroyed, this, nullptr);
}

bool PreviewImageSource::isWished(const Read &read) const
{
    for (const auto &[client, state] : m_clients)
        for (const Wish &wish : state.wishes)
            if (Read{wish.path, wish.request} == read)
                return true;
    return false;
}

void PreviewImageSource::cancelUnwanted()
{
    if (m_running && !isWished(m_running->read))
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
    const Wish &first = newest->second.wishes.front();
    const Read next{first.path, first.request};
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    m_running = Running{next, cancelled};
    ++m_readsStarted;

    // However the read ends, the next wish gets its turn: a read that gave nothing answers with an
    // empty answer.
    thenOnOwner(QtConcurrent::run(&m_thread,
                                  [reader = m_reader, next, cancelled] {
                                      return read(reader.get(), next.path, next.request, cancelled.get());
                                  }),
                this, [this, next, cancelled](const QFuture<Answer> &done) {
                    const bool answered = !done.isCanceled() && done.resultCount() > 0;
                    finished(next, cancelled->load(),
                             answered ? done.result()
                                      : Answer::failure(
                                            documentReadFailureMessage(DocumentReadFailure::couldNotBeRead)));
                });
}

void PreviewImageSource::finished(const Read &read, bool canceled, const Answer &answer)
{
    m_running.reset();
    // A canceled read answers no one: a wish for the same made since then gets a read of its own.
    if (!canceled) {
        std::vector<std::pair<QPointer<QObject>, Answered>> answered;
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            std::vector<Wish> &wishes = it->second.wishes;
            for (auto wish = wishes.begin(); wish != wishes.end();) {
                if (Read{wish->path, wish->request} == read) {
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
    startNext();
}
