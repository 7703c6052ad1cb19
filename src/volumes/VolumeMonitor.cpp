/*
 * Keeps the list of mounted volumes current by turning mount, unmount and device-removal signals
 * into coroutines that push blocking work to other threads and write back on resuming. Each mount
 * is read from a queue, appended, then surveyed for holders; refreshes go through the same survey.
 * Two guards follow every wait: a QPointer tells whether the monitor still exists, and a per-path
 * generation tells whether the path was unmounted or relisted meanwhile. List changes go through
 * setVolumes, which also keeps the busy flag in step.
 */
#include "volumes/VolumeMonitor.h"

#include "platform/FileSystems.h"
#include "processes/ProcessDetector.h"
#include "support/Worker.h"

#include <QCoroSignal>
#include <QPointer>

#include <vector>

namespace tovrin {

VolumeMonitor::VolumeMonitor(FileSystems& fileSystems, VolumeMonitorDependencies dependencies,
                             QObject* parent)
    : QObject(parent), m_deps(std::make_shared<const VolumeMonitorDependencies>(std::move(dependencies))) {
    connect(&fileSystems, &FileSystems::volumeMounted, this, &VolumeMonitor::onMounted);
    connect(&fileSystems, &FileSystems::volumeUnmounted, this, &VolumeMonitor::onUnmounted);
    connect(&fileSystems, &FileSystems::volumeDeviceRemoved, this, &VolumeMonitor::onDeviceRemoved);
    // Started after the signals are connected, so mounts that come during the scan are heard; it
    // runs here only up to its first wait.
    initialLoad();
}

VolumeMonitor::~VolumeMonitor() {
    m_lifetime.cancel();
    for (const auto& token : std::as_const(m_pendingMountTasks))
        token.cancel();
}

QList<BlockingProcess> VolumeMonitor::merge(const QList<BlockingProcess>& detected,
                                            const QList<BlockingProcess>& backup) {
    return mergedByPid(detected, backup);
}

void VolumeMonitor::setVolumes(QList<Volume> volumes) {
    m_volumes = std::move(volumes);
    emit volumesChanged();
    const bool busy = std::any_of(m_volumes.cbegin(), m_volumes.cend(),
                                  [](const Volume& v) { return !v.blockingProcesses.isEmpty(); });
    // hasBusyChanged follows volumesChanged and is sent only when the flag flips, so its listeners
    // can already read the new list.
    if (busy != m_hasBusy) {
        m_hasBusy = busy;
        emit hasBusyChanged(busy);
    }
}

// Stores one survey result in the listed volume with that path. A path no longer listed changes
// nothing, though volumesChanged is still emitted. Kernel holds come from the detection alone; the
// process list joins detection and backups, with the detected entry winning for a shared pid.
void VolumeMonitor::writeBack(const QString& path, const std::optional<QString>& uuid,
                              const HolderReport& detected, const BackupHolders& backup,
                              const QString& lostWrites) {
    QList<Volume> updated = m_volumes;
    for (auto& volume : updated) {
        if (volume.path != path)
            continue;
        // Another disk now mounted at the same path keeps what was found for it.
        if (uuid && volume.volumeUuid && *uuid != *volume.volumeUuid)
            continue;
        volume.blockingProcesses = merge(detected.processes, backup.processes);
        volume.unseenBackupProgram = backup.unseenProgram;
        volume.holdersChecked = true;
        volume.holdersComplete = detected.complete;
        volume.holdersNote = detected.note;
        volume.omittedHolders = detected.omitted;
        volume.kernelHolds = detected.kernelHolds;
        volume.lostWrites = lostWrites;
    }
    setVolumes(std::move(updated));
}

QCoro::Task<> VolumeMonitor::initialLoad() {
    QPointer<VolumeMonitor> self(this);
    const CancellationToken lifetime = m_lifetime;
    // The worker's lambda holds its own reference to the dependencies, so they stay alive even if
    // the monitor is destroyed during the scan.
    Dependencies deps = m_deps;
    auto scan = [deps] { return deps->scanMountedVolumes(); };
    QList<Volume> scanned = co_await runOnOwnThread(std::move(scan));
    if (!self || lifetime.isCancelled())
        co_return;
    setVolumes(std::move(scanned));
    // The scanned list is published before its holders are known; loaded() waits for this first
    // refresh.
    co_await refresh();
    if (!self || lifetime.isCancelled())
        co_return;
    m_loaded = true;
    emit loaded();
}

QCoro::Task<> VolumeMonitor::waitUntilLoaded() {
    // The flag is tested first because loaded() is emitted once: waiting for it afterwards would
    // not end.
    if (!m_loaded)
        co_await qCoro(this, &VolumeMonitor::loaded);
}

void VolumeMonitor::onMounted(const QString& path) {
    // Reading the new volume touches the disk, so it happens on a worker; mounts are handled one
    // at a time, in the order they came.
    m_mountQueue.enqueue({path, generation(path)});
    // One processMounts at a time drains the queue; a mount that arrives while it waits is picked
    // up by its loop.
    if (!m_processingMounts)
        processMounts();
}

QCoro::Task<> VolumeMonitor::processMounts() {
    QPointer<VolumeMonitor> self(this);
    m_processingMounts = true;
    while (!m_mountQueue.isEmpty()) {
        const QueuedMount mount = m_mountQueue.dequeue();
        Dependencies deps = m_deps;
        const QString path = mount.path;
        // Named first: g++ 12 mishandles a capturing lambda written inside a co_await in a loop.
        auto read = [deps, path] { return deps->makeVolume(path); };
        std::optional<Volume> volume = co_await runOnOwnThread(std::move(read));
        if (!self)
            co_return;
        // Unmounted while it was being read: it is gone again.
        if (!volume || generation(path) != mount.generation)
            continue;
        const QString volumePath = volume->path;
        // Listing starts a new generation. If the same path was queued twice at generation 0, the
        // first entry raises it to 1 and the second, still carrying 0, is skipped after its read.
        m_generations[volumePath] = generation(volumePath) + 1;
        const bool listed = std::any_of(m_volumes.cbegin(), m_volumes.cend(),
                                        [&](const Volume& v) { return v.path == volumePath; });
        if (listed)
            continue;
        QList<Volume> updated = m_volumes;
        updated.append(std::move(*volume));
        setVolumes(std::move(updated));
        const CancellationToken token;
        m_pendingMountTasks.insert(volumePath, token);
        // Not awaited: the survey runs on by itself while the queue moves to the next mount.
        detectAfterMount(volumePath, token);
    }
    m_processingMounts = false;
}

QCoro::Task<> VolumeMonitor::detectAfterMount(QString path, CancellationToken token) {
    if (token.isCancelled())
        co_return;
    co_await refreshVolume(path);
}

void VolumeMonitor::onUnmounted(const QString& path) {
    // Raised even when the path is not listed, so a read or survey already under way for it is
    // discarded when it ends.
    m_generations[path] = generation(path) + 1;
    if (const auto it = m_pendingMountTasks.find(path); it != m_pendingMountTasks.end()) {
        it->cancel();
        m_pendingMountTasks.erase(it);
    }
    QList<Volume> remaining = m_volumes;
    remaining.removeIf([&](const Volume& v) { return v.path == path; });
    setVolumes(std::move(remaining));
}

QCoro::Task<> VolumeMonitor::onDeviceRemoved(QString path) {
    const auto listed = std::find_if(m_volumes.cbegin(), m_volumes.cend(),
                                     [&path](const Volume& v) { return v.path == path; });
    // A second removal signal for a path whose clean-up is running is ignored, so the removal is
    // announced once.
    if (listed == m_volumes.cend() || m_removing.contains(path))
        co_return;
    // A copy: the list changes while the aftermath is looked at.
    const Volume volume = *listed; // NOLINT(performance-unnecessary-copy-initialization)
    m_removing.insert(path);
    QPointer<VolumeMonitor> self(this);
    Dependencies deps = m_deps;
    auto cleanUp = [deps, path] {
        return deps->cleanUpRemovedVolume ? deps->cleanUpRemovedVolume(path) : RemovalAftermath{};
    };
    const RemovalAftermath aftermath = co_await runOnOwnThread(std::move(cleanUp));
    if (!self)
        co_return;
    m_removing.remove(path);
    // The volume leaves the list before the signal goes out, so listeners already see the list
    // without it.
    onUnmounted(path);
    emit removedWithoutEject(volume, aftermath);
}

// The path is taken by value because a reference could dangle once the coroutine suspends.
QCoro::Task<> VolumeMonitor::refreshVolume(QString path) {
    std::optional<QString> uuid;
    for (const auto& volume : std::as_const(m_volumes)) {
        if (volume.path == path) {
            uuid = volume.volumeUuid;
            break;
        }
    }
    QList<QPair<QString, std::optional<QString>>> volumes{{path, uuid}};
    co_await survey(std::move(volumes));
}

QCoro::Task<> VolumeMonitor::refresh() {
    QList<QPair<QString, std::optional<QString>>> volumes;
    for (const auto& volume : std::as_const(m_volumes)) {
        const bool seen = std::any_of(volumes.cbegin(), volumes.cend(),
                                      [&](const auto& listed) { return listed.first == volume.path; });
        if (!seen)
            volumes.append({volume.path, volume.volumeUuid});
    }
    QPointer<VolumeMonitor> self(this);
    // A counter, not a flag, because refreshes may overlap: the look counts as under way until the
    // last of them ends.
    ++m_fullLooks;
    co_await survey(std::move(volumes));
    if (!self)
        co_return;
    --m_fullLooks;
    m_lastFullLook.start();
}

QCoro::Task<> VolumeMonitor::refreshUnlessFresh(std::chrono::milliseconds maxAge) {
    // While a look is under way this returns at once, without waiting for that look to end.
    if (m_fullLooks > 0 || (m_lastFullLook.isValid() && m_lastFullLook.elapsed() < maxAge.count()))
        co_return;
    co_await refresh();
}

QCoro::Task<> VolumeMonitor::survey(QList<QPair<QString, std::optional<QString>>> volumes) {
    // The backups matter only for the volumes they hold.
    if (volumes.isEmpty())
        co_return;
    QPointer<VolumeMonitor> self(this);
    QStringList paths;
    QList<int> startGenerations;
    for (const auto& volume : std::as_const(volumes)) {
        paths.append(volume.first);
        // Taken before the wait; a different number afterwards means the result describes an
        // earlier mount of the path.
        startGenerations.append(generation(volume.first));
    }
    Dependencies deps = m_deps;
    // Every volume in one look through the processes, with the backups.
    const HolderSurvey found = co_await deps->survey(paths);
    if (!self)
        co_return;
    // Bounded by both lists, so a survey that returned fewer reports leaves the remaining volumes
    // as they were.
    for (qsizetype i = 0; i < volumes.size() && i < found.reports.size(); ++i) {
        const QString& path = volumes[i].first;
        if (generation(path) != startGenerations[i])
            continue;
        writeBack(path, volumes[i].second, found.reports[i],
                  deps->backupHolders(path, found.backupStatus, found.running), found.lostWrites.value(i));
    }
}

} // namespace tovrin
