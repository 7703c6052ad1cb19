/*
 * The timer and the token race to complete one shared Completion; the context object lives in the
 * coroutine, so the timer cannot fire after the sleep ends.
 */
#include "support/Sleep.h"

#include "support/Completion.h"

#include <QTimer>

namespace tovrin {

QCoro::Task<bool> sleepFor(std::chrono::milliseconds duration, CancellationToken token) {
    if (token.isCancelled())
        co_return false;
    Completion<bool> done;
    QObject context;
    QTimer::singleShot(duration, &context, [done] { done.complete(true); });
    token.onCancelled(&context, [done] { done.complete(false); });
    co_return co_await done;
}

} // namespace tovrin
