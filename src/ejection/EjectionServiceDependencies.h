#pragma once

#include "backup/BackupService.h"
#include "backup/BackupStatus.h"
#include "ejection/EjectionResult.h"
#include "platform/CacheProgress.h"
#include "volumes/Volume.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace tovrin {

class CommandRunner;
class DesktopModuleLoader;
class FileSystems;
class ProcessDetector;
class ProcessTerminator;
class BackupService;
struct ToolPaths;

// Every effect the ejection engine has on the world, so that it runs against fakes as well. The
// two volume queries touch the file system and are asynchronous here: the live ones run on a worker.
struct EjectionServiceDependencies {
    std::function<QCoro::Task<QList<BlockingProcess>>(QString path)> findBlockingProcesses;
    // The backups writing to the volume: their processes, or the program of one whose processes
    // cannot be seen.
    std::function<QCoro::Task<BackupHolders>(QString path)> findBackupHolders;
    std::function<QCoro::Task<QList<BlockingProcess>>(QList<BlockingProcess> processes, bool force)>
        terminateBlockingProcesses;
    // Ends exactly these processes (each still the one seen) at once, without asking first; returns
    // those still there.
    std::function<QCoro::Task<QList<BlockingProcess>>(QList<BlockingProcess> processes)>
        forceQuitBlockingProcesses;
    // Empty on success.
    // Asks the backups writing to or holding the volume at the path to stop.
    std::function<QCoro::Task<std::optional<BackupStopError>>(QString volumePath)> stopBackup;
    std::function<QCoro::Task<BackupStatus>()> backupStatus;
    // `writingCache` is told how far the tool has got while it waits for cached data to reach the
    // drive. `deviceReads`, when valid, ends once this program's reads of the volume's device have:
    // the tool lets the device go only after that.
    std::function<QCoro::Task<EjectionResult>(QString path, bool force,
                                              std::function<void(const CacheProgress&)> writingCache,
                                              std::shared_future<void> deviceReads)>
        diskutilEject;
    // The volume's file system is still there (at its path, elsewhere, or detached but alive).
    std::function<QCoro::Task<bool>(Volume volume)> volumeExists;
    std::function<QCoro::Task<std::optional<QString>>(QString path)> currentVolumeUuid;

    // Wired to the program's services, which must outlive the engine.
    // `desktop` reaches udisks2 when the disk tool's work is done in this process.
    static EjectionServiceDependencies live(FileSystems& fileSystems, const CommandRunner& runner,
                                            const ProcessDetector& detector,
                                            const ProcessTerminator& terminator, const BackupService& backup,
                                            const ToolPaths& tools,
                                            std::shared_ptr<DesktopModuleLoader> desktop);
};

} // namespace tovrin
