#include "volumes/VolumeMonitorDependencies.h"

#include "backup/TimeMachineService.h"
#include "processes/ProcessDetector.h"
#include "volumes/VolumeScan.h"

namespace tovrin {

VolumeMonitorDependencies VolumeMonitorDependencies::live(Platform& platform, const ProcessDetector& detector,
                                                          const TimeMachineService& timeMachine) {
    VolumeMonitorDependencies deps;
    deps.scanMountedVolumes = [&platform] { return tovrin::scanMountedVolumes(platform); };
    deps.makeVolume = [&platform](const QString& path) { return tovrin::makeVolume(platform, path); };
    deps.detectHolders = [&detector](QString path) { return detector.detectHolders(std::move(path)); };
    deps.statusOutput = [&timeMachine] { return timeMachine.statusOutput(); };
    deps.runningSystemProcesses = [&timeMachine] { return timeMachine.runningSystemProcesses(); };
    deps.timeMachineBlockingProcesses = [&detector](const QString& path, const QString& status,
                                                    const RunningProcessMap& running) {
        return detector.identify(TimeMachineService::timeMachineBlockingProcesses(path, status, running),
                                 HolderReport::maxListed);
    };
    return deps;
}

} // namespace tovrin
