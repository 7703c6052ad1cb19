#include "processes/ProcessTerminator.h"

#include "platform/Processes.h"
#include "support/Worker.h"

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

ProcessTerminator::ProcessTerminator(Processes& platform) : ProcessTerminator(platform, Timing{}) {}

ProcessTerminator::ProcessTerminator(Processes& platform, Timing timing, const Clock& clock)
    : m_processes(platform), m_timing(timing), m_clock(clock) {}

bool ProcessTerminator::isProtected(const BlockingProcess& process) {
    return process.startedTovrin || process.role != ProcessRole::ordinary;
}

QCoro::Task<QuitPlan> ProcessTerminator::plan(QList<BlockingProcess> processes, bool force) const {
    QList<ProcessIdentity> identities;
    identities.reserve(processes.size());
    for (const BlockingProcess& process : std::as_const(processes))
        identities.append(process.identity());
    QList<ProcessSurroundings> around;
    if (!processes.isEmpty()) {
        // Named: g++ 12 destroys a capturing lambda twice when it is a temporary in a co_await.
        auto look = [platform = &m_processes, identities] { return platform->surroundingsOf(identities); };
        around = co_await runOnWorker(std::move(look));
    }
    co_return QuitPlan::make(processes, around, force);
}

QCoro::Task<QList<BlockingProcess>> ProcessTerminator::terminate(QList<BlockingProcess> processes,
                                                                 bool force) const {
    QuitPlan planned = co_await plan(std::move(processes), force);
    Attempt attempt = [this, force](BlockingProcess process) {
        return terminateOne(std::move(process), force);
    };
    co_return co_await carryOut(std::move(planned), std::move(attempt));
}

QCoro::Task<QList<BlockingProcess>>
ProcessTerminator::forceTerminate(QList<BlockingProcess> processes) const {
    QuitPlan planned = co_await plan(std::move(processes), true);
    Attempt attempt = [this](BlockingProcess process) { return forceOne(std::move(process)); };
    co_return co_await carryOut(std::move(planned), std::move(attempt));
}

QCoro::Task<QList<BlockingProcess>> ProcessTerminator::carryOut(QuitPlan plan, Attempt attempt) const {
    QList<BlockingProcess> survivors = plan.left;
    // Another user's holders need the administrator, who may say no: then the volume stays held
    // whatever else is quit, so nothing else is.
    QList<BlockingProcess> others;
    QList<BlockingProcess> own;
    for (BlockingProcess& process : plan.toQuit)
        (process.otherUser.isEmpty() ? own : others).append(std::move(process));
    const QList<BlockingProcess> othersLeft = co_await attemptAll(std::move(others), attempt);
    survivors += othersLeft;
    if (!othersLeft.isEmpty()) {
        for (BlockingProcess& process : own)
            process.leftAlone = LeftAlone::wouldNotFree;
        survivors += own;
        co_return survivors;
    }
    survivors += co_await attemptAll(std::move(own), attempt);
    co_return survivors;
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
    const TerminationOutcome outcome = co_await end(process);
    if (outcome.kind == Kind::terminated || outcome.kind == Kind::notRunning)
        co_return std::nullopt;
    co_return process;
}

QCoro::Task<std::optional<BlockingProcess>> ProcessTerminator::terminateOne(BlockingProcess process,
                                                                            bool force) const {
    using Kind = TerminationOutcome::Kind;
    const TerminationOutcome outcome = co_await ask(process);
    switch (outcome.kind) {
    case Kind::terminated:
    case Kind::notRunning:
        co_return std::nullopt;
    case Kind::stillRunning: {
        if (!force)
            co_return process;
        const TerminationOutcome forced = co_await end(process);
        if (forced.kind == Kind::terminated)
            co_return std::nullopt;
        co_return process;
    }
    case Kind::leftAlone:
        // Force was asked for: that is the user's word for ending it.
        if (force && forceMayEnd(outcome.left)) {
            const TerminationOutcome forced = co_await end(process);
            if (forced.kind == Kind::terminated)
                co_return std::nullopt;
        }
        process.leftAlone = outcome.left;
        process.leftWith = outcome.leftWith;
        process.showable = outcome.showable;
        co_return process;
    case Kind::skipped:
    case Kind::failed:
        co_return process;
    }
    co_return process;
}

