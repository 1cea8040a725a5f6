#pragma once

#include "Extraction/DocumentReading.h"
#include "Extraction/PDFPreviewReading.h"
#include "TestTime.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

// Stand-in readers for the tests of the previews and their source: they answer what a reader
// process would, without opening any file.
namespace DossioTest {

// A stand-in reader: every file it knows is an image, whose preview is a plain picture in the colour set for
// it, and the answers for files it holds wait until they are released or their read is canceled. It records
// what it is asked. Thread-safe.
class HeldPictureReader final : public DocumentReader
{
public:
    void setPicture(const QString &path, const QColor &colour, QSize size = QSize(300, 400))
    {
        const std::lock_guard lock(m_mutex);
        m_pictures.insert(path, {colour, size});
    }
    void hold(const QString &path)
    {
        const std::lock_guard lock(m_mutex);
        m_held.insert(path);
    }
    void release(const QString &path)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_held.remove(path);
        }
        m_changed.notify_all();
    }

    // The files in the order their reads began.
    QStringList reads() const
    {
        const std::lock_guard lock(m_mutex);
        return m_reads;
    }
    bool isReading(const QString &path) const
    {
        const std::lock_guard lock(m_mutex);
        return m_running.contains(path);
    }
    int canceledReads() const
    {
        const std::lock_guard lock(m_mutex);
        return m_canceled;
    }
    int mostAtOnce() const
    {
        const std::lock_guard lock(m_mutex);
        return m_mostAtOnce;
    }
    // Reads that asked for something other than a preview of what the file is.
    int otherRequests() const
    {
        const std::lock_guard lock(m_mutex);
        return m_otherRequests;
    }

    DocumentReadResult read(const QString &path, const DocumentReadOptions &options,
                            const std::atomic_bool *cancelled) const override
    {
        std::unique_lock lock(m_mutex);
        m_reads.append(path);
        if (!options.preview || options.preview->kind == PreviewRequest::Kind::page || options.modelPage)
            ++m_otherRequests;
        m_running.insert(path);
        m_mostAtOnce = std::max(m_mostAtOnce, int(m_running.size()));
        const QDeadlineTimer deadline(resultWait());
        while (m_held.contains(path) && !deadline.hasExpired()) {
            if (cancelled && cancelled->load()) {
                m_running.remove(path);
                ++m_canceled;
                return DocumentReadResult::failed(DocumentReadFailure::canceled);
            }
            m_changed.wait_for(lock, std::chrono::milliseconds(5));
        }
        m_running.remove(path);
        const auto found = m_pictures.constFind(path);
        if (found == m_pictures.constEnd())
            return DocumentReadResult::failed(DocumentReadFailure::undecodableImage);
        DocumentReading reading;
        reading.previewKind = PreviewKind::image;
        reading.previewImage = QImage(found->size, QImage::Format_RGB888);
        reading.previewImage.fill(found->colour);
        return DocumentReadResult::success(std::move(reading));
    }

private:
    struct Picture
    {
        QColor colour;
        QSize size;
    };

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    QHash<QString, Picture> m_pictures;
    QSet<QString> m_held;
    mutable QSet<QString> m_running;
    mutable QStringList m_reads;
    mutable int m_canceled = 0;
    mutable int m_mostAtOnce = 0;
    mutable int m_otherRequests = 0;
};

// The colour of every page PageReader renders.
inline const QColor pageColour(40, 90, 200);

// A stand-in reader for the PDF preview: every file is a PDF with the layout set (told as one, not
// opened, when only a picture is asked for), every page comes back
// as a plain picture of the size asked for, without any file being opened. Pages it holds wait
// until they are released or their read is canceled; pages it fails come back as failures (as a
// page that ran out of its reader's time does). It records every request. Thread-safe.
class PageReader final : public DocumentReader
{
public:
    struct Asked
    {
        PreviewRequest::Kind kind;
        int page;
        int pixelWidth;
    };

    explicit PageReader(int pageCount, QSizeF pagePoints = QSizeF(595, 842))
        : m_sizes(pageCount, pagePoints)
    {}

    void hold(int page)
    {
        const std::lock_guard lock(m_mutex);
        m_held.insert(page);
    }
    void release(int page, bool fail)
    {
        if (fail)
            releaseFailing(page, DocumentReadFailure::tookTooLong);
        else
            release(page);
    }
    void release(int page)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_held.erase(page);
        }
        m_changed.notify_all();
    }
    // A reader that dies while it renders the page fails as couldNotBeRead.
    void releaseFailing(int page, DocumentReadFailure failure)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_held.erase(page);
            m_failing[page] = failure;
        }
        m_changed.notify_all();
    }
    void mend(int page)
    {
        const std::lock_guard lock(m_mutex);
        m_failing.erase(page);
    }
    int readsOf(int page) const
    {
        const std::lock_guard lock(m_mutex);
        return int(std::count_if(m_asked.begin(), m_asked.end(), [&](const Asked &asked) {
            return asked.kind == PreviewRequest::Kind::page && asked.page == page;
        }));
    }
    std::vector<Asked> asked() const
    {
        const std::lock_guard lock(m_mutex);
        return m_asked;
    }
    std::set<int> pagesAsked() const
    {
        std::set<int> pages;
        for (const Asked &asked : asked())
            if (asked.kind == PreviewRequest::Kind::page)
                pages.insert(asked.page);
        return pages;
    }
    bool isRendering(int page) const
    {
        const std::lock_guard lock(m_mutex);
        return m_rendering.count(page) > 0;
    }
    int canceledReads() const
    {
        const std::lock_guard lock(m_mutex);
        return m_canceled;
    }

    DocumentReadResult read(const QString &, const DocumentReadOptions &options,
                            const std::atomic_bool *cancelled) const override
    {
        if (!options.preview)
            return DocumentReadResult::failed(DocumentReadFailure::couldNotBeRead);
        const PreviewRequest request = *options.preview;
        std::unique_lock lock(m_mutex);
        m_asked.push_back({request.kind, request.page, request.pixelWidth});
        DocumentReading reading;
        reading.previewKind = PreviewKind::pdf;
        if (request.kind == PreviewRequest::Kind::layout)
            reading.pageSizes = m_sizes;
        if (request.kind != PreviewRequest::Kind::page)
            return DocumentReadResult::success(std::move(reading));
        m_rendering.insert(request.page);
        const QDeadlineTimer deadline(resultWait());
        while (m_held.count(request.page) > 0 && !deadline.hasExpired()) {
            if (cancelled && cancelled->load()) {
                m_rendering.erase(request.page);
                ++m_canceled;
                return DocumentReadResult::failed(DocumentReadFailure::canceled);
            }
            m_changed.wait_for(lock, std::chrono::milliseconds(5));
        }
        m_rendering.erase(request.page);
        if (const auto failing = m_failing.find(request.page); failing != m_failing.end())
            return DocumentReadResult::failed(failing->second);
        reading.previewImage =
            QImage(PDFPreviewReading::pagePixelSize(m_sizes.at(request.page), request.pixelWidth),
                   QImage::Format_RGB888);
        reading.previewImage.fill(pageColour);
        return DocumentReadResult::success(std::move(reading));
    }

private:
    QList<QSizeF> m_sizes;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::set<int> m_held;
    std::map<int, DocumentReadFailure> m_failing;
    mutable std::set<int> m_rendering;
    mutable std::vector<Asked> m_asked;
    mutable int m_canceled = 0;
};

} // namespace DossioTest
