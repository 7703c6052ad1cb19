/*
 * Decides which processes may be signalled, and remembers programs asked to quit so that alerts
 * can keep clear of their windows. Both send methods go through refusal before handing over to the
 * virtual delivery methods. The quit list is filled by noteAskedToQuit and pruned whenever the
 * window methods read it through programsAskedToQuit. That list is shared state behind
 * m_askedToQuitLock, and its entries are told apart by pid and start time together.
 */
#include "platform/Processes.h"

namespace tovrin {

namespace {
// Parent chains are short; a bound keeps a table that changes under the walk from looping.
constexpr int kMaxDepth = 256;
} // namespace

std::optional<SignalResult> Processes::refusal(ProcessIdentity process) {
    // 0 and negative pids name process groups; pid 1 ends the whole system (or namespace).
    if (process.pid <= 1)
        return SignalResult::refused;
    const auto info = processInfo(process.pid);
    if (!info || info->ended)
        return SignalResult::noSuchProcess;
    // Tested after the lookup, so a pid that is already gone gives noSuchProcess even when its
    // start time was never read.
    if (process.startTime == 0)
        return SignalResult::failed; // cannot be told from a process that took over its pid
    if (info->startTime != process.startTime)
        return SignalResult::noSuchProcess; // the one that was seen has gone
    if (info->kernelThread || process.pid == ownPid() || ownAncestors().contains(process.pid))
        return SignalResult::refused;
    return std::nullopt;
}

SignalResult Processes::sendSignal(ProcessIdentity process, int signal) {
    if (const auto refused = refusal(process))
        return *refused;
    return deliverSignal(process, signal);
}

QCoro::Task<SignalResult> Processes::sendSignalAsAdministrator(ProcessIdentity process, int signal) {
    if (const auto refused = refusal(process))
        co_return *refused;
    // A refused process returns above, so no password prompt is raised for it.
    const SignalResult result = co_await deliverSignalAsAdministrator(process, signal);
    co_return result;
}

QCoro::Task<SignalResult> Processes::deliverSignalAsAdministrator(ProcessIdentity, int) {
    co_return SignalResult::permissionDenied;
}

void Processes::refreshApplicationNames() {}

QList<HolderServiceAnswer> Processes::holdersSeenByService(const QStringList& paths) {
    // One default answer per path keeps the result aligned with `paths`.
    return QList<HolderServiceAnswer>(paths.size());
}

QList<ProcessSurroundings> Processes::surroundingsOf(const QList<ProcessIdentity>& processes) {
    return QList<ProcessSurroundings>(processes.size());
}

bool Processes::holderServiceAnswers() {
    return false;
}

void Processes::noteAskedToQuit(ProcessIdentity process) {
    const QMutexLocker locker(&m_askedToQuitLock);
    // Asking the same program twice keeps one entry; a reused pid with another start time counts
    // as a new one.
    if (!m_askedToQuit.contains(process))
        m_askedToQuit.append(process);
}

// Works on a copy of the list and drops entries whose process has ended. If A and B were noted and
// B has exited, A is returned and B forgotten.
QList<ProcessIdentity> Processes::programsAskedToQuit() {
    QList<ProcessIdentity> asked;
    {
        // Held just for the copy, so the process table is not read under the lock.
        const QMutexLocker locker(&m_askedToQuitLock);
        asked = m_askedToQuit;
    }
    QList<ProcessIdentity> running;
    for (const ProcessIdentity& process : std::as_const(asked))
        if (isProcessRunning(process))
            running.append(process);
    const QMutexLocker locker(&m_askedToQuitLock);
    m_askedToQuit.removeIf([&](const ProcessIdentity& process) { return !running.contains(process); });
    return running;
}

QList<WindowFrame> Processes::windowsOfProgramsAskedToQuit() {
    QList<WindowFrame> frames;
    for (const ProcessIdentity& process : programsAskedToQuit())
        if (const std::shared_ptr<RunningApplication> app = application(process))
            frames += app->windowFrames();
    return frames;
}

void Processes::bringProgramsAskedToQuitForward() {
    for (const ProcessIdentity& process : programsAskedToQuit())
        if (const std::shared_ptr<RunningApplication> app = application(process))
            app->bringForward();
}

bool Processes::isProcessRunning(ProcessIdentity process) {
    if (process.pid <= 0)
        return false;
    const auto info = processInfo(process.pid);
    if (!info || info->ended)
        return false;
    // An entry noted with start time 0 counts as running while any live process has its pid.
    return process.startTime == 0 || info->startTime == process.startTime;
}

QSet<pid_t> Processes::ownAncestors() {
    QSet<pid_t> ancestors;
    auto info = processInfo(ownPid());
    for (int depth = 0; info && info->parent > 0 && depth < kMaxDepth; ++depth) {
        const pid_t parent = info->parent;
        // A parent met before means the chain loops, as can happen when pids are reused during the
        // walk.
        if (ancestors.contains(parent))
            break;
        ancestors.insert(parent);
        info = processInfo(parent);
    }
    return ancestors;
}

} // namespace tovrin
