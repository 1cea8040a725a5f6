#include "Documents/RenameByteComparison.h"

#include "Common/ThenOnOwner.h"

RenameByteComparison::RenameByteComparison(Compare compare, QObject *parent)
    : QObject(parent)
    , m_compare(compare ? std::move(compare) : Compare(&DocumentRenamer::compareBytesNow))
    , m_stop(std::nostopstate)
{}

RenameByteComparison::~RenameByteComparison()
{
    // Its result would go nowhere; the thread ends at the next block it reads, or with the process.
    m_stop.request_stop();
}

bool RenameByteComparison::afterComparing(const QList<PDFRenameItem> &items,
                                          std::function<void(const DocumentRenamer::ComparedStates &)> rename)
{
    if (m_comparing)
        return false;
    QList<DocumentRenamer::BytesToCompare> files = DocumentRenamer::bytesToCompare(items);
    if (files.isEmpty()) {
        rename({});
        return true;
    }
    m_stop = std::stop_source();
    m_comparing = true;
    emit isComparingChanged();
    thenOnOwner(m_threads.run([compare = m_compare, files = std::move(files), stop = m_stop.get_token()] {
        return compare(files, stop);
    }),
                this,
                [this, rename = std::move(rename)](const QFuture<DocumentRenamer::ComparedStates> &done) {
                    rename(done.resultCount() > 0 ? done.result() : DocumentRenamer::ComparedStates{});
                    m_comparing = false;
                    emit isComparingChanged();
                });
    return true;
}
