/*
 * Connects the volume monitor to the real system and gathers, for a set of paths, the holders,
 * kernel holds, lost writes and backup status. There are two routes: a look per path through the
 * detector, or one pass over the processes for all paths on a thread of its own. Either way
 * reports stay in the order of the paths, since callers match them by index. live() stores
 * references to the services in the lambdas it builds.
 */
#include "volumes/VolumeMonitorDependencies.h"

#include "backup/BackupService.h"
#include "platform/FileSystems.h"
#include "platform/Processes.h"
#include "processes/ProcessDetector.h"
#include "support/Worker.h"
#include "volumes/VolumeScan.h"

#include <tuple>

namespace tovrin {

namespace {

// One volume's holders through lsof, and what the kernel keeps open on it: the list shows both; an
// eject asks only for the processes.
QCoro::Task<HolderReport> detectWithKernelHolds(FileSystems* fileSystems, const ProcessDetector* detector,
                                                QString path) {
    // The kernel holds are filled in after the detector's report arrives, on a worker because the
    // query blocks.
    HolderReport report = co_await detector->detectHolders(path);
    auto kernel = [fileSystems, path] { return fileSystems->kernelHolds(path); };
    report.kernelHolds = co_await runOnWorker(std::move(kernel));
    co_return report;
}

QCoro::Task<HolderSurvey> surveyHolders(FileSystems* fileSystems, Processes* processes,
                                        const ProcessDetector* detector, const BackupService* backup,
                                        QStringList paths) {
    auto backups = [backup] { return backup->backupState(); };
    // Without /proc each path gets its own look; the lost writes are then read for all paths in
    // one further call.
    if (!detector->looksThroughProc()) {
        auto detect = [fileSystems, detector](QString path) {
            return detectWithKernelHolds(fileSystems, detector, std::move(path));
        };
        HolderSurvey each =
            co_await VolumeMonitorDependencies::surveyEach(std::move(detect), std::move(backups), paths);
        auto lost = [fileSystems, paths] { return fileSystems->lostWritesOf(paths); };
        each.lostWrites = co_await runOnWorker(std::move(lost));
        co_return each;
    }
    // Through /proc, the backups come from the same pass as the holders: no tool is started.
    const bool together = backup->readsBackupsItself();
    auto look = [fileSystems, processes, paths, together] {
        // Names are refreshed before the survey so that it works with current ones. The braces of
        // the tuple evaluate its parts from left to right.
        processes->refreshApplicationNames();
        return std::tuple{processes->surveyProcesses(paths, together), fileSystems->kernelHoldsOf(paths),
                          fileSystems->lostWritesOf(paths)};
    };
    const auto [found, kernelHolds, lostWrites] = co_await runOnOwnThread(std::move(look));
    HolderSurvey result;
    result.lostWrites = lostWrites;
    for (qsizetype i = 0; i < found.holders.size(); ++i) {
        result.reports.append(detector->reportOf(found.holders[i]));
        // value(i) gives an empty list when there is no entry for the path, so a shorter result
        // does not break the loop.
        result.reports.last().kernelHolds = kernelHolds.value(i);
    }
    // The pass over the processes already read the backups, so the service is not asked again and
    // `running` stays empty.
    if (together) {
        result.backupStatus = BackupStatus{found.backupsRead, found.backups};
        co_return result;
    }
    const BackupState state = co_await backups();
    result.backupStatus = state.status;
    result.running = state.running;
    co_return result;
}

} // namespace

QCoro::Task<HolderSurvey>
VolumeMonitorDependencies::surveyEach(std::function<QCoro::Task<HolderReport>(QString)> detect,
                                      std::function<QCoro::Task<BackupState>()> backups, QStringList paths) {
    // A QCoro task starts when it is created, so filling this vector sets all the looks going
    // before the first is awaited.
    std::vector<QCoro::Task<HolderReport>> looks; // each already running
    for (const QString& path : std::as_const(paths))
        looks.push_back(detect(path));
    HolderSurvey result;
    // Awaited in the order of the paths, whichever look ends first; that keeps report i with path
    // i.
    for (auto& look : looks)
        result.reports.append(co_await std::move(look));
    const BackupState state = co_await backups();
    result.backupStatus = state.status;
    result.running = state.running;
    co_return result;
}

// The four services are captured by reference and must outlive the returned object and every copy
// of its functions.
VolumeMonitorDependencies VolumeMonitorDependencies::live(FileSystems& fileSystems, Processes& processes,
                                                          const ProcessDetector& detector,
                                                          const BackupService& backups) {
    VolumeMonitorDependencies deps;
    deps.scanMountedVolumes = [&fileSystems] { return tovrin::scanMountedVolumes(fileSystems); };
    deps.makeVolume = [&fileSystems](const QString& path) { return tovrin::makeVolume(fileSystems, path); };
    deps.survey = [&fileSystems, &processes, &detector, &backups](QStringList paths) {
        // The coroutine takes pointers, copied into its frame, and owns the list of paths; nothing
        // in it refers to this lambda's arguments after a wait.
        return surveyHolders(&fileSystems, &processes, &detector, &backups, std::move(paths));
    };
    deps.backupHolders = [&detector](const QString& path, const BackupStatus& status,
                                     const RunningProcessMap& running) {
        return BackupService::identifiedBackupHolders(detector, path, status, running);
    };
    deps.cleanUpRemovedVolume = [&fileSystems](const QString& path) {
        return fileSystems.cleanUpRemovedVolume(path);
    };
    return deps;
}

} // namespace tovrin
