#include "EventLoopWaits.h"

#include "support/Completion.h"
#include "support/Worker.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QTest>
#include <QThreadPool>

namespace tovrin::test {

namespace {

QCoro::Task<> awaited(Completion<bool> marker) {
    co_await marker;
}

// Counts the events delivered to the objects of the main thread.
class DeliveryCount : public QObject {
public:
    int events = 0;
    bool eventFilter(QObject*, QEvent*) override {
        ++events;
        return false;
    }
};

} // namespace

void settle() {
    const Completion<bool> marker;
    QObject context;
    QMetaObject::invokeMethod(
        &context, [marker] { marker.complete(true); }, Qt::QueuedConnection);
    QCoro::waitFor(awaited(marker));
}

bool settle(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 5000);
}

bool reached(QSignalSpy& spy, int count) {
    while (spy.count() < count)
        if (!spy.wait())
            return false;
    return true;
}

bool drain(int limitMs) {
    DeliveryCount delivered;
    QCoreApplication::instance()->installEventFilter(&delivered);
    QThreadPool& pool = *QThreadPool::globalInstance();
    const QDeadlineTimer deadline(limitMs);
    do {
        // A job posts its result before it ends, so once the pool is idle the result is queued.
        if (!pool.waitForDone(int(deadline.remainingTime())) || !waitForOwnThreads(deadline))
            return false;
        delivered.events = 0;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (delivered.events == 0 && pool.activeThreadCount() == 0)
            return true;
    } while (!deadline.hasExpired());
    return false;
}

} // namespace tovrin::test
