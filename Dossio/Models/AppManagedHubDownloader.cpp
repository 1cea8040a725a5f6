/*
 * Brings a hub repository's files into the local cache one at a time, checking each finished
 * transfer before it is stored. A run takes the repository's lock, lists and filters the files,
 * then per uncached file asks for metadata with a HEAD, transfers the body into a partial file,
 * verifies it and hands it to the cache. The run, the metadata request and the transfer are
 * objects parented to their caller's context; each moves its completion out, schedules its own
 * deletion and then reports, so destroying the context ends the work under it. Hashing is the one
 * step off the network thread, on a worker fed through a bounded queue. The listed size of a file,
 * at least 1, is its weight in the progress total, while the size announced by the headers is the
 * one verified.
 */
#include "AppManagedHubDownloader.h"

#include "DelegateBackedDownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <openssl/evp.h>

using MLXLocalModelRuntime::ModelProgress;
using MLXLocalModelRuntime::ModelProgressHandler;

// `completed` may run past the total, for instance when a body is longer than listed: with a total
// of 100, a count of 120 is reported as 100. The received count is not capped, because it also
// includes bytes that were stored and later discarded.
void SnapshotProgress::report(qint64 completed, qint64 receivedNow) const
{
    if (!handler)
        return;
    ModelProgress progress = ModelProgress::of(std::min(total, completed), total);
    progress.receivedByteCount = receivedBefore + receivedNow;
    handler(progress);
}

namespace {

// SHA-256 of a download, computed on a thread of its own while the body streams into the partial
// file, so the check costs neither a second pass over the file nor time on the network thread.
// Chunks wait in a queue of at most `queueLimit` bytes; a full queue holds the feeding thread back,
// so memory stays flat whatever the file size. Through OpenSSL, several times faster than Qt's own.
// Fed and read from one thread (the download's); the worker thread is private.
class ContentHash final
{
public:
    ContentHash()
        : m_context(EVP_MD_CTX_new())
    {
        // A failed setup is only remembered here. The worker still runs and takes jobs, so the
        // feeding side needs no error path, and hex() then gives no digest.
        m_valid = m_context && EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) == 1;
        // Started in the body, not the initializer list, so that the members run() uses are
        // constructed before the thread can touch them.
        m_worker = std::thread([this] { run(); });
    }
    ~ContentHash()
    {
        // An unfinished hash is dropped: the worker ends without reading the rest.
        m_abandoned = true;
        stop();
        // Must follow stop(): until the worker is joined it may still be updating the context.
        EVP_MD_CTX_free(m_context);
    }
    ContentHash(const ContentHash &) = delete;
    ContentHash &operator=(const ContentHash &) = delete;

    // The first `length` bytes of a file, hashed before every chunk added later. When fewer can be
    // read the hash matches nothing.
    void addFilePrefix(const QString &path, qint64 length) { push(Job{{}, path, length}); }

    // Takes the chunk by value, so a caller that moves it in hands over the buffer without a copy.
    // Blocks while the queue is full.
    void add(QByteArray chunk)
    {
        // What the chunk holds in memory, which may exceed its size.
        const qint64 size = chunk.capacity();
        push(Job{std::move(chunk), {}, 0}, size);
    }

    // Waits for the queue to drain; the lower-case hexadecimal digest, or none when a step failed.
    // Ends the hash.
    std::optional<QString> hex()
    {
        // Without m_abandoned set, stopping lets the worker finish the jobs still queued, so the
        // digest covers everything added before this call. The calling thread blocks meanwhile.
        stop();
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!m_valid || EVP_DigestFinal_ex(m_context, digest, &length) != 1)
            return std::nullopt;
        // A finalized context cannot yield the digest again; a second call returns none.
        m_valid = false;
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
    }

