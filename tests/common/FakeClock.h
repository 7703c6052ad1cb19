#pragma once

#include "support/Clock.h"

#include <QList>

#include <chrono>
#include <functional>

namespace tovrin::test {

// Virtual time for long waits: sleeps are recorded and move time forward at once, so an hour of
// polling runs in milliseconds. Time moves only when something sleeps.
class FakeClock : public Clock {
public:
    FakeClock();

    TimePoint now() const override;
    // Records `duration`, calls `onSleep`, then advances time by `duration` and returns true; when
    // the token is cancelled by then (also from inside `onSleep`), returns false and leaves time as it is.
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken token) const override;

    // Every requested sleep in order, cancelled ones included.
    const QList<std::chrono::milliseconds>& sleeps() const { return m_sleeps; }
    // Virtual time passed since construction.
    std::chrono::milliseconds elapsed() const;
    // Time passing while nothing sleeps.
    void advance(std::chrono::milliseconds duration) { m_now += duration; }

    // Called at the start of each sleep: what it does happens while the sleeper waits.
    std::function<void(std::chrono::milliseconds)> onSleep;

private:
    TimePoint m_start;
    mutable TimePoint m_now;
    mutable QList<std::chrono::milliseconds> m_sleeps;
};

} // namespace tovrin::test
