#pragma once

#include "Common/UnjoinedThreads.h"
#include "Documents/DocumentRenamer.h"

#include <QList>
#include <QObject>

#include <functional>
#include <stop_token>

// What a rename command waits for before it moves files that were touched since they were read at
// the same size: the comparison of their bytes with the digests that were read (see
// DocumentRenamer::checkFile), which may take long (a large file, a slow disk) or never end (a disk
// that hangs). It runs on a thread nobody joins, with its inputs copied, so that neither the window
// nor quitting waits for it; and while it runs, the rename is under way (isComparing), which the
// store shows as its isRenaming.
//
// Threading: a main-thread object. Only the comparison runs elsewhere; its result comes back on a
// later turn of this thread's event loop, and not at all once this object is gone (which asks the
// comparison to stop, without waiting for it).
class RenameByteComparison final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RenameByteComparison)

public:
    // Compares the files until `stop` is asked for; called off the main thread, with nothing of the
    // object that started it. DocumentRenamer::compareBytesNow is the application's.
    using Compare = std::function<DocumentRenamer::ComparedStates(
        const QList<DocumentRenamer::BytesToCompare> &files, std::stop_token stop)>;

    // An empty `compare` is DocumentRenamer::compareBytesNow.
    explicit RenameByteComparison(Compare compare = {}, QObject *parent = nullptr);
    ~RenameByteComparison() override;

    // A comparison has started and its rename has not yet run.
    bool isComparing() const { return m_comparing; }

    // Calls `rename` with what comparing the bytes of those of `items` that need it found (see
    // DocumentRenamer::bytesToCompare): within the call when none does. Otherwise isComparing
    // holds from now until `rename` has returned, on a later turn of the event loop, once the
    // comparison ended; every file it could not compare counts as changed. False, calling nothing,
    // while an earlier comparison is under way.
    bool afterComparing(const QList<PDFRenameItem> &items,
                        std::function<void(const DocumentRenamer::ComparedStates &)> rename);

signals:
    // After isComparing changed: when a comparison starts, and after its rename has run.
    void isComparingChanged();

private:
    Compare m_compare;
    UnjoinedThreads m_threads;
    std::stop_source m_stop;
    bool m_comparing = false;
};