private:
    // Either a chunk or a file prefix. An empty `prefixPath` marks a chunk, so a prefix job needs
    // a non-empty path.
    struct Job
    {
        QByteArray chunk;
        QString prefixPath;
        qint64 prefixLength = 0;
    };

    // A threshold for admission: a chunk enters whenever the queue is below it, whatever the
    // chunk's size. With 7 MiB queued, a 2 MiB chunk goes in and makes 9 MiB; the next push waits
    // until the count is below 8 MiB. A single chunk larger than the limit therefore cannot block
    // forever.
    static constexpr qint64 queueLimit = 8 * 1024 * 1024;

    // A prefix job passes size 0, since it holds a path and no data. It still waits its turn, and
    // the queue is first in, first out, which keeps the hash in file order.
    void push(Job job, qint64 size = 0)
    {
        std::unique_lock lock(m_mutex);
        m_drained.wait(lock, [&] { return m_queuedBytes < queueLimit; });
        m_queuedBytes += size;
        m_jobs.push_back(std::move(job));
        m_wake.notify_one();
    }

    // Ends and joins the worker. Safe to repeat: after the first join the thread is no longer
    // joinable, so the destructor does nothing more here when hex() has already run.
    void stop()
    {
        if (!m_worker.joinable())
            return;
        {
            // The flag changes under the mutex so that the worker cannot test its condition, miss
            // the change and then sleep through the notification.
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        // Joining also makes the worker's writes to m_valid and the context visible to this
        // thread, which is why hex() reads them without a lock.
        m_worker.join();
    }

    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
                // Stopping alone does not end the loop: jobs left in the queue are still hashed,
                // and the thread returns once it is empty. Abandoning returns at once and leaves
                // them unread.
                if (m_jobs.empty() || m_abandoned)
                    return;
                // The job is moved out under the lock and hashed after it is released, so the
                // feeding thread can go on queueing during a slow update.
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            if (job.prefixPath.isEmpty())
                update(job.chunk.constData(), job.chunk.size());
            else
                updateFromFile(job.prefixPath, job.prefixLength);
            {
                // Subtracted only after hashing, so the chunk in the worker's hands still counts
                // towards the limit. The capacity matches what add() counted, and is 0 for a
                // prefix job.
                const std::lock_guard lock(m_mutex);
                m_queuedBytes -= job.chunk.capacity();
            }
            m_drained.notify_one();
        }
    }

    // Worker thread only (and hex() after the worker has ended).
    void update(const char *data, qint64 size)
    {
        if (m_valid && EVP_DigestUpdate(m_context, data, size_t(size)) != 1)
            m_valid = false;
    }

    // Reads exactly `length` bytes, although the file may be longer by now: the transfer appends
    // new bytes to the same file, and those arrive as chunks. A prefix of 2.5 MiB is read as 1, 1
    // and 0.5 MiB.
    void updateFromFile(const QString &path, qint64 length)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            m_valid = false;
            return;
        }
        QByteArray buffer(1024 * 1024, Qt::Uninitialized);
        // Checked for each block, so destroying the hash does not wait for a large prefix to be
        // read to its end.
        while (length > 0 && m_valid && !m_abandoned) {
            const qint64 read = file.read(buffer.data(), std::min<qint64>(buffer.size(), length));
            // A read error and an early end of file are treated alike: the kept bytes could not be
            // hashed in full, so no digest may come out.
            if (read <= 0) {
                m_valid = false;
                return;
            }
            update(buffer.constData(), read);
            length -= read;
        }
    }

    EVP_MD_CTX *m_context = nullptr;
    // Set before the thread starts, then touched by the worker alone, then by hex() after the
    // join. That order replaces a lock.
    bool m_valid = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::deque<Job> m_jobs;
    // Guarded by m_mutex, as are the queue and m_stopping.
    qint64 m_queuedBytes = 0;
    bool m_stopping = false;
    // Atomic because updateFromFile() reads it between blocks without holding the mutex.
    std::atomic_bool m_abandoned = false;
    std::thread m_worker;
};

// Posts the completion to the context's event loop, so it runs after the caller has returned; if
// the context is destroyed first, the call is dropped. Callers passing a bare failure must name T,
// which cannot be deduced from it.
template<class T>
void deliverLater(QObject *context, std::function<void(HubResult<T>)> completion, HubResult<T> result)
{
    QMetaObject::invokeMethod(
        context,
        [completion = std::move(completion), result = std::move(result)]() mutable {
            completion(std::move(result));
        },
        Qt::QueuedConnection);
}

