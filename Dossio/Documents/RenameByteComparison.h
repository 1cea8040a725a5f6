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

    // Calls `rename` with what comparing the bytes of those of `items()` that need it found (see
    // DocumentRenamer::bytesToCompare): within the call when none does. Otherwise isComparing
    // holds from now until `rename` has returned, on a later turn of the event loop, once the
    // comparison ended. Then `items()` is asked again (the list as it is then): a file whose state
    // moved while others were compared (a new mode meanwhile) is compared in its new state before
    // `rename` runs, so that no comparison that was made before that move answers for it; a file
    // that keeps moving is compared at most maximumRounds times. Every file it could not compare
    // counts as changed. False, calling nothing, while an earlier comparison is under way.
    bool afterComparing(std::function<QList<PDFRenameItem>()> items,
                        std::function<void(const DocumentRenamer::ComparedStates &)> rename);

    static constexpr int maximumRounds = 4;

signals:
    // After isComparing changed: when a comparison starts, and after its rename has run.
    void isComparingChanged();

private:
    // The files of items() whose bytes no comparison made so far answers for in their state now.
    QList<DocumentRenamer::BytesToCompare> stillToCompare() const;
    void compareRound(QList<DocumentRenamer::BytesToCompare> files, int round);

    Compare m_compare;
    UnjoinedThreads m_threads;
    std::stop_source m_stop;
    bool m_comparing = false;
    // While comparing: the items to rename, the rename that waits, the states in which files were
    // found holding their bytes, and the state each file had when its last comparison was asked for.
    std::function<QList<PDFRenameItem>()> m_items;
    std::function<void(const DocumentRenamer::ComparedStates &)> m_rename;
    DocumentRenamer::ComparedStates m_compared;
    DocumentRenamer::ComparedStates m_askedIn;
};
