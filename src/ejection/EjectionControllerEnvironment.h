#pragma once

#include "backup/BackupStatus.h"
#include "ejection/EjectionResult.h"
#include "platform/CacheProgress.h"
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
    std::shared_ptr<EjectionPromptPresenting> presenter;

    // The notify… operations, through `notifications` (which must outlive every flow).
    void notifyThrough(NotificationManager& notifications);

    // Wired to the program's services (which must outlive every flow), asking the user through
    // `presenter`.
    static EjectionControllerEnvironment live(EjectionService& engine, NotificationManager& notifications,
                                              VolumeMonitor& monitor, const BackupService& backup,
                                              const ProcessDetector& detector,
                                              const PrivilegedServiceQuitter& quitter,
                                              std::shared_ptr<EjectionPromptPresenting> presenter);
};

} // namespace tovrin
