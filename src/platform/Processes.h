#pragma once

#include "platform/HolderScan.h"
#include "platform/ProcessInfo.h"
#include "platform/ProcessRoles.h"
#include "platform/ProcessSurroundings.h"
#include "platform/RunningApplication.h"

#include <QCoroTask>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

#include <sys/types.h>

namespace tovrin {

// `refused`: the process is one that is never signalled (pid 1, a kernel thread, this program or
// one of its ancestors).
enum class SignalResult { delivered, noSuchProcess, permissionDenied, refused, failed };

// The processes as the operating system shows them: who holds a file system, what each is, and
// the signals sent to them. Logic is written against this interface; tests substitute a fake.
//
// What blocks says so and is safe to call from any thread; the rest is cheap and belongs to the
// main thread.
class Processes {
public:
    Processes() = default;
    virtual ~Processes() = default;
    Processes(const Processes&) = delete;
    Processes& operator=(const Processes&) = delete;

    // The processes holding the file systems mounted at `paths`, and with `withBackups` the backups
    // at work, from one look at every process.
    virtual ProcessSurvey surveyProcesses(const QStringList& paths, bool withBackups) = 0;

    // The process that was seen as an application (a process with windows); absent for a process
    // that is none, or no longer the one seen. Asks the window managers, which may take seconds:
    // not on the main thread.
    virtual std::shared_ptr<RunningApplication> application(ProcessIdentity process) = 0;
    // Absent when no such process is visible.
    virtual std::optional<ProcessInfo> processInfo(pid_t pid) = 0;
    // What decides a process's role: its name, its system unit, its ancestors' names; and what
    // users call it, as far as the last refreshApplicationNames knew.
    virtual ProcessFacts processFacts(pid_t pid) = 0;
    // Reads what users call programs (their desktop entries) again where it changed. Blocks: call
    // it from a worker before the holders are identified. Nothing to read by default.
    virtual void refreshApplicationNames();
    // What the processes around each of these say about quitting it, in their order; a process
    // that cannot be read (or is no longer the one seen) gets empty surroundings. Blocks, briefly:
    // one look at the process table and the local sockets.
    virtual QList<ProcessSurroundings> surroundingsOf(const QList<ProcessIdentity>& processes);
    virtual pid_t ownPid() const = 0;
    // Whether this program may look at every process's open files (not so for a normal user when
    // other users' processes run).
    virtual bool seesEveryProcess() = 0;
    // The holders of the file systems mounted at `paths` as the system's holder service sees them
    // (every process, whoever runs it), one answer for each, asked at once; absent, with why when
    // known, without such a service or when it refuses. Blocks.
    virtual QList<HolderServiceAnswer> holdersSeenByService(const QStringList& paths);
    // Whether the holder service answers this program. Blocks.
    virtual bool holderServiceAnswers();

    // Every signal the program sends goes through here. It reaches exactly the process that was
    // seen (pid and start time), and never pid 1, a kernel thread, this program or its ancestors.
    SignalResult sendSignal(ProcessIdentity process, int signal);
    // The same for a process of another user: through the holder service, after the administrator's
    // authentication; the service checks again that it is the process seen and that it holds an
    // external volume. Waits for the person who answers the password prompt.
    QCoro::Task<SignalResult> sendSignalAsAdministrator(ProcessIdentity process, int signal);
    // The process that was seen is still there (a successor with the same pid does not count).
    bool isProcessRunning(ProcessIdentity process);
    // The processes this program was started from: its parent, the parent's parent, up to pid 1.
    QSet<pid_t> ownAncestors();

    // A program that was asked to quit through its windows (it may answer "Save changes?"): the
    // alerts that follow keep clear of its windows while it runs. Thread-safe.
    void noteAskedToQuit(ProcessIdentity process);
    // Where the windows of the programs asked to quit, still running, are now; empty where the
    // window managers do not tell (Wayland). Cheap by contract, as application() is.
    QList<WindowFrame> windowsOfProgramsAskedToQuit();
    // Brings those windows to the front: for an alert that could not be placed clear of them.
    void bringProgramsAskedToQuitForward();

protected:
    // Delivers the signal if the pid still belongs to the process of that start time, checked at
    // the moment of sending. The policy of sendSignal has already been applied.
    virtual SignalResult deliverSignal(ProcessIdentity process, int signal) = 0;
    // Without a holder service: permission denied.
    virtual QCoro::Task<SignalResult> deliverSignalAsAdministrator(ProcessIdentity process, int signal);

private:
    // Why a signal must not be sent to `process`; absent when it may.
    std::optional<SignalResult> refusal(ProcessIdentity process);
    // Those still running, the others forgotten.
    QList<ProcessIdentity> programsAskedToQuit();

    QMutex m_askedToQuitLock;
    QList<ProcessIdentity> m_askedToQuit;
};

} // namespace tovrin