ModelRuntimeFailure integrityFailure(const QString &text)
{
    return ModelRuntimeFailure::make(ModelRuntimeFailure::Source::integrity, text);
}

QString lastPathComponent(const QUrl &url)
{
    return url.fileName(QUrl::FullyDecoded);
}

// HEAD with redirects followed by hand, so the hub's own headers on a redirect are not lost.
class MetadataRequest final : public QObject
{
public:
    MetadataRequest(const HubClient &client, QUrl resolveURL, qint64 fallbackSize, QObject *context,
                    std::function<void(HubResult<RemoteFileMetadata>)> completion)
        : QObject(context)
        , m_client(client)
        , m_resolveURL(std::move(resolveURL))
        , m_fallbackSize(fallbackSize)
        , m_completion(std::move(completion))
    {}

    // Sends one hop of the chain; onReply() calls it again for each redirect it accepts. The reply
    // is parented to this object, so it goes away with the request if the context is destroyed.
    void send(const QUrl &url)
    {
        QNetworkRequest request = m_client.request(url);
        // Qt would otherwise be free to follow redirects itself and show just the last reply,
        // whose headers may lack the hub's.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = m_client.network()->head(request);
        reply->setParent(this);
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            reply->deleteLater();
            onReply(reply);
        });
    }

private:
    void onReply(QNetworkReply *reply)
    {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status means no HTTP reply came in. A network error is reported as such; without one
        // the response itself is called invalid.
        if (!status.isValid()) {
            if (reply->error() != QNetworkReply::NoError)
                return finish(hubTransportFailure(*reply));
            return finish(
                MLXLocalModelRuntimeError::invalidDownloadResponse(lastPathComponent(m_resolveURL)));
        }
        // Collected from every hop before the redirect is judged, a later value replacing an
        // earlier one. If a 302 carries X-Linked-Size 5000 and the storage host's reply has no
        // such header, 5000 remains.
        for (const char *name : {"X-Linked-ETag", "X-Linked-Size", "X-Repo-Commit"})
            if (reply->hasRawHeader(name))
                m_linked[QByteArray(name)] = reply->rawHeader(name);
        const int code = status.toInt();
        const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
        // Up to ten redirects are followed. An eleventh, one without a target, or one refused
        // below is not an error in itself: that reply is taken as the final one and its headers
        // are read.
        if (code >= 300 && code <= 399 && target.isValid() && m_redirects < 10) {
            // The target may be relative, so it is resolved against the URL of this reply and not
            // against the first one.
            const QUrl next = reply->url().resolved(target.toUrl());
            // A step from https down to plain http is refused; http to http and http to https are
            // allowed.
            const bool lessSafe =
                reply->url().scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https");
            const bool supported =
                next.scheme() == QLatin1String("https") || next.scheme() == QLatin1String("http");
            if (supported && !lessSafe) {
                ++m_redirects;
                return send(next);
            }
        }
        finish(metadataFrom(reply));
    }

    // Builds the metadata from the collected hub headers and the final reply. An ETag is
    // indispensable, because it names the partial file and may be the checksum; a missing size is
    // not.
    HubResult<RemoteFileMetadata> metadataFrom(QNetworkReply *reply) const
    {
        const QString file = lastPathComponent(m_resolveURL);
        const auto header = [](const QHash<QByteArray, QByteArray> &headers, const char *name) {
            return headers.contains(name) ? std::optional<QByteArray>(headers.value(name)) : std::nullopt;
        };
        const std::optional<QByteArray> ownETag =
            reply->hasRawHeader("ETag") ? std::optional<QByteArray>(reply->rawHeader("ETag")) : std::nullopt;
        const std::optional<QString> etag = metadataETag(header(m_linked, "X-Linked-ETag"), ownETag);
        if (!etag)
            return MLXLocalModelRuntimeError::missingDownloadMetadata(file);
        RemoteFileMetadata metadata;
        metadata.etag = *etag;
        // The linked size comes first, since a redirecting reply's Content-Length describes its
        // own body. Content-Length is consulted only when the linked header gave no number.
        std::optional<qint64> headerSize;
        if (m_linked.contains("X-Linked-Size"))
            headerSize = parseHeaderInteger(m_linked.value("X-Linked-Size"));
        if (!headerSize && reply->hasRawHeader("Content-Length"))
            headerSize = parseHeaderInteger(reply->rawHeader("Content-Length"));
        // Set only from a header, never from the listing, because verify() rejects a file whose
        // size differs from it.
        if (headerSize && *headerSize >= 0)
            metadata.announcedSize = headerSize;
        // Never below the listed size. With a header of 500 and a fallback of 800, `size` is 800
        // while `announcedSize` stays 500.
        metadata.size = std::max(headerSize.value_or(m_fallbackSize), m_fallbackSize);
        if (m_linked.contains("X-Repo-Commit"))
            metadata.commit = QString::fromLatin1(m_linked.value("X-Repo-Commit"));
        return metadata;
    }

    // The completion is moved to a local first, because it may destroy the context and this object
    // with it. No member may be used after the call.
    void finish(HubResult<RemoteFileMetadata> result)
    {
        auto completion = std::move(m_completion);
        deleteLater();
        completion(std::move(result));
    }

    HubClient m_client;
    QUrl m_resolveURL;
    qint64 m_fallbackSize;
    std::function<void(HubResult<RemoteFileMetadata>)> m_completion;
    QHash<QByteArray, QByteArray> m_linked;
    int m_redirects = 0;
};

