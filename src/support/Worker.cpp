/*
 * Runs work on threads of its own and keeps one shared count of those not yet finished.
 * adoptOwnThread raises the count before the thread is started, ownThreadEnded lowers it, and
 * waitForOwnThreads sleeps on the same lock until it is zero.
 */
#include "support/Worker.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

namespace tovrin {

namespace {

struct OwnThreads {
    QMutex lock;
    QWaitCondition none;
    int running = 0;
};

OwnThreads& ownThreads() {
    static OwnThreads threads;
    return threads;
}

// Called directly in the thread that is ending, hence the lock.
void ownThreadEnded() {
    OwnThreads& threads = ownThreads();
    const QMutexLocker lock(&threads.lock);
    if (--threads.running == 0)
        threads.none.wakeAll();
}

} // namespace

namespace detail {

void adoptOwnThread(QThread* thread) {
    if (const QCoreApplication* application = QCoreApplication::instance())
        thread->moveToThread(application->thread());
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Counted until it has finished, when the deletions connected before are on their way.
    QObject::connect(thread, &QThread::finished, thread, &ownThreadEnded, Qt::DirectConnection);
    OwnThreads& threads = ownThreads();
    const QMutexLocker lock(&threads.lock);
    ++threads.running;
}

} // namespace detail

void startOwnThread(std::function<void()> work) {
    QThread* thread = QThread::create(std::move(work));
    detail::adoptOwnThread(thread);
    thread->start();
}

bool waitForOwnThreads(QDeadlineTimer deadline) {
    OwnThreads& threads = ownThreads();
    QMutexLocker lock(&threads.lock);
    // Checked again after each wake, as another thread may have been counted meanwhile; on a
    // timeout the count decides, not the clock.
    while (threads.running > 0) {
        if (!threads.none.wait(&threads.lock, deadline))
            return threads.running == 0;
    }
    return true;
}

} // namespace tovrin
