/*
 * Quits the processes that hold a volume in two stages: a plan over the holders decides which may
 * be touched, then each of those is asked or forced and polled until it is gone or time runs out.
 * The list versions run through plan, carryOut and attemptAll to terminateOne or forceOne, while
 * the single-process versions consult the plan and call ask or end directly. Both routes act
 * through the process's application object when it has one and through a signal otherwise. Lookups
 * and close requests run on a thread of their own while the coroutine waits.
 */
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
    // Reached only with a value outside the enumerators, since each case above returns; the result
    // is then a null string.
    return {};
}

ProcessTerminator::ProcessTerminator(Processes& platform) : ProcessTerminator(platform, Timing{}) {}

// The platform and the clock are kept by reference, and the coroutines reach them through this
// object, so all three must outlive any quit still in progress.
ProcessTerminator::ProcessTerminator(Processes& platform, Timing timing, const Clock& clock)
    : m_processes(platform), m_timing(timing), m_clock(clock) {}

// Either condition is enough: an ordinary process that started this program is protected too. ask
// and end test this again before they act, whatever the plan said.
bool ProcessTerminator::isProtected(const BlockingProcess& process) {
    return process.startedTovrin || process.role != ProcessRole::ordinary;
}

QCoro::Task<QuitPlan> ProcessTerminator::plan(QList<BlockingProcess> processes, bool force) const {
    // Built in the order of the holders, because QuitPlan::make matches each holder with its
    // surroundings by position.
    QList<ProcessIdentity> identities;
    identities.reserve(processes.size());
    for (const BlockingProcess& process : std::as_const(processes))
        identities.append(process.identity());
    QList<ProcessSurroundings> around;
    // With no holders no thread is started, and the plan is made from two empty lists.
    if (!processes.isEmpty()) {
        // Named: g++ 12 destroys a capturing lambda twice when it is a temporary in a co_await.
        auto look = [platform = &m_processes, identities] { return platform->surroundingsOf(identities); };
        around = co_await runOnOwnThread(std::move(look));
    }
    co_return QuitPlan::make(processes, around, force);
}

// The flag counts twice: the plan weighs it when choosing whom to leave alone, and terminateOne
// uses it to go on from a polite request to a forced quit.
QCoro::Task<QList<BlockingProcess>> ProcessTerminator::terminate(QList<BlockingProcess> processes,
                                                                 bool force) const {
    QuitPlan planned = co_await plan(std::move(processes), force);
    // The lambda is not a coroutine itself. It hands back terminateOne's task, whose arguments are
    // held by value in that task's own frame, so a running attempt doesn't depend on the lambda's
    // captures.
    Attempt attempt = [this, force](BlockingProcess process, Application application) {
        return terminateOne(std::move(process), std::move(application), force);
    };
    co_return co_await carryOut(std::move(planned), std::move(attempt));
}

QCoro::Task<QList<BlockingProcess>>
ProcessTerminator::forceTerminate(QList<BlockingProcess> processes) const {
    // Planned afresh with force on, so a holder that an earlier plan let through can still be left
    // alone now.
    QuitPlan planned = co_await plan(std::move(processes), true);
    Attempt attempt = [this](BlockingProcess process, Application application) {
        return forceOne(std::move(process), std::move(application));
    };
    co_return co_await carryOut(std::move(planned), std::move(attempt));
}

// Works in two rounds, other users' holders and then the user's own. With two of the former and
// three of the latter, one refusal in the first round returns that holder plus all three own ones,
// marked wouldNotFree and never asked.
QCoro::Task<QList<BlockingProcess>> ProcessTerminator::carryOut(QuitPlan plan, Attempt attempt) const {
    QList<BlockingProcess> survivors = plan.left;
    // Another user's holders need the administrator, who may say no: then the volume stays held
    // whatever else is quit, so nothing else is.
    QList<BlockingProcess> others;
    QList<BlockingProcess> own;
    // Moves each holder out of the plan, so plan.toQuit must not be read after this loop. The
    // order within each group is kept.
    for (BlockingProcess& process : plan.toQuit)
        (process.otherUser.isEmpty() ? own : others).append(std::move(process));
    // The attempt is copied here because the second round needs it again. An empty group gives an
    // empty result, and the user's own holders are then tried straight away.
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
    // Shared with each attempt, so the list exists for as long as one of them may still append to
    // it.
    auto survivors = std::make_shared<QList<BlockingProcess>>();
    // Looked up once for the whole group before the first attempt starts; entry i belongs to
    // process i.
    const QList<Application> applications = co_await applicationsOf(processes);
    // One attempt per process, all at once; each appends its survivor as it finishes.
    std::vector<QCoro::Task<>> attempts;
    attempts.reserve(size_t(processes.size()));
    // A QCoro task starts running when it is called, so after this loop each attempt is already
    // under way.
    for (qsizetype i = 0; i < processes.size(); ++i)
        attempts.push_back(attemptInto(attempt, processes.at(i), applications.value(i), survivors));
    // Waiting in list order only collects the ends. An attempt further down that finishes early
    // has appended its survivor already, and the group takes about as long as its slowest member,
    // not the sum.
    for (auto& running : attempts)
        co_await std::move(running);
    co_return *survivors;
}

