#pragma once

#include "support/CancellationToken.h"

#include <QCoroTask>

#include <chrono>

namespace tovrin {

// Sleeps for `duration`. Returns true when the whole time passed, false when the token was
// cancelled first (the sleep then ends at once).
QCoro::Task<bool> sleepFor(std::chrono::milliseconds duration, CancellationToken token = {});

} // namespace tovrin