// One file's transfer, with at most one restart from zero.
class FileTransfer final : public QObject
{
public:
    FileTransfer(const HubClient &client, QUrl resolveURL, QString path, QString partialPath,
                 RemoteFileMetadata metadata, FileProgressContext progress,
                 std::shared_ptr<const std::atomic_bool> cancelled, QObject *context,
                 std::function<void(HubResult<QString>)> completion)
        : QObject(context)
        , m_client(client)
        , m_resolveURL(std::move(resolveURL))
        , m_path(std::move(path))
        , m_partialPath(std::move(partialPath))
        , m_metadata(std::move(metadata))
        , m_progress(std::move(progress))
        , m_cancelled(std::move(cancelled))
        , m_completion(std::move(completion))
    {}

    // Starts or resumes the transfer from whatever the partial file holds now. Because the offset
    // is read afresh, the restart only has to delete that file before calling this again.
    void attempt()
    {
        const QFileInfo partial(m_partialPath);
        const qint64 offset = partial.exists() ? std::max<qint64>(partial.size(), 0) : 0;
        QNetworkRequest request = m_client.request(m_resolveURL);
        // Open-ended range from the first missing byte: with 1000 bytes kept (0 to 999) it asks
        // for "bytes=1000-". An empty or missing file sends no header and so asks for the whole
        // body.
        if (offset > 0)
            request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');
        // The callback holds its own reference to the shared progress and so does not depend on
        // this object's members.
        const std::shared_ptr<SnapshotProgress> overall = m_progress.overall;
        const qint64 floor = m_progress.fileFloor;
        auto *transfer = new DelegateBackedDownload(
            m_client.network(), offset, m_partialPath,
            [overall, floor](qint64 written, qint64 expected, qint64 stored) {
                if (!overall)
                    return;
                // Keeps one file from claiming the share of later ones: with a floor of 1000, an
                // expected size of 0 and 1200 bytes written, it adds 1000. The larger of expected
                // and listed size is the cap.
                const qint64 contribution = std::min(std::max<qint64>(written, 0), std::max(expected, floor));
                overall->report(overall->completedBefore + contribution, stored);
            },
            m_cancelled, this);
        // A restart must begin a new hash, or bytes of the discarded attempt would be part of the
        // digest. Other kinds of ETag get no hash, and verify() then checks the size alone.
        m_hash.reset();
        if (isSHA256ETag(m_metadata.etag)) {
            m_hash = std::make_unique<ContentHash>();
            // A body appended to a resumed file follows the bytes it kept: those are hashed once,
            // when the reply is known to continue them, before the first new byte.
            transfer->setBodyObserver(
                [this, offset](bool appending) {
                    // When the reply does not continue the kept bytes, they stay out of the hash,
                    // which then begins with the first byte of the new body.
                    if (appending)
                        m_hash->addFilePrefix(m_partialPath, offset);
                },
                [this](QByteArray chunk) { m_hash->add(std::move(chunk)); });
        }
        transfer->start(request, [this, transfer, offset](DelegateBackedDownload::Outcome outcome) {
            transfer->deleteLater();
            onOutcome(outcome, offset);
        });
    }

private:
    void onOutcome(const DelegateBackedDownload::Outcome &outcome, qint64 offset)
    {
        // Added for every attempt, before its result is looked at, so bytes of a failed or
        // restarted attempt remain in the received count even where the completed count falls
        // back.
        if (m_progress.overall)
            m_progress.overall->receivedBefore += outcome.storedBytes;
        // The partial file is left in place here, so a later download of the same ETag can resume
        // from it after a lost connection or a cancellation.
        if (outcome.failure)
            return finish(*outcome.failure);
        if (outcome.httpStatus == 0)
            return finish(MLXLocalModelRuntimeError::invalidDownloadResponse(m_path));
        // Both cases mean the kept bytes cannot be continued, as when the range starts at the
        // file's end: 1000 bytes kept of a 1000-byte file can bring a 416. A 416 without a Range
        // header is an ordinary failure, and m_retried prevents an endless loop.
        if (!m_retried && (outcome.rangeMismatch || (offset >= 1 && outcome.httpStatus == 416))) {
            m_retried = true;
            // Must precede attempt(), which would otherwise find the old size and ask for the same
            // range again.
            QFile::remove(m_partialPath);
            // Moves the bar back to where this file began, since its kept bytes no longer count.
            if (m_progress.overall)
                m_progress.overall->report(m_progress.overall->completedBefore);
            return attempt();
        }
        // Reached by a second range mismatch as well, even if its status is in the 2xx range.
        if (outcome.rangeMismatch || outcome.httpStatus < 200 || outcome.httpStatus > 299)
            return finish(MLXLocalModelRuntimeError::downloadFailed(m_path, outcome.httpStatus));
        finish(verify());
    }

