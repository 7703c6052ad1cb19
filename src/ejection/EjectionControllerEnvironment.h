#pragma once

#include "backup/BackupStatus.h"
#include "ejection/EjectionResult.h"
#include "platform/CacheProgress.h"
#include "platform/KernelHoldRelease.h"
#include "processes/PrivilegedServiceQuitter.h"
#include "prompts/EjectionPromptPresenting.h"
#include "support/CancellationToken.h"
#include "volumes/Volume.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace tovrin {

class EjectionService;
class NotificationManager;
class ProcessDetector;
class BackupService;
class VolumeMonitor;

// Everything the per-volume eject flow does to the world, so that it runs against substitutes.
struct EjectionControllerEnvironment {
    std::function<QCoro::Task<EjectionResult>(Volume)> eject;
    // The flag asks for force-quitting holders that do not quit.
    std::function<QCoro::Task<EjectionResult>(Volume, bool forceQuit)> quickEject;
    // Ends exactly the holders the user was shown, then ejects.
    std::function<QCoro::Task<EjectionResult>(Volume, QList<BlockingProcess> shown)> forceQuitAndEject;
    std::function<QCoro::Task<EjectionResult>(Volume)> forceEject;
    std::function<QCoro::Task<EjectionResult>(Volume)> stopBackupAndEject;
    // Ends early, with a result that is then dropped, once the token is cancelled.
    std::function<QCoro::Task<EjectionResult>(Volume, CancellationToken)> waitForBackupAndEject;
    std::function<QCoro::Task<BackupActivity>(Volume)> resolveBackupActivity;
    // The holder of the volume that a refusal named, when it is the backup system or a service;
    // absent for an ordinary program or one no longer found.
    std::function<QCoro::Task<std::optional<BlockingProcess>>(Volume, QString holderName)> findService;
    std::function<QCoro::Task<PrivilegedQuitOutcome>(BlockingProcess service)> quitBlockingService;
    // Each takes the place of the volume's write-out notice, when one is up.
    std::function<void(Volume)> notifyEjectionSuccess;
    std::function<void(Volume, QString reason)> notifyEjectionFailure;
    // While an eject writes the volume's cached data out: how far it has got.
    std::function<void(Volume, CacheProgress)> notifyWritingCachedData;
    // That write-out is over, with no notice of the eject to follow.
    std::function<void(Volume)> writingCachedDataEnded;
    std::function<void(QString volumeName, QStringList processNames)> notifySystemProcessBlocking;
    std::function<void(QString volumeName, QString backupProgram)> notifyBackupWaitStarted;
    std::function<QCoro::Task<>(Volume)> refresh;
    // The volumes listed now: which of them a refusal's hold names, to eject first.
    std::function<QList<Volume>()> volumes;
    // Ejects another volume through its own flow (which says why, when it cannot); true once it is
    // off. Without it, no volume is ejected first.
    std::function<QCoro::Task<bool>(Volume)> ejectFirst;
    // Lets go of a loop device or swap file of the volume, checking first that it is the hold
    // shown. Without it, only the advice is given.
    std::function<QCoro::Task<KernelHoldRelease::Outcome>(Volume, KernelHold)> releaseHold;
    std::shared_ptr<EjectionPromptPresenting> presenter;

    // The notify… operations, through `notifications` (which must outlive every flow).
    void notifyThrough(NotificationManager& notifications);

    // Wired to the program's services (which must outlive every flow), asking the user through
    // `presenter`; all but `ejectFirst`, which goes through the registry of flows.
    static EjectionControllerEnvironment live(EjectionService& engine, NotificationManager& notifications,
                                              VolumeMonitor& monitor, const BackupService& backup,
                                              const ProcessDetector& detector,
                                              const PrivilegedServiceQuitter& quitter,
                                              KernelHoldRelease& holdRelease,
                                              std::shared_ptr<EjectionPromptPresenting> presenter);
};

} // namespace tovrin
