#pragma once

#include "support/Completion.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QDeadlineTimer>

#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>

#include <memory>
#include <type_traits>

namespace tovrin {

// Runs short blocking work (reading /proc, sysfs, small files) on the global thread pool and
// resumes the caller on its own thread with the result, always from its event loop (work that
// finished before it was awaited does not resume the caller at once). Nothing that may wait for
// seconds goes here: the pool has a thread per core, and each such job would starve the others.
template <typename F> auto runOnWorker(F work) -> QCoro::Task<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    T value = co_await QtConcurrent::run(std::move(work));
    Completion<bool> turn;
    turn.complete(true);
    co_await turn;
    co_return value;
}

namespace detail {

template <typename T> struct Produced { using type = T; };
template <typename T> struct Produced<QCoro::Task<T>> { using type = T; };

// Takes a thread of its own, not yet started, into the count waitForOwnThreads follows until it
// has finished, and has it deleted from the main thread, which outlives a caller's own thread that
// may end first.
void adoptOwnThread(QThread* thread);

template <typename T> void handOver(QObject* home, Completion<T> done, T value) {
    auto kept = std::make_shared<T>(std::move(value));
    QMetaObject::invokeMethod(
        home,
        [home, done, kept] {
            done.complete(std::move(*kept));
            delete home;
        },
        Qt::QueuedConnection);
}

template <typename F, typename T> QCoro::Task<> driveTask(F work, QObject* home, Completion<T> done) {
    T value = co_await work();
    handOver(home, done, std::move(value));
    QThread::currentThread()->quit();
}

} // namespace detail

// Runs work that may block for seconds (a tool, a D-Bus call with a long time limit, a file-system
// call on a drive that may have stalled) on a thread of its own, and resumes the caller as
// runOnWorker does. When `work` returns a QCoro::Task, the thread's own event loop runs it: the
// task's awaits wait there, never on the caller's. A thread that stays stuck holds nobody up; it
// ends whenever its work does.
template <typename F>
auto runOnOwnThread(F work) -> QCoro::Task<typename detail::Produced<std::invoke_result_t<F>>::type> {
    using Result = std::invoke_result_t<F>;
    using T = typename detail::Produced<Result>::type;
    const Completion<T> done;
    auto* home = new QObject; // on the caller's thread: the result reaches it through this
    auto* thread = new QThread;
    auto* guest = new QObject;
    guest->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, guest, &QObject::deleteLater);
    detail::adoptOwnThread(thread);
    QMetaObject::invokeMethod(
        guest,
        [work = std::move(work), home, done]() mutable {
            if constexpr (std::is_same_v<Result, T>) {
                detail::handOver(home, done, work());
                QThread::currentThread()->quit();
            } else {
                detail::driveTask(std::move(work), home, done);
            }
        },
        Qt::QueuedConnection);
    thread->start();
    T value = co_await done;
    co_return value;
}

// The same for work nobody waits for: it runs on a thread of its own, counted as those are.
void startOwnThread(std::function<void()> work);

// Whether every thread runOnOwnThread or startOwnThread started has finished, waiting for it until
// `deadline` at most. For tests that let all work finish.
bool waitForOwnThreads(QDeadlineTimer deadline);

} // namespace tovrin