    // Runs once the body has been stored. A file that fails is deleted, because leaving it would
    // make the next attempt resume from bad bytes and fail again.
    HubResult<QString> verify()
    {
        const qint64 actual = QFileInfo(m_partialPath).size();
        if (m_metadata.announcedSize && actual != *m_metadata.announcedSize) {
            QFile::remove(m_partialPath);
            return integrityFailure(
                QStringLiteral("The download of %1 is incomplete: %2 of %3 bytes arrived.")
                    .arg(m_path)
                    .arg(actual)
                    .arg(*m_metadata.announcedSize));
        }
        if (m_hash) {
            // Waits for the worker to finish the last chunks. A missing digest, from a hashing or
            // read error, is handled like a mismatch.
            const std::optional<QString> digest = m_hash->hex();
            if (!digest || digest->compare(m_metadata.etag, Qt::CaseInsensitive) != 0) {
                QFile::remove(m_partialPath);
                return integrityFailure(
                    QStringLiteral("The download of %1 does not match its checksum; it was discarded.")
                        .arg(m_path));
            }
        }
        return m_partialPath;
    }

    void finish(HubResult<QString> result)
    {
        auto completion = std::move(m_completion);
        deleteLater();
        completion(std::move(result));
    }

    HubClient m_client;
    QUrl m_resolveURL;
    QString m_path;
    QString m_partialPath;
    RemoteFileMetadata m_metadata;
    FileProgressContext m_progress;
    std::shared_ptr<const std::atomic_bool> m_cancelled;
    std::function<void(HubResult<QString>)> m_completion;
    std::unique_ptr<ContentHash> m_hash;
    // Lives as long as this file's transfer, so the single restart is per file and not per run.
    bool m_retried = false;
};

// One run of downloadRepository: list, select, then one file after another.
class SnapshotRun final : public QObject
{
public:
    SnapshotRun(const AppManagedHubDownloader &downloader, HubRepository repository, QString revision,
                QStringList patterns, ModelProgressHandler handler,
                std::shared_ptr<const std::atomic_bool> cancelled, QObject *context,
                std::function<void(HubResult<QString>)> completion)
        : QObject(context)
        , m_downloader(downloader)
        , m_repository(std::move(repository))
        , m_revision(std::move(revision))
        , m_patterns(std::move(patterns))
        , m_cancelled(std::move(cancelled))
        , m_completion(std::move(completion))
        , m_lock(downloader.downloadLockPath(m_repository))
    {
        // Held through a shared pointer because each file's progress callback refers to it too.
        m_progress->handler = std::move(handler);
        m_revisionIsCommit = isHubCommitHash(m_revision);
    }

