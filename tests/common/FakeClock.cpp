#include "FakeClock.h"

#include "support/Completion.h"

namespace tovrin::test {

// Far from the epoch, so that code subtracting from "now" cannot underflow.
FakeClock::FakeClock() : m_start(TimePoint{} + std::chrono::hours(24 * 365)), m_now(m_start) {}

Clock::TimePoint FakeClock::now() const {
    return m_now;
}

std::chrono::milliseconds FakeClock::elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_now - m_start);
}

QCoro::Task<bool> FakeClock::sleep(std::chrono::milliseconds duration, CancellationToken token) const {
    m_sleeps.append(duration);
    if (onSleep)
        onSleep(duration);
    if (token.isCancelled())
        co_return false;
    m_now += duration;
    // Like a real sleep, let what is due on the event loop happen meanwhile.
    Completion<bool> turn;
    turn.complete(true);
    co_await turn;
    co_return true;
}

} // namespace tovrin::test