QCoro::Task<std::optional<TerminationOutcome>> ProcessTerminator::leftByPlan(BlockingProcess process,
                                                                             bool force) const {
    QList<BlockingProcess> one{std::move(process)};
    const QuitPlan planned = co_await plan(std::move(one), force);
    if (planned.left.isEmpty())
        co_return std::nullopt;
    co_return TerminationOutcome::leftAloneFor(planned.left.first().leftAlone, planned.left.first().leftWith);
}

QCoro::Task<bool> ProcessTerminator::bringForward(BlockingProcess process) const {
    ProcessIdentity shown = process.identity();
    if (process.leftAlone == LeftAlone::inTerminal) {
        auto look = [platform = &m_processes, shown] { return platform->surroundingsOf({shown}); };
        const QList<ProcessSurroundings> around = co_await runOnWorker(std::move(look));
        const ProcessIdentity terminal = around.value(0).terminalProcess;
        if (terminal.pid <= 0)
            co_return false;
        shown = terminal;
    }
    const auto application = m_processes.isProcessRunning(shown) ? m_processes.application(shown) : nullptr;
    co_return application && application->bringForward();
}

QCoro::Task<TerminationOutcome> ProcessTerminator::terminateGracefully(BlockingProcess process) const {
    if (const auto left = co_await leftByPlan(process, false))
        co_return *left;
    co_return co_await ask(std::move(process));
}

QCoro::Task<TerminationOutcome> ProcessTerminator::forceTerminate(BlockingProcess process) const {
    if (const auto left = co_await leftByPlan(process, true))
        co_return *left;
    co_return co_await end(std::move(process));
}

QCoro::Task<TerminationOutcome> ProcessTerminator::ask(BlockingProcess process) const {
    using Kind = TerminationOutcome::Kind;
    if (isProtected(process))
        co_return TerminationOutcome::make(Kind::skipped);
    const ProcessIdentity identity = process.identity();
    const auto application =
        m_processes.isProcessRunning(identity) ? m_processes.application(identity) : nullptr;
    if (!application)
        co_return co_await sendSignal(identity, SIGTERM);
    // A signal would end it without a chance to save: it is left to the user, who may be shown it.
    if (!application->canBeAsked()) {
        auto look = [application] { return application->canBeShown(); };
        const bool showable = co_await runOnWorker(std::move(look));
        co_return TerminationOutcome::leftAloneFor(LeftAlone::windowsOutOfReach, {}, showable);
    }
    // A close request now would answer its question (as Cancel, or worse): the user answers it.
    if (application->isAsking()) {
        application->bringForward();
        co_return TerminationOutcome::leftAloneFor(LeftAlone::asking);
    }
    const bool accepted = application->terminate();
    if (co_await waitForExit(identity, m_timing.gracefulTimeout))
        co_return TerminationOutcome::make(Kind::terminated);
    if (!accepted)
        co_return TerminationOutcome::failure(TerminationError::terminationFailed);
    co_return TerminationOutcome::make(Kind::stillRunning);
}

QCoro::Task<TerminationOutcome> ProcessTerminator::end(BlockingProcess process) const {
    using Kind = TerminationOutcome::Kind;
    if (isProtected(process))
        co_return TerminationOutcome::make(Kind::skipped);
    const ProcessIdentity identity = process.identity();
    const auto application =
        m_processes.isProcessRunning(identity) ? m_processes.application(identity) : nullptr;
    if (!application)
        co_return co_await sendSignal(identity, SIGKILL);
    application->forceTerminate();
    if (co_await waitForExit(identity, m_timing.signalWait))
        co_return TerminationOutcome::make(Kind::terminated);
    co_return TerminationOutcome::failure(TerminationError::forceTerminationFailed);
}

QCoro::Task<TerminationOutcome> ProcessTerminator::sendSignal(ProcessIdentity process, int signal) const {
    using Kind = TerminationOutcome::Kind;
    SignalResult sent = m_processes.sendSignal(process, signal);
    // Another user's program: the administrator may quit it.
    if (sent == SignalResult::permissionDenied)
        sent = co_await m_processes.sendSignalAsAdministrator(process, signal);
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
        if (!m_processes.isProcessRunning(process))
            co_return true;
        co_await m_clock.sleep(m_timing.pollInterval, CancellationToken{});
    }
    co_return !m_processes.isProcessRunning(process);
}

} // namespace tovrin