// Static and with its arguments by value, so it needs nothing from the caller's frame. The append
// takes no lock, which requires the attempts to resume on one thread.
QCoro::Task<> ProcessTerminator::attemptInto(Attempt attempt, BlockingProcess process,
                                             Application application,
                                             std::shared_ptr<QList<BlockingProcess>> survivors) {
    if (auto survivor = co_await attempt(std::move(process), std::move(application)))
        survivors->append(*survivor);
}

QCoro::Task<std::optional<BlockingProcess>> ProcessTerminator::forceOne(BlockingProcess process,
                                                                        Application application) const {
    using Kind = TerminationOutcome::Kind;
    const TerminationOutcome outcome = co_await end(process, std::move(application));
    if (outcome.kind == Kind::terminated || outcome.kind == Kind::notRunning)
        co_return std::nullopt;
    // Still running, skipped and failed all count as a survivor here.
    co_return process;
}

QCoro::Task<std::optional<BlockingProcess>>
ProcessTerminator::terminateOne(BlockingProcess process, Application application, bool force) const {
    using Kind = TerminationOutcome::Kind;
    // Passes copies, since both the process and its application may be needed again for the forced
    // quit.
    const TerminationOutcome outcome = co_await ask(process, application);
    switch (outcome.kind) {
    case Kind::terminated:
    case Kind::notRunning:
        co_return std::nullopt;
    case Kind::stillRunning: {
        if (!force)
            co_return process;
        // With the default timing an application gets 5 s to quit politely and then 2 s after the
        // forced quit, so it may take about 7 s before it is reported as a survivor.
        const TerminationOutcome forced = co_await end(process, application);
        if (forced.kind == Kind::terminated)
            co_return std::nullopt;
        co_return process;
    }
    case Kind::leftAlone:
        // Force was asked for: that is the user's word for ending it.
        if (force && forceMayEnd(outcome.left)) {
            const TerminationOutcome forced = co_await end(process, application);
            if (forced.kind == Kind::terminated)
                co_return std::nullopt;
        }
        // The reason travels back on the process itself, also when a forced quit was tried and did
        // not end it.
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

// Runs the same plan over a list of one, so a single attempt obeys the same rules as a group.
// Nothing returned means that the process may be touched.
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
    // A holder in a terminal is dealt with in the terminal's window, so the identity to show is
    // swapped for that of the terminal process. A pid of zero or below means that none was found.
    if (process.leftAlone == LeftAlone::inTerminal) {
        auto look = [platform = &m_processes, shown] { return platform->surroundingsOf({shown}); };
        const QList<ProcessSurroundings> around = co_await runOnOwnThread(std::move(look));
        const ProcessIdentity terminal = around.value(0).terminalProcess;
        if (terminal.pid <= 0)
            co_return false;
        shown = terminal;
    }
    // The window managers' round trips, and a program's own bus object, may take seconds.
    auto show = [platform = &m_processes, shown] {
        // The process may have ended since it was listed, so it is checked before its application
        // is looked up; no application gives false.
        const auto application = platform->isProcessRunning(shown) ? platform->application(shown) : nullptr;
        return application && application->bringForward();
    };
    co_return co_await runOnOwnThread(std::move(show));
}

QCoro::Task<TerminationOutcome> ProcessTerminator::terminateGracefully(BlockingProcess process) const {
    // The plan comes first: a holder it leaves alone is reported before its application is even
    // looked up.
    if (const auto left = co_await leftByPlan(process, false))
        co_return *left;
    // Named: g++ 12 rejects a braced list inside a co_await.
    QList<BlockingProcess> one{process};
    const QList<Application> application = co_await applicationsOf(std::move(one));
    co_return co_await ask(std::move(process), application.value(0));
}

// Plans with force on and goes straight to end, without a polite request first.
QCoro::Task<TerminationOutcome> ProcessTerminator::forceTerminate(BlockingProcess process) const {
    if (const auto left = co_await leftByPlan(process, true))
        co_return *left;
    QList<BlockingProcess> one{process};
    const QList<Application> application = co_await applicationsOf(std::move(one));
    co_return co_await end(std::move(process), application.value(0));
}

QCoro::Task<QList<ProcessTerminator::Application>>
ProcessTerminator::applicationsOf(QList<BlockingProcess> processes) const {
    QList<ProcessIdentity> identities;
    for (const BlockingProcess& process : std::as_const(processes)) {
        // Protected processes are never acted on, so no lookup is spent on them. If nothing else
        // remains, no thread is started.
        if (!isProtected(process))
            identities.append(process.identity());
    }
    QList<Application> found;
    if (!identities.isEmpty()) {
        auto look = [platform = &m_processes, identities] {
            QList<Application> applications;
            for (const ProcessIdentity& identity : identities)
                applications.append(platform->isProcessRunning(identity) ? platform->application(identity)
                                                                         : nullptr);
            return applications;
        };
        found = co_await runOnOwnThread(std::move(look));
    }
    // Back in the order asked, the protected ones without.
    QList<Application> applications;
    // Counts only the processes that were looked up. For A, protected B and C, the look finds [a,
    // c]; A takes index 0, B gets null without advancing, and C takes index 1, giving [a, null,
    // c].
    qsizetype next = 0;
    for (const BlockingProcess& process : std::as_const(processes))
        applications.append(isProtected(process) ? nullptr : found.value(next++));
    co_return applications;
}

QCoro::Task<TerminationOutcome> ProcessTerminator::ask(BlockingProcess process,
                                                       Application application) const {
    using Kind = TerminationOutcome::Kind;
    if (isProtected(process))
        co_return TerminationOutcome::make(Kind::skipped);
    const ProcessIdentity identity = process.identity();
    // Without an application there is no window to close, so the polite request is SIGTERM, and
    // its outcome is returned as it is.
    if (!application)
        co_return co_await sendSignal(identity, SIGTERM);
    // The request is a round trip to the window manager (KWin's scripts, sway's socket, the X
    // server) or to the program's own bus object, which may take seconds.
    enum class Asked { outOfReach, outOfReachShowable, asking, refused, accepted };
    // Holds its own share of the application, which keeps the object alive while the other thread
    // uses it. The checks go before terminate() because they decide whether a request may be sent
    // at all.
    auto request = [application] {
        // A signal would end it without a chance to save: it is left to the user, who may be shown it.
        if (!application->canBeAsked())
            return application->canBeShown() ? Asked::outOfReachShowable : Asked::outOfReach;
        // A close request now would answer its question (as Cancel, or worse): the user answers it.
        if (application->isAsking()) {
            // The result is not used: the holder is reported as asking whether or not its window
            // came forward.
            application->bringForward();
            return Asked::asking;
        }
        return application->terminate() ? Asked::accepted : Asked::refused;
    };
    const Asked asked = co_await runOnOwnThread(std::move(request));
    switch (asked) {
    case Asked::outOfReach:
    case Asked::outOfReachShowable:
        co_return TerminationOutcome::leftAloneFor(LeftAlone::windowsOutOfReach, {},
                                                   asked == Asked::outOfReachShowable);
    case Asked::asking:
        co_return TerminationOutcome::leftAloneFor(LeftAlone::asking);
    case Asked::refused:
    case Asked::accepted:
        break;
    }
    // Waits after a refusal too, since the process may exit all the same; only if it is still
    // there does the refusal become a failure.
    if (co_await waitForExit(identity, m_timing.gracefulTimeout))
        co_return TerminationOutcome::make(Kind::terminated);
    if (asked == Asked::refused)
        co_return TerminationOutcome::failure(TerminationError::terminationFailed);
    co_return TerminationOutcome::make(Kind::stillRunning);
}

QCoro::Task<TerminationOutcome> ProcessTerminator::end(BlockingProcess process,
                                                       Application application) const {
    using Kind = TerminationOutcome::Kind;
    if (isProtected(process))
        co_return TerminationOutcome::make(Kind::skipped);
    const ProcessIdentity identity = process.identity();
    if (!application)
        co_return co_await sendSignal(identity, SIGKILL);
    application->forceTerminate();
    // The process's exit decides the outcome, not what the forced quit reported.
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
    // Delivery only says that the signal was sent, so the exit is awaited separately.
    if (co_await waitForExit(process, m_timing.signalWait))
        co_return TerminationOutcome::make(Kind::terminated);
    co_return TerminationOutcome::make(Kind::stillRunning);
}

QCoro::Task<bool> ProcessTerminator::waitForExit(ProcessIdentity process,
                                                 std::chrono::milliseconds timeout) const {
    const Clock::TimePoint deadline = m_clock.now() + timeout;
    // Checks before it sleeps, so a process already gone returns at once. With 2000 ms and a 100
    // ms interval it looks about 20 times; a timeout of zero skips the loop.
    while (m_clock.now() < deadline) {
        if (!m_processes.isProcessRunning(process))
            co_return true;
        co_await m_clock.sleep(m_timing.pollInterval, CancellationToken{});
    }
    // One last look, for a process that exited during the final sleep.
    co_return !m_processes.isProcessRunning(process);
}

} // namespace tovrin
