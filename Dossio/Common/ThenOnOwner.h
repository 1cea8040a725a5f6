#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QThread>

#include <type_traits>
#include <utility>

// The one way the result of work on another thread comes back to the QObject that asked for it:
//
//     thenOnOwner(QtConcurrent::run(&m_pool, work), this, [this](const Result &result) { ... });
//
// `handler` runs on the owner's thread after `future` has finished, on a later turn of that
// thread's event loop: never inside this call, even when the future has finished already. It does
// not run at all once the owner has been destroyed; a result for a destroyed owner is dropped, and
// dropping it frees everything the hand-back held.
//
// A handler taking the value runs only when the future holds a result (not when it was canceled,
// never started, or ended in an exception); one taking `const QFuture<T> &` runs however it ended.
//
// Call on the owner's thread. The handler may destroy the owner.
//
// Why not `future.then(owner, handler)`: in Qt 6.4 that continuation asserts (debug builds) when
// the owner is destroyed while the work runs, and otherwise checks the owner on the worker thread
// and then posts to it, racing its destruction; and it runs inside then() when the work has
// finished already. A watcher that the owner owns has none of these faults: the future tells it
// under its own lock, it always hears through a posted event, and the owner's destruction takes
// the watcher, and with it any pending call, away.
template<typename T, typename Handler>
void thenOnOwner(const QFuture<T> &future, QObject *owner, Handler &&handler)
{
    Q_ASSERT(owner && owner->thread() == QThread::currentThread());
    auto *watcher = new QFutureWatcher<T>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, handler = std::forward<Handler>(handler)]() mutable {
                         const QFuture<T> done = watcher->future();
                         auto handle = std::move(handler);
                         watcher->deleteLater();
                         if constexpr (std::is_invocable_v<decltype(handle) &, const QFuture<T> &>) {
                             handle(done);
                         } else if constexpr (std::is_void_v<T>) {
                             if (!done.isCanceled())
                                 handle();
                         } else {
                             if (!done.isCanceled() && done.resultCount() > 0)
                                 handle(done.result());
                         }
                     });
    watcher->setFuture(future);
}