    // Nothing is requested until the lock is held; it is kept through the whole run and released
    // in finish().
    void start()
    {
        // The lock file can only be created in an existing folder, and on a first download there
        // may be none.
        QDir().mkpath(QFileInfo(m_lock.fileName()).path());
        // A download may take hours, so the lock never goes stale by age; a crashed holder's lock
        // is still taken over because its process is gone.
        m_lock.setStaleLockTime(0);
        // Does not wait. The failure is posted and not reported directly, so the completion cannot
        // run before downloadRepository() has returned.
        if (!m_lock.tryLock(0)) {
            return finishLater(ModelRuntimeFailure::make(
                ModelRuntimeFailure::Source::busy,
                QStringLiteral("%1/%2 is already being downloaded. Wait for that download to finish.")
                    .arg(m_repository.owner, m_repository.name)));
        }
        m_downloader.upstream().listRepositoryTree(
            m_repository, m_revision, this,
            [this](HubClient::TreeResult result) { onListed(std::move(result)); });
    }

private:
    void onListed(HubClient::TreeResult result)
    {
        if (auto *failure = std::get_if<ModelRuntimeFailure>(&result))
            return finish(*failure);
        // Patterns are applied before the path check, so an unsafe path ends the run only if it
        // was selected. The check covers the whole listing before the first transfer begins.
        for (const HubTreeEntry &entry : std::get<QList<HubTreeEntry>>(result)) {
            if (!entry.isFile || !AppManagedHubDownloader::matchesPatterns(entry.path, m_patterns))
                continue;
            if (!isSafeRepositoryPath(entry.path)) {
                return finish(ModelRuntimeFailure::make(
                    ModelRuntimeFailure::Source::hubClient,
                    QStringLiteral("The model hub listed an unsafe file path (%1); nothing was downloaded.")
                        .arg(entry.path)));
            }
            m_files.append(entry);
        }
        std::sort(m_files.begin(), m_files.end(),
                  [](const HubTreeEntry &a, const HubTreeEntry &b) { return a.path < b.path; });
        qint64 sum = 0;
        for (const HubTreeEntry &file : std::as_const(m_files))
            sum += floorOf(file);
        // Each file weighs its listed size, or 1 if that is unknown or zero: sizes 500 and unknown
        // give 501. The lower bound keeps the total above zero when no file was selected.
        m_progress->total = std::max<qint64>(sum, 1);
        m_progress->report(0);
        // The starting value for the snapshot folder. It is also the final one when each file is
        // already cached, since no reply then supplies a commit; the cached ref is used for a
        // named revision, or else the name itself.
        if (m_revisionIsCommit)
            m_runningCommit = m_revision;
        else
            m_runningCommit = m_downloader.cache().refCommit(m_repository, m_revision).value_or(m_revision);
        next();
    }

    static qint64 floorOf(const HubTreeEntry &file) { return std::max<qint64>(file.size.value_or(1), 1); }

    // The floor must be the one summed into the total, so that the completed count ends exactly
    // there: files of 300 and 200 bytes go 0, 300, 500.
    void advance(qint64 floor)
    {
        m_progress->completedBefore += floor;
        m_progress->report(m_progress->completedBefore);
        ++m_index;
    }

    // Passes over cached files in a loop and leaves at the first one to fetch; onTransferred()
    // calls it again when that file is stored. The cancellation flag is tested before each file,
    // and a null flag means the run cannot be cancelled.
    void next()
    {
        while (m_index < m_files.size()) {
            if (m_cancelled && m_cancelled->load())
                return finish(ModelRuntimeFailure::cancelled());
            const HubTreeEntry &file = m_files.at(m_index);
            if (!m_downloader.cache().cachedFile(m_repository, m_revision, file.path)) {
                fetch(file);
                return;
            }
            advance(floorOf(file));
        }
        // Also completes the bar when the selection was empty, where the total is 1 and nothing
        // has advanced it.
        m_progress->report(m_progress->total);
        finish(m_downloader.cache().repositoryFolder(m_repository) + QStringLiteral("/snapshots/") +
               m_runningCommit);
    }

