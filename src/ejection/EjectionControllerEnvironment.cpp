/*
 * Binds the steps of a per-volume eject flow to the services that carry them out. Ejects go to the
 * engine and differ mainly in the flags and limits fixed here, while two small coroutines answer
 * the questions about backups and services. Notices are bound separately by notifyThrough(). The
 * lambdas hold raw pointers and own none of the services; only the presenter is shared.
 */
#include "ejection/EjectionControllerEnvironment.h"

#include "backup/BackupService.h"
#include "ejection/EjectionService.h"
#include "processes/ProcessDetector.h"
#include "system/NotificationManager.h"
#include "volumes/VolumeMonitor.h"

namespace tovrin {

namespace {

// The volume is taken by value because the coroutine still needs its path after the await, when
// the caller's object may be gone.
QCoro::Task<BackupActivity> resolveActivity(const BackupService& backup, Volume volume) {
    const BackupStatus status = co_await backup.status();
    co_return BackupService::backupActivityAt(status, volume.path);
}

QCoro::Task<std::optional<BlockingProcess>> serviceNamed(const ProcessDetector& detector, Volume volume,
                                                         QString name) {
    const QList<BlockingProcess> holders = co_await detector.findBlockingProcesses(volume.path);
    for (const auto& holder : holders) {
        // An ordinary program is passed over even when its name matches, so the caller is never
        // offered a service quit for it. The first matching service wins.
        const bool service = isBackupSystemRole(holder.role) || holder.role == ProcessRole::serviceUnit;
        // Either form of the name will do: a holder with name "x" and display name "X Service" is
        // found by both.
        if (service && (holder.name == name || holder.displayName() == name))
            co_return holder;
    }
    co_return std::nullopt;
}

} // namespace

EjectionControllerEnvironment EjectionControllerEnvironment::live(
    EjectionService& engineRef, NotificationManager& notificationsRef, VolumeMonitor& monitorRef,
    const BackupService& backupRef, const ProcessDetector& detectorRef,
    const PrivilegedServiceQuitter& quitterRef, KernelHoldRelease& holdReleaseRef,
    std::shared_ptr<EjectionPromptPresenting> presenter) {
    // The lambdas copy these pointers, so they refer to the services themselves and to nothing in
    // this function's frame, which is gone when they run.
    EjectionService* engine = &engineRef;
    NotificationManager* notifications = &notificationsRef;
    VolumeMonitor* monitor = &monitorRef;
    const BackupService* backup = &backupRef;
    const PrivilegedServiceQuitter* quitter = &quitterRef;
    const ProcessDetector* detector = &detectorRef;
    KernelHoldRelease* holdRelease = &holdReleaseRef;

    EjectionControllerEnvironment env;
    // The flags are quitBlockingApps and forceQuit. With both false the engine quits nothing and
    // reports the holders instead.
    env.eject = [engine](Volume v) { return engine->eject(std::move(v), false, false); };
    env.quickEject = [engine](Volume v, bool forceQuit) {
        return engine->eject(std::move(v), true, forceQuit);
    };
    env.forceQuitAndEject = [engine](Volume v, QList<BlockingProcess> shown) {
        return engine->forceQuitAndEject(std::move(v), std::move(shown));
    };
    env.forceEject = [engine](Volume v) { return engine->forceEject(std::move(v)); };
    // Here false means that holders left once the backup has let go are asked to quit but not
    // ended by force.
    env.stopBackupAndEject = [engine](Volume v) {
        return engine->stopBackupAndEject(std::move(v), false, EjectionService::stopBackupTimeout);
    };
    // The token ends only the wait: once the volume is released, the engine's eject no longer
    // looks at it.
    env.waitForBackupAndEject = [engine](Volume v, CancellationToken token) {
        return engine->waitForBackupAndEject(std::move(v), EjectionService::waitForBackupTimeout,
                                             std::move(token));
    };
    env.resolveBackupActivity = [backup](Volume v) { return resolveActivity(*backup, std::move(v)); };
    env.findService = [detector](Volume v, QString name) {
        return serviceNamed(*detector, std::move(v), std::move(name));
    };
    env.quitBlockingService = [quitter](BlockingProcess service) {
        return quitter->quit(std::move(service));
    };
    env.notifyThrough(*notifications);
    env.refresh = [monitor](Volume v) { return monitor->refreshVolume(v.path); };
    env.volumes = [monitor] { return monitor->volumes(); };
    env.releaseHold = [holdRelease](Volume v, KernelHold hold) {
        return holdRelease->release(v.path, std::move(hold));
    };
    env.presenter = std::move(presenter);
    return env;
}

// Sets the notice operations alone and leaves the other members as they are, so it also works on
// an environment filled in elsewhere.
void EjectionControllerEnvironment::notifyThrough(NotificationManager& notificationsRef) {
    NotificationManager* notifications = &notificationsRef;
    notifyEjectionSuccess = [notifications](Volume v) {
        notifications->notifyEjectionSuccess(v.name, v.path);
    };
    notifyEjectionFailure = [notifications](Volume v, QString reason) {
        // The order is name, reason, path. All are strings, so a swap would still compile.
        notifications->notifyEjectionFailure(v.name, reason, v.path);
    };
    notifyWritingCachedData = [notifications](Volume v, CacheProgress progress) {
        notifications->notifyWritingCachedData(v.name, v.path, progress);
    };
    writingCachedDataEnded = [notifications](Volume v) { notifications->writingCachedDataEnded(v.path); };
    notifySystemProcessBlocking = [notifications](QString name, QStringList processes) {
        notifications->notifySystemProcessBlocking(name, processes);
    };
    notifyBackupWaitStarted = [notifications](QString name, QString program) {
        notifications->notifyBackupWaitStarted(name, program);
    };
}

} // namespace tovrin
