/*
 * Backs the shared clock with the steady clock, which changes to the system's wall time do not
 * move, and hands sleeps with their token to sleepFor().
 */
#include "support/Clock.h"

#include "support/Sleep.h"

namespace tovrin {

namespace {

class SystemClock : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken token) const override {
        return sleepFor(duration, std::move(token));
    }
};

} // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

} // namespace tovrin