    void fetch(const HubTreeEntry &file)
    {
        const QUrl url = m_downloader.upstream().resolveURL(m_repository, m_revision, file.path);
        // `url` and `file` are captured by value: they are needed long after this function, and
        // its references, are gone.
        m_downloader.fetchFileMetadata(
            url, floorOf(file), this, [this, url, file](HubResult<RemoteFileMetadata> result) {
                if (auto *failure = std::get_if<ModelRuntimeFailure>(&result))
                    return finish(*failure);
                const RemoteFileMetadata metadata = std::get<RemoteFileMetadata>(result);
                // The commit becomes a folder name, so only a real commit id is taken from the reply.
                QString fileCommit = m_runningCommit;
                // A revision that is itself a commit stays fixed whatever the reply says. A named
                // one takes the commit the hub reports, or keeps the running one if none is
                // usable.
                if (!m_revisionIsCommit && metadata.commit && isHubCommitHash(*metadata.commit))
                    fileCommit = *metadata.commit;
                m_downloader.downloadFile(
                    url, m_repository, file.path, metadata, {m_progress, floorOf(file)}, this,
                    [this, file, metadata, fileCommit](HubResult<QString> transferred) {
                        onTransferred(file, metadata, fileCommit, std::move(transferred));
                    });
            });
    }

    void onTransferred(const HubTreeEntry &file, const RemoteFileMetadata &metadata,
                       const QString &fileCommit, HubResult<QString> transferred)
    {
        if (auto *failure = std::get_if<ModelRuntimeFailure>(&transferred))
            return finish(*failure);
        const QString partial = std::get<QString>(transferred);
        // A commit id is not a ref, so the cache is given a name only when the revision was a
        // branch, tag or the like.
        const std::optional<QString> refName =
            m_revisionIsCommit ? std::nullopt : std::optional<QString>(m_revision);
        if (const std::optional<ModelRuntimeFailure> failure = m_downloader.cache().storeFile(
                partial, m_repository, fileCommit, file.path, metadata.etag, refName))
            return finish(*failure);
        // Only after the cache has stored the file; a failed store returns earlier and keeps the
        // partial.
        QFile::remove(partial);
        advance(floorOf(file));
        // Must be set before next(), which may find no file left and build the result path from
        // it.
        m_runningCommit = fileCommit;
        next();
    }

    void finishLater(HubResult<QString> result)
    {
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)]() mutable { finish(std::move(result)); },
            Qt::QueuedConnection);
    }

    void finish(HubResult<QString> result)
    {
        // The lock is released before the completion runs, so the completion may start another run
        // for the same repository. If the lock was never obtained, unlock() does nothing and the
        // other holder keeps it.
        auto completion = std::move(m_completion);
        m_lock.unlock();
        deleteLater();
        if (completion)
            completion(std::move(result));
    }

    // A copy, so the run does not depend on the caller's downloader, and a cancellation flag set
    // there later does not reach a run already started.
    AppManagedHubDownloader m_downloader;
    HubRepository m_repository;
    QString m_revision;
    QStringList m_patterns;
    std::shared_ptr<const std::atomic_bool> m_cancelled;
    std::function<void(HubResult<QString>)> m_completion;
    // Declared after m_repository, from which its path is built. Its destructor releases the lock
    // if the context is destroyed in mid-run.
    QLockFile m_lock;
    std::shared_ptr<SnapshotProgress> m_progress = std::make_shared<SnapshotProgress>();
    QList<HubTreeEntry> m_files;
    qsizetype m_index = 0;
    bool m_revisionIsCommit = false;
    QString m_runningCommit;
};

} // namespace

AppManagedHubDownloader::AppManagedHubDownloader(HubClient upstream, HubCache cache, bool localFilesOnly)
    : m_upstream(std::move(upstream))
    , m_cache(std::move(cache))
    , m_localFilesOnly(localFilesOnly)
{}

