#include "DelegateBackedDownload.h"

#include "HubClient.h"
#include "RemoteFileMetadata.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <utility>

namespace {

// Reply bodies are read in passes of this size, and Qt buffers at most a few of them, so memory
// stays bounded whatever the file size.
constexpr qint64 chunkSize = 1024 * 1024;

std::optional<qint64> contentRangeStart(const QByteArray &header)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\A\\s*bytes\\s+([0-9]+)-[0-9]+/(?:[0-9]+|\\*)\\s*\\z"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(header));
    if (!match.hasMatch())
        return std::nullopt;
    return parseHeaderInteger(match.captured(1).toLatin1());
}

} // namespace

DelegateBackedDownload::DelegateBackedDownload(QNetworkAccessManager *network, qint64 resumeOffset,
                                               QString partialFilePath, ProgressHandler progressHandler,
                                               std::shared_ptr<const std::atomic_bool> cancelled,
                                               QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_resumeOffset(resumeOffset)
    , m_partialFilePath(std::move(partialFilePath))
    , m_progressHandler(std::move(progressHandler))
    , m_cancelled(std::move(cancelled))
{}

DelegateBackedDownload::~DelegateBackedDownload()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void DelegateBackedDownload::start(const QNetworkRequest &request, std::function<void(Outcome)> completion)
{
    m_completion = std::move(completion);
    m_reply = m_network->get(request);
    m_reply->setReadBufferSize(4 * chunkSize);
    connect(m_reply, &QNetworkReply::readyRead, this, &DelegateBackedDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &DelegateBackedDownload::onFinished);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (total > 0)
            m_announcedTotal = total;
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const qint64 base = status == 206 ? m_resumeOffset : 0;
        const qint64 written = received + base;
        const qint64 expected = total > 0 ? total + base : std::max<qint64>(written, 1);
        reportProgress(written, expected);
    });
    if (m_cancelled) {
        m_cancelPoll = new QTimer(this);
        m_cancelPoll->setInterval(50);
        connect(m_cancelPoll, &QTimer::timeout, this, [this] {
            if (m_cancelled->load())
                cancel();
        });
        m_cancelPoll->start();
    }
}

void DelegateBackedDownload::cancel()
{
    if (m_didFinish || !m_reply)
        return;
    m_cancelRequested = true;
    // abort() may emit finished() at once; onFinished() then finishes with the cancellation.
    m_reply->abort();
}

bool DelegateBackedDownload::decideBody()
{
    if (m_decided)
        return m_storing;
    const QVariant statusAttribute = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid())
        return false;
    const int status = statusAttribute.toInt();
    // A redirect that Qt is following is not the reply whose body counts.
    if (status >= 300 && status <= 399 && !m_reply->isFinished())
        return false;
    m_decided = true;
    if (status < 200 || status > 299)
        return false;
    if (status == 206 && m_resumeOffset > 0) {
        const std::optional<qint64> start = contentRangeStart(m_reply->rawHeader("Content-Range"));
        if (start != m_resumeOffset) {
            m_rangeMismatch = true;
            return false;
        }
        m_appending = true;
    }
    m_file.setFileName(m_partialFilePath);
    const QIODevice::OpenMode mode =
        m_appending ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate;
    if (!m_file.open(mode)) {
        m_writeFailure =
            ModelRuntimeFailure::make(ModelRuntimeFailure::Source::fileSystem,
                                      QStringLiteral("Could not write \"%1\".").arg(m_partialFilePath));
        return false;
    }
    m_storing = true;
    if (m_bodyStartObserver)
        m_bodyStartObserver(m_appending);
    return true;
}

