/*
 * Signals pass a common policy check here before a platform's own delivery code runs, and optional
 * queries get neutral answers for platforms that do not override them. Both ways of sending ask
 * refusal first, which reads the process table through the virtual processInfo and walks this
 * program's parents; delivery follows when it returns nothing. The batch queries answer by
 * position, one entry per input, so callers can pair results with paths by index.
 */
#include "platform/Platform.h"

namespace tovrin {

namespace {
// Parent chains are short; a bound keeps a table that changes under the walk from looping.
constexpr int kMaxDepth = 256;
} // namespace

QList<VolumePropertiesResult> Platform::volumePropertiesOf(const QStringList& paths) {
    QList<VolumePropertiesResult> results;
    results.reserve(paths.size());
    for (const QString& path : paths)
        results.append(volumeProperties(path));
    return results;
}

// Checks run from the pid alone to the table entry. A process seen as pid 4242 with start time 900
// gives noSuchProcess when the table now shows 4242 with 1500.
std::optional<SignalResult> Platform::refusal(ProcessIdentity process) {
    // 0 and negative pids name process groups; pid 1 ends the whole system (or namespace).
    if (process.pid <= 1)
        return SignalResult::refused;
    const auto info = processInfo(process.pid);
    if (!info || info->ended)
        return SignalResult::noSuchProcess;
    if (process.startTime == 0)
        return SignalResult::failed; // cannot be told from a process that took over its pid
    if (info->startTime != process.startTime)
        return SignalResult::noSuchProcess; // the one that was seen has gone
    // The own pid needs its own test, because ownAncestors starts at the parent.
    if (info->kernelThread || process.pid == ownPid() || ownAncestors().contains(process.pid))
        return SignalResult::refused;
    return std::nullopt;
}

SignalResult Platform::sendSignal(ProcessIdentity process, int signal) {
    if (const auto refused = refusal(process))
        return *refused;
    return deliverSignal(process, signal);
}

QCoro::Task<SignalResult> Platform::sendSignalAsAdministrator(ProcessIdentity process, int signal) {
    if (const auto refused = refusal(process))
        co_return *refused;
    // The wait can be long, so refusal's answer may be out of date when the signal is finally
    // sent.
    const SignalResult result = co_await deliverSignalAsAdministrator(process, signal);
    co_return result;
}

QCoro::Task<SignalResult> Platform::deliverSignalAsAdministrator(ProcessIdentity, int) {
    co_return SignalResult::permissionDenied;
}

void Platform::refreshApplicationNames() {}

QList<HolderServiceAnswer> Platform::holdersSeenByService(const QStringList& paths) {
    return QList<HolderServiceAnswer>(paths.size());
}

QList<ProcessSurroundings> Platform::surroundingsOf(const QList<ProcessIdentity>& processes) {
    return QList<ProcessSurroundings>(processes.size());
}

QList<KernelHold> Platform::kernelHolds(const QString&) {
    return {};
}

QList<QList<KernelHold>> Platform::kernelHoldsOf(const QStringList& paths) {
    QList<QList<KernelHold>> holds;
    holds.reserve(paths.size());
    for (const QString& path : paths)
        holds.append(kernelHolds(path));
    return holds;
}

QStringList Platform::lostWritesOf(const QStringList& paths) {
    return QStringList(paths.size());
}

RemovalAftermath Platform::cleanUpRemovedVolume(const QString&) {
    return {};
}

QList<CacheWrite> Platform::writeOutCaches(const QStringList& paths, std::chrono::milliseconds) {
    // Unchecked claims neither success nor loss, since nothing was flushed.
    return QList<CacheWrite>(paths.size(), CacheWrite::unchecked);
}

bool Platform::holderServiceAnswers() {
    return false;
}

bool Platform::isProcessRunning(ProcessIdentity process) {
    if (process.pid <= 0)
        return false;
    const auto info = processInfo(process.pid);
    if (!info || info->ended)
        return false;
    // A start time of 0 accepts whatever live process has the pid, whereas refusal answers failed
    // for it.
    return process.startTime == 0 || info->startTime == process.startTime;
}

// With own pid 500, parent 400 and then pid 1, whose parent is 0, the result is {400, 1}.
QSet<pid_t> Platform::ownAncestors() {
    QSet<pid_t> ancestors;
    auto info = processInfo(ownPid());
    for (int depth = 0; info && info->parent > 0 && depth < kMaxDepth; ++depth) {
        const pid_t parent = info->parent;
        if (ancestors.contains(parent))
            break;
        ancestors.insert(parent);
        info = processInfo(parent);
    }
    return ancestors;
}

} // namespace tovrin
