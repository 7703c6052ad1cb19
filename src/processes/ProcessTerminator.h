#pragma once

#include "platform/ProcessRoles.h"
#include "platform/RunningApplication.h"
#include "processes/BlockingProcess.h"
#include "processes/QuitPlan.h"
#include "processes/TerminationOutcome.h"
#include "support/Clock.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace tovrin {

class Processes;

// Quits the processes holding a volume: politely first, by force when asked, waiting for each to
// be really gone. Each quit follows a plan made over all the holders before anything is sent
// (`QuitPlan`): what it leaves alone comes back with its reason. Backup, indexing and session
// processes are never touched. Main thread.
class ProcessTerminator {
public:
    struct Timing {
        std::chrono::milliseconds gracefulTimeout{5000}; // an application's polite quit
        std::chrono::milliseconds signalWait{2000};      // after a signal or a forced quit
        std::chrono::milliseconds pollInterval{100};
    };

    explicit ProcessTerminator(Processes& platform);
    ProcessTerminator(Processes& platform, Timing timing, const Clock& clock = Clock::system());

    // The processes that could not be made to exit: those the plan left alone first, then the
    // others in the order their attempts finished. Another user's holders are quit first; when
    // one of them stays, nothing else is touched.
    QCoro::Task<QList<BlockingProcess>> terminate(QList<BlockingProcess> processes, bool force) const;
    // The forced quit alone, of each of these (already asked politely): those still there.
    QCoro::Task<QList<BlockingProcess>> forceTerminate(QList<BlockingProcess> processes) const;
    // One attempt on one process, the one that was seen: a pid now used by another process counts
    // as not running.
    QCoro::Task<TerminationOutcome> terminateGracefully(BlockingProcess process) const;
    QCoro::Task<TerminationOutcome> forceTerminate(BlockingProcess process) const;
    // The window in which the user deals with this holder: its own (its question first), or that
    // of the terminal it runs in. False when none could be shown.
    QCoro::Task<bool> bringForward(BlockingProcess process) const;
    // The plan for quitting these, from the processes around them.
    QCoro::Task<QuitPlan> plan(QList<BlockingProcess> processes, bool force) const;

    // Never quit: the system's own processes (any role but ordinary), and the processes this
    // program was started from.
    static bool isProtected(const BlockingProcess& process);
    const Timing& timing() const { return m_timing; }

private:
    // What the plan says of this one holder, when it leaves it alone.
    QCoro::Task<std::optional<TerminationOutcome>> leftByPlan(BlockingProcess process, bool force) const;
    using Application = std::shared_ptr<RunningApplication>;
    // Which of these processes are applications, in their order (null for none), from one look on
    // a thread of its own: the window managers' round trips may take seconds.
    QCoro::Task<QList<Application>> applicationsOf(QList<BlockingProcess> processes) const;
    // The attempts themselves, on holders the plan lets be quit; `application` is the process's,
    // as just looked up.
    QCoro::Task<TerminationOutcome> ask(BlockingProcess process, Application application) const;
    QCoro::Task<TerminationOutcome> end(BlockingProcess process, Application application) const;
    QCoro::Task<std::optional<BlockingProcess>> terminateOne(BlockingProcess process, Application application,
                                                             bool force) const;
    QCoro::Task<std::optional<BlockingProcess>> forceOne(BlockingProcess process,
                                                         Application application) const;
    // One attempt per process, all at once: the survivors, in the order their attempts finished.
    using Attempt = std::function<QCoro::Task<std::optional<BlockingProcess>>(BlockingProcess, Application)>;
    QCoro::Task<QList<BlockingProcess>> carryOut(QuitPlan plan, Attempt attempt) const;
    QCoro::Task<QList<BlockingProcess>> attemptAll(QList<BlockingProcess> processes, Attempt attempt) const;
    static QCoro::Task<> attemptInto(Attempt attempt, BlockingProcess process, Application application,
                                     std::shared_ptr<QList<BlockingProcess>> survivors);
    QCoro::Task<TerminationOutcome> sendSignal(ProcessIdentity process, int signal) const;
    QCoro::Task<bool> waitForExit(ProcessIdentity process, std::chrono::milliseconds timeout) const;

    Processes& m_processes;
    Timing m_timing;
    const Clock& m_clock;
};

} // namespace tovrin