void DelegateBackedDownload::onReadyRead()
{
    if (m_didFinish)
        return;
    if (m_rangeMismatch || m_writeFailure) {
        cancel();
        return;
    }
    if (!decideBody()) {
        if (m_rangeMismatch || m_writeFailure) {
            cancel();
            return;
        }
        // Bodies of other statuses are not kept.
        m_reply->skip(m_reply->bytesAvailable());
        return;
    }
    while (m_reply->bytesAvailable() > 0) {
        // A buffer of its own each time, so the observer may keep it without a copy. Read into it
        // rather than taking what read(qint64) gives: that may share a block of the reply's own
        // buffer that is far larger than its content, and kept chunks would then hold far more
        // memory than their size says.
        QByteArray chunk(chunkSize, Qt::Uninitialized);
        const qint64 read = m_reply->read(chunk.data(), chunkSize);
        if (read <= 0)
            break;
        chunk.truncate(read);
        if (m_file.write(chunk) != chunk.size()) {
            m_writeFailure =
                ModelRuntimeFailure::make(ModelRuntimeFailure::Source::fileSystem,
                                          QStringLiteral("Could not write \"%1\".").arg(m_partialFilePath));
            cancel();
            return;
        }
        m_storedBytes += chunk.size();
        if (m_bodyObserver)
            m_bodyObserver(std::move(chunk));
    }
    // Qt reports download progress at most every 100 ms, so the bytes of the last such interval
    // before the transfer pauses (a stalled connection) would go unreported until it went on; the
    // bytes stored are reported as they are written as well.
    const qint64 base = m_appending ? m_resumeOffset : 0;
    const qint64 written = base + m_storedBytes;
    qint64 total = m_announcedTotal;
    if (total <= 0) {
        bool known = false;
        total = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (!known)
            total = -1;
    }
    reportProgress(written, total > 0 ? total + base : std::max<qint64>(written, 1));
}

void DelegateBackedDownload::reportProgress(qint64 written, qint64 expected)
{
    if (!m_progressHandler || m_didFinish || written < m_reportedWritten ||
        (written == m_reportedWritten && expected == m_reportedExpected))
        return;
    m_reportedWritten = written;
    m_reportedExpected = expected;
    m_progressHandler(written, expected, m_storedBytes);
}

void DelegateBackedDownload::onFinished()
{
    if (m_didFinish)
        return;
    if (!m_cancelRequested && !m_writeFailure && !m_rangeMismatch && m_reply->bytesAvailable() > 0) {
        onReadyRead();
        // Reading may have ended the transfer already (a write failure aborts the reply).
        if (m_didFinish)
            return;
    }
    decideBody();

    Outcome outcome;
    const QVariant statusAttribute = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    outcome.httpStatus = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    outcome.rangeMismatch = m_rangeMismatch;
    outcome.bodyStored = m_storing;
    outcome.appended = m_appending;
    outcome.storedBytes = m_storedBytes;
    const bool success2xx = outcome.httpStatus >= 200 && outcome.httpStatus <= 299;
    if (m_writeFailure) {
        outcome.failure = m_writeFailure;
    } else if (m_rangeMismatch) {
        // Reported through rangeMismatch; the caller restarts from zero.
    } else if (m_cancelRequested || (m_cancelled && m_cancelled->load())) {
        outcome.failure = ModelRuntimeFailure::cancelled();
    } else if (m_reply->error() != QNetworkReply::NoError && (outcome.httpStatus == 0 || success2xx)) {
        // No reply, or a 2xx body cut short: a transport failure (what arrived stays stored).
        outcome.failure = hubTransportFailure(*m_reply);
    }
    if (m_file.isOpen() && !m_file.flush() && !outcome.failure)
        outcome.failure =
            ModelRuntimeFailure::make(ModelRuntimeFailure::Source::fileSystem,
                                      QStringLiteral("Could not write \"%1\".").arg(m_partialFilePath));
    finish(std::move(outcome));
}

void DelegateBackedDownload::finish(Outcome outcome)
{
    if (m_didFinish)
        return;
    m_didFinish = true;
    if (m_cancelPoll)
        m_cancelPoll->stop();
    m_file.close();
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    auto completion = std::move(m_completion);
    // The completion may delete this object; run it from the event loop, never from inside a
    // reply's signal.
    QMetaObject::invokeMethod(
        this,
        [completion = std::move(completion), outcome = std::move(outcome)]() mutable {
            if (completion)
                completion(std::move(outcome));
        },
        Qt::QueuedConnection);
}
