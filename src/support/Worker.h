#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>

namespace tovrin {

// Runs blocking work (file-system calls, probes) on the global thread pool and resumes the
// caller on its own thread with the result.
template <typename F>
auto runOnWorker(F work) -> QCoro::Task<std::invoke_result_t<F>> {
    co_return co_await QtConcurrent::run(std::move(work));
}

} // namespace tovrin
