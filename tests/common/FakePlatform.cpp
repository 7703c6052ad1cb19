/*
 * Plays the operating system from tables of volumes and processes that a test fills and changes
 * while the code under test runs. One mutex guards the tables, and lookups and signals may come
 * from other threads. The hooks and the mount signals run with the mutex released, so they can
 * call back into this object. A process is matched for signalling by pid and start time together,
 * which is why addProcess() and holder() both take the time from startTimeOf().
 */
#include "FakePlatform.h"

#include <QMutexLocker>

#include <algorithm>
#include <csignal>

namespace tovrin::test {

void FakePlatform::addVolume(FakeVolume volume) {
    QMutexLocker lock(&m_mutex);
    m_volumes.append(std::move(volume));
}

void FakePlatform::removeVolume(const QString& path) {
    QMutexLocker lock(&m_mutex);
    m_volumes.removeIf([&](const FakeVolume& v) { return v.path == path; });
}

void FakePlatform::mount(FakeVolume volume) {
    // Copied first, because the volume is moved away before the signal needs its path.
    const QString path = volume.path;
    addVolume(std::move(volume));
    emit volumeMounted(path);
}

void FakePlatform::unmount(const QString& path) {
    removeVolume(path);
    emit volumeUnmounted(path);
}

void FakePlatform::setEnumerationFails(bool fails) {
    QMutexLocker lock(&m_mutex);
    m_enumerationFails = fails;
}

void FakePlatform::addProcess(pid_t pid, bool permitted) {
    QMutexLocker lock(&m_mutex);
    FakeProcess process;
    process.permitted = permitted;
    process.info.startTime = startTimeOf(pid);
    m_processes.insert(pid, process);
}

// Replaces the whole info, start time included. Unless `info` carries startTimeOf(pid), a signal
// to the process made by holder(pid) answers noSuchProcess.
void FakePlatform::setProcessInfo(pid_t pid, ProcessInfo info) {
    QMutexLocker lock(&m_mutex);
    m_processes[pid].info = std::move(info);
}

BlockingProcess FakePlatform::holder(pid_t pid, const QString& name, const QString& filePath) {
    BlockingProcess process{pid, name.section(QLatin1Char('@'), 0, 0), filePath};
    process.startTime = startTimeOf(pid);
    process.unit = name.section(QLatin1Char('@'), 1);
    process.role = roleOf(ProcessFacts{process.name, process.unit, {}});
    return process;
}

std::optional<ProcessInfo> FakePlatform::processInfo(pid_t pid) {
    // Runs before the table is read, so a hook that removes the process makes this same lookup
    // find nothing.
    if (onLookup)
        onLookup(pid);
    QMutexLocker lock(&m_mutex);
    const auto it = m_processes.constFind(pid);
    if (it == m_processes.constEnd())
        return std::nullopt;
    return it->info;
}

ProcessFacts FakePlatform::processFacts(pid_t pid) {
    QMutexLocker lock(&m_mutex);
    return facts.value(pid);
}

// Gives one entry per process in the order asked, a default one for an unlisted pid, so callers
// can pair the lists by index.
QList<ProcessSurroundings> FakePlatform::surroundingsOf(const QList<ProcessIdentity>& processes) {
    QMutexLocker lock(&m_mutex);
    QList<ProcessSurroundings> around;
    for (const ProcessIdentity& process : processes)
        around.append(surroundings.value(process.pid));
    return around;
}

void FakePlatform::removeProcess(pid_t pid) {
    QMutexLocker lock(&m_mutex);
    m_processes.remove(pid);
}

void FakePlatform::setApplication(pid_t pid, std::shared_ptr<RunningApplication> app) {
    QMutexLocker lock(&m_mutex);
    m_applications.insert(pid, std::move(app));
}

QList<QPair<pid_t, int>> FakePlatform::sentSignals() const {
    QMutexLocker lock(&m_mutex);
    return m_signals;
}

QStringList FakePlatform::mountedVolumePaths() {
    QMutexLocker lock(&m_mutex);
    QStringList paths;
    // A failed enumeration looks the same as a system with no volumes: an empty list.
    if (m_enumerationFails)
        return paths;
    for (const auto& v : std::as_const(m_volumes))
        paths.append(v.path);
    return paths;
}

VolumePropertiesResult FakePlatform::volumeProperties(const QString& path) {
    QMutexLocker lock(&m_mutex);
    for (const auto& v : std::as_const(m_volumes)) {
        if (v.path != path)
            continue;
        if (!v.readError.isEmpty())
            return VolumePropertiesResult::failure(v.readError);
        return VolumePropertiesResult::success(v.properties);
    }
    return VolumePropertiesResult::failure(QStringLiteral("The file doesn't exist."));
}

std::optional<bool> FakePlatform::isSnapshotMount(const QString& path) {
    QMutexLocker lock(&m_mutex);
    for (const auto& v : std::as_const(m_volumes)) {
        if (v.path == path)
            return v.snapshot;
    }
    return std::nullopt;
}

std::optional<QString> FakePlatform::volumeUuid(const QString& path) {
    QMutexLocker lock(&m_mutex);
    for (const auto& v : std::as_const(m_volumes)) {
        if (v.path == path)
            return v.properties.uuid;
    }
    return std::nullopt;
}

// Outcomes line up with `paths` by index, and a path the test did not configure counts as written.
// The time limit is ignored.
QList<CacheWrite> FakePlatform::writeOutCaches(const QStringList& paths, std::chrono::milliseconds) {
    QMutexLocker lock(&m_mutex);
    m_writeOuts.append(paths);
    QList<CacheWrite> outcomes;
    for (const QString& path : paths)
        outcomes.append(cacheWrites.value(path, CacheWrite::written));
    return outcomes;
}

QList<QStringList> FakePlatform::writeOuts() const {
    QMutexLocker lock(&m_mutex);
    return m_writeOuts;
}

bool FakePlatform::fileExists(const QString& path) {
    QMutexLocker lock(&m_mutex);
    for (const auto& v : std::as_const(m_volumes)) {
        if (v.path == path)
            return true;
    }
    return false;
}

bool FakePlatform::isFileSystemPresent(const QString& path, quint64 device) {
    // fileExists() locks the mutex itself, so it has to be called before the lock below.
    if (fileExists(path))
        return true;
    QMutexLocker lock(&m_mutex);
    // Zero matches nothing, not even a volume whose properties hold device 0.
    if (device == 0)
        return false;
    if (detachedDevices.contains(device))
        return true;
    return std::any_of(m_volumes.cbegin(), m_volumes.cend(),
                       [&](const FakeVolume& v) { return v.properties.device == device; });
}

// Looks up by pid alone; the start time is not compared here.
std::shared_ptr<RunningApplication> FakePlatform::application(ProcessIdentity process) {
    const pid_t pid = process.pid;
    QMutexLocker lock(&m_mutex);
    return m_applications.value(pid);
}

SignalResult FakePlatform::deliverSignal(ProcessIdentity process, int signal) {
    return signalProcess(process, signal, false);
}

QCoro::Task<SignalResult> FakePlatform::deliverSignalAsAdministrator(ProcessIdentity process, int signal) {
    co_return signalProcess(process, signal, true);
}

QList<QPair<pid_t, int>> FakePlatform::administratorSignals() const {
    QMutexLocker lock(&m_mutex);
    return m_administratorSignals;
}

SignalResult FakePlatform::signalProcess(ProcessIdentity process, int signal, bool asAdministrator) {
    if (asAdministrator) {
        // The request is recorded even when consent is refused, but a refused one never reaches
        // `onSignal` or sentSignals().
        QMutexLocker lock(&m_mutex);
        m_administratorSignals.append({process.pid, signal});
        if (!administratorConsents)
            return SignalResult::permissionDenied;
    }
    // Called before the process is looked up, so a hook can remove it and turn the answer into
    // noSuchProcess.
    if (onSignal)
        onSignal(process.pid, signal);
    QMutexLocker lock(&m_mutex);
    m_signals.append({process.pid, signal});
    const auto it = m_processes.constFind(process.pid);
    // A different start time means the pid now belongs to another process, which must not get the
    // signal.
    if (it == m_processes.constEnd() || it->info.startTime != process.startTime)
        return SignalResult::noSuchProcess;
    if (!it->permitted && !asAdministrator)
        return SignalResult::permissionDenied;
    // Other signals, SIGTERM included, are delivered but leave the process listed; a test that
    // wants it to quit removes it, for instance from `onSignal`.
    if (signal == SIGKILL)
        m_processes.remove(process.pid);
    return SignalResult::delivered;
}

} // namespace tovrin::test
