/*
 * Holds a rename back until the files that need it have been compared on another thread, then runs
 * it with the states found to match. Each round notes the states it asks about, merges the result
 * on the owner's thread and asks for the list again, until no file is left to compare or the
 * rounds run out.
 */
#include "Documents/RenameByteComparison.h"

#include "Common/ThenOnOwner.h"

#include <utility>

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

bool RenameByteComparison::afterComparing(std::function<QList<PDFRenameItem>()> items,
                                          std::function<void(const DocumentRenamer::ComparedStates &)> rename)
{
    if (m_comparing)
        return false;
    m_items = std::move(items);
    m_compared.clear();
    m_askedIn.clear();
    QList<DocumentRenamer::BytesToCompare> files = stillToCompare();
    if (files.isEmpty()) {
        m_items = {};
        rename({});
        return true;
    }
    m_rename = std::move(rename);
    m_comparing = true;
    emit isComparingChanged();
    compareRound(std::move(files), 1);
    return true;
}

QList<DocumentRenamer::BytesToCompare> RenameByteComparison::stillToCompare() const
{
    // A file found different in state A stands only in m_askedIn and is not compared again while
    // it stays in A; once it is in B, neither entry matches and it goes into the next round.
    QList<DocumentRenamer::BytesToCompare> files = DocumentRenamer::bytesToCompare(m_items());
    files.removeIf([this](const DocumentRenamer::BytesToCompare &file) {
        // Found holding the bytes that were read in the state it has now, or found holding others
        // in it.
        const auto inState = [&file](const DocumentRenamer::ComparedStates &states) {
            const auto found = states.constFind(file.id);
            return found != states.constEnd() && *found == file.state;
        };
        return inState(m_compared) || inState(m_askedIn);
    });
    return files;
}

void RenameByteComparison::compareRound(QList<DocumentRenamer::BytesToCompare> files, int round)
{
    for (const DocumentRenamer::BytesToCompare &file : std::as_const(files))
        m_askedIn.insert(file.id, file.state);
    m_stop = std::stop_source();
    thenOnOwner(m_threads.run([compare = m_compare, files = std::move(files), stop = m_stop.get_token()] {
        return compare(files, stop);
    }),
                this, [this, round](const QFuture<DocumentRenamer::ComparedStates> &done) {
                    // Without a result nothing is merged, and the round's files still count as
                    // asked.
                    if (done.resultCount() > 0)
                        m_compared.insert(done.result());
                    if (round < maximumRounds) {
                        if (QList<DocumentRenamer::BytesToCompare> again = stillToCompare(); !again.isEmpty())
                            return compareRound(std::move(again), round + 1);
                    }
                    // m_comparing stays true while the rename runs, so a call to afterComparing
                    // from inside it is refused and cannot clear the m_compared it is reading.
                    const auto rename = std::exchange(m_rename, {});
                    m_items = {};
                    rename(m_compared);
                    m_comparing = false;
                    emit isComparingChanged();
                });
}
