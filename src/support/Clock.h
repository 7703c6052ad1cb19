#pragma once

#include "support/CancellationToken.h"

#include <QCoroTask>

#include <chrono>

namespace tovrin {

// Time as long waits see it: the current moment and a sleep that ends early when cancelled. Tests
// substitute a clock whose sleeps advance time at once.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // True when the whole duration passed, false when the token was cancelled first.
    virtual QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken token) const = 0;

    static Clock& system();
};

} // namespace tovrin