// "*.json" becomes the suffix ".json" and matches "sub/config.json", whereas "config.json" matches
// only that path at the root. A star elsewhere is an ordinary character, and case counts.
bool AppManagedHubDownloader::matchesPatterns(const QString &path, const QStringList &patterns)
{
    if (patterns.isEmpty())
        return true;
    return std::any_of(patterns.cbegin(), patterns.cend(), [&](const QString &pattern) {
        if (pattern.startsWith(QLatin1String("*.")))
            return path.endsWith(pattern.mid(1));
        return path == pattern;
    });
}

QString AppManagedHubDownloader::downloadLockPath(const HubRepository &repository) const
{
    return m_cache.root() + QStringLiteral("/.locks/") + repository.folderName() +
           QStringLiteral(".download.lock");
}

void AppManagedHubDownloader::download(const QString &repositoryID, const std::optional<QString> &revision,
                                       const QStringList &patterns, ModelProgressHandler progressHandler,
                                       QObject *context,
                                       std::function<void(HubResult<QString>)> completion) const
{
    const std::optional<HubRepository> repository = HubRepository::parse(repositoryID);
    if (!repository) {
        if (m_localFilesOnly)
            return completion(MLXLocalModelRuntimeError::invalidRepositoryID(repositoryID));
        // A network download completes later, whatever its outcome: so does one that never starts.
        QMetaObject::invokeMethod(
            context,
            [completion = std::move(completion), repositoryID] {
                completion(MLXLocalModelRuntimeError::invalidRepositoryID(repositoryID));
            },
            Qt::QueuedConnection);
        return;
    }
    const QString resolvedRevision = revision.value_or(QStringLiteral("main"));
    // The patterns play no part here: the cache resolves the snapshot as a whole. Progress goes
    // straight to 1 of 1, and only on success.
    if (m_localFilesOnly) {
        HubResult<QString> local = m_cache.resolveSnapshotLocally(*repository, resolvedRevision);
        if (progressHandler && std::holds_alternative<QString>(local))
            progressHandler(ModelProgress::of(1, 1));
        return completion(std::move(local));
    }
    downloadRepository(*repository, resolvedRevision, patterns, std::move(progressHandler), context,
                       std::move(completion));
}

void AppManagedHubDownloader::downloadRepository(const HubRepository &repository, const QString &revision,
                                                 const QStringList &patterns,
                                                 ModelProgressHandler progressHandler, QObject *context,
                                                 std::function<void(HubResult<QString>)> completion) const
{
    // Not leaked: the context is its parent, and the run deletes itself when it finishes.
    auto *run = new SnapshotRun(*this, repository, revision, patterns, std::move(progressHandler),
                                m_cancelled, context, std::move(completion));
    run->start();
}

void AppManagedHubDownloader::fetchFileMetadata(
    const QUrl &resolveURL, qint64 fallbackSize, QObject *context,
    std::function<void(HubResult<RemoteFileMetadata>)> completion) const
{
    auto *request = new MetadataRequest(m_upstream, resolveURL, fallbackSize, context, std::move(completion));
    request->send(resolveURL);
}

void AppManagedHubDownloader::downloadFile(const QUrl &resolveURL, const HubRepository &repository,
                                           const QString &path, const RemoteFileMetadata &metadata,
                                           FileProgressContext progress, QObject *context,
                                           std::function<void(HubResult<QString>)> completion) const
{
    // Named by ETag, so kept bytes are resumed only for the same content; when the hub's file
    // changes, its new ETag leads to another partial file.
    const QString partialPath = m_cache.incompleteBlobPath(repository, metadata.etag);
    const QString folder = QFileInfo(partialPath).path();
    if (!QDir().mkpath(folder)) {
        // Posted, so that this failure arrives after the call returns, as the outcome of a
        // transfer does.
        return deliverLater<QString>(
            context, std::move(completion),
            ModelRuntimeFailure::make(ModelRuntimeFailure::Source::fileSystem,
                                      QStringLiteral("Could not create the folder \"%1\".").arg(folder)));
    }
    auto *transfer = new FileTransfer(m_upstream, resolveURL, path, partialPath, metadata,
                                      std::move(progress), m_cancelled, context, std::move(completion));
    transfer->attempt();
}
