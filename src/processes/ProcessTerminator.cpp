#include "processes/ProcessTerminator.h"

#include "platform/Platform.h"

#include <QCoreApplication>

#include <csignal>
#include <vector>

namespace tovrin {

QString describe(TerminationError error) {
    switch (error) {
    case TerminationError::terminationFailed:
        return QCoreApplication::translate("TerminationError", "Failed to terminate process");
    case TerminationError::forceTerminationFailed:
        return QCoreApplication::translate("TerminationError", "Failed to force terminate process");
    }
    return {};
}

ProcessTerminator::ProcessTerminator(Platform& platform) : ProcessTerminator(platform, Timing{}) {}

ProcessTerminator::ProcessTerminator(Platform& platform, Timing timing, const Clock& clock)
    : m_platform(platform), m_timing(timing), m_clock(clock) {}

bool ProcessTerminator::isProtected(const BlockingProcess& process) {
    return process.startedTovrin || process.role != ProcessRole::ordinary;
}

QCoro::Task<QList<BlockingProcess>> ProcessTerminator::terminate(QList<BlockingProcess> processes,
                                                                 bool force) const {
    return attemptAll(std::move(processes), [this, force](BlockingProcess process) {
        return terminateOne(std::move(process), force);
    });
}

QCoro::Task<QList<BlockingProcess>>
ProcessTerminator::forceTerminate(QList<BlockingProcess> processes) const {
    return attemptAll(std::move(processes),
                      [this](BlockingProcess process) { return forceOne(std::move(process)); });
}

QCoro::Task<QList<BlockingProcess>> ProcessTerminator::attemptAll(QList<BlockingProcess> processes,
                                                                  Attempt attempt) const {
    auto survivors = std::make_shared<QList<BlockingProcess>>();
    // One attempt per process, all at once; each appends its survivor as it finishes.
    std::vector<QCoro::Task<>> attempts;
    attempts.reserve(size_t(processes.size()));
    for (const auto& process : std::as_const(processes))
        attempts.push_back(attemptInto(attempt, process, survivors));
    for (auto& running : attempts)
        co_await std::move(running);
    co_return *survivors;
}

QCoro::Task<> ProcessTerminator::attemptInto(Attempt attempt, BlockingProcess process,
                                             std::shared_ptr<QList<BlockingProcess>> survivors) {
    if (auto survivor = co_await attempt(std::move(process)))
        survivors->append(*survivor);
}

QCoro::Task<std::optional<BlockingProcess>> ProcessTerminator::forceOne(BlockingProcess process) const {
    using Kind = TerminationOutcome::Kind;
    const TerminationOutcome outcome = co_await forceTerminate(process);
    if (outcome.kind == Kind::terminated || outcome.kind == Kind::notRunning)
        co_return std::nullopt;
    co_return process;
}

QCoro::Task<std::optional<BlockingProcess>> ProcessTerminator::terminateOne(BlockingProcess process,
                                                                            bool force) const {
    using Kind = TerminationOutcome::Kind;
    const TerminationOutcome outcome = co_await terminateGracefully(process);
    switch (outcome.kind) {
    case Kind::terminated:
    case Kind::notRunning:
        co_return std::nullopt;
    case Kind::stillRunning: {
        if (!force)
            co_return process;
        const TerminationOutcome forced = co_await forceTerminate(process);
        if (forced.kind == Kind::terminated)
            co_return std::nullopt;
        co_return process;
    }
    case Kind::notAsked:
        // Force was asked for: that is the user's word for ending it.
        if (force) {
            const TerminationOutcome forced = co_await forceTerminate(process);
            if (forced.kind == Kind::terminated)
                co_return std::nullopt;
        }
        process.windowsOutOfReach = true;
        co_return process;
    case Kind::skipped:
    case Kind::failed:
        co_return process;
    }
    co_return process;
}

QCoro::Task<TerminationOutcome> ProcessTerminator::terminateGracefully(BlockingProcess process) const {
    using Kind = TerminationOutcome::Kind;
    if (isProtected(process))
        co_return TerminationOutcome::make(Kind::skipped);
    const ProcessIdentity identity = process.identity();
    const auto application =
        m_platform.isProcessRunning(identity) ? m_platform.application(identity) : nullptr;
    if (!application)
        co_return co_await sendSignal(identity, SIGTERM);
    // A signal would end it without a chance to save: it is left to the user.
    if (!application->canBeAsked())
        co_return TerminationOutcome::make(Kind::notAsked);
    const bool accepted = application->terminate();
    if (co_await waitForExit(identity, m_timing.gracefulTimeout))
        co_return TerminationOutcome::make(Kind::terminated);
    if (!accepted)
        co_return TerminationOutcome::failure(TerminationError::terminationFailed);
    co_return TerminationOutcome::make(Kind::stillRunning);
}

QCoro::Task<TerminationOutcome> ProcessTerminator::forceTerminate(BlockingProcess process) const {
    using Kind = TerminationOutcome::Kind;
    if (isProtected(process))
        co_return TerminationOutcome::make(Kind::skipped);
    const ProcessIdentity identity = process.identity();
    const auto application =
        m_platform.isProcessRunning(identity) ? m_platform.application(identity) : nullptr;
    if (!application)
        co_return co_await sendSignal(identity, SIGKILL);
    application->forceTerminate();
    if (co_await waitForExit(identity, m_timing.signalWait))
        co_return TerminationOutcome::make(Kind::terminated);
    co_return TerminationOutcome::failure(TerminationError::forceTerminationFailed);
}

QCoro::Task<TerminationOutcome> ProcessTerminator::sendSignal(ProcessIdentity process, int signal) const {
    using Kind = TerminationOutcome::Kind;
    SignalResult sent = m_platform.sendSignal(process, signal);
    // Another user's program: the administrator may quit it.
    if (sent == SignalResult::permissionDenied)
        sent = co_await m_platform.sendSignalAsAdministrator(process, signal);
    switch (sent) {
    case SignalResult::delivered:
        break;
    case SignalResult::noSuchProcess:
        co_return TerminationOutcome::make(Kind::notRunning);
    case SignalResult::refused:
        co_return TerminationOutcome::make(Kind::skipped);
    case SignalResult::permissionDenied:
    case SignalResult::failed:
        co_return TerminationOutcome::failure(TerminationError::terminationFailed);
    }
    if (co_await waitForExit(process, m_timing.signalWait))
        co_return TerminationOutcome::make(Kind::terminated);
    co_return TerminationOutcome::make(Kind::stillRunning);
}

QCoro::Task<bool> ProcessTerminator::waitForExit(ProcessIdentity process,
                                                 std::chrono::milliseconds timeout) const {
    const Clock::TimePoint deadline = m_clock.now() + timeout;
    while (m_clock.now() < deadline) {
        if (!m_platform.isProcessRunning(process))
            co_return true;
        co_await m_clock.sleep(m_timing.pollInterval, CancellationToken{});
    }
    co_return !m_platform.isProcessRunning(process);
}

} // namespace tovrin
