#pragma once

#include "support/Completion.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>

namespace tovrin {

// Runs blocking work (file-system calls, probes) on the global thread pool and resumes the
// caller on its own thread with the result, always from its event loop (work that finished before
// it was awaited does not resume the caller at once).
template <typename F> auto runOnWorker(F work) -> QCoro::Task<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    T value = co_await QtConcurrent::run(std::move(work));
    Completion<bool> turn;
    turn.complete(true);
    co_await turn;
    co_return value;
}

} // namespace tovrin
