/*
 * Runs a command as a coroutine by handing it to a self-owning CommandRun and awaiting that run's
 * result.
 */
#include "platform/CommandRunner.h"

#include "platform/linux/children/CommandRun.h"

namespace tovrin {

CommandRunner::CommandRunner(std::shared_ptr<OwnChildren> children) : m_children(std::move(children)) {}

QCoro::Task<ProcessRunResult> CommandRunner::run(QString executablePath, QStringList arguments,
                                                 std::chrono::milliseconds timeout, OutputCapture capture,
                                                 OutputWatch watch) const {
    // The run owns itself: it outlives this coroutine until its child is reaped.
    auto* run = new CommandRun(std::move(executablePath), std::move(arguments), timeout, capture,
                               std::move(watch), m_children);
    // Taken before start(), because the run may finish inside it and deletes itself when done;
    // `run` is not used after that call.
    const Completion<ProcessRunResult> result = run->result();
    run->start();
    co_return co_await result;
}

} // namespace tovrin
