#include "EventLoopWaits.h"

#include "support/Completion.h"

#include <QCoroTask>
#include <QTest>

namespace tovrin::test {

namespace {

QCoro::Task<> awaited(Completion<bool> marker) {
    co_await marker;
}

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

} // namespace tovrin::test
