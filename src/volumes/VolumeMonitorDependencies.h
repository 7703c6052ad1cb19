#pragma once

#include "backup/TimeMachineStatus.h"
#include "processes/HolderReport.h"
#include "volumes/Volume.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <optional>

namespace tovrin {

class Platform;
class ProcessDetector;
class TimeMachineService;

// What the volume monitor asks of the rest of the system. The scan and the single-volume read
// block on the file system; the monitor runs them on a worker.
struct VolumeMonitorDependencies {
    std::function<QList<Volume>()> scanMountedVolumes;
    std::function<std::optional<Volume>(const QString& path)> makeVolume;
    std::function<QCoro::Task<HolderReport>(QString path)> detectHolders;
    std::function<QCoro::Task<QString>()> statusOutput;
    std::function<QCoro::Task<RunningProcessMap>()> runningSystemProcesses;
    std::function<QList<BlockingProcess>(const QString& path, const QString& status,
                                         const RunningProcessMap& running)>
        timeMachineBlockingProcesses;

    static VolumeMonitorDependencies live(Platform& platform, const ProcessDetector& detector,
                                          const TimeMachineService& timeMachine);
};

} // namespace tovrin
