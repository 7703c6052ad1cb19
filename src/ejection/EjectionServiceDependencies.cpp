#include "ejection/EjectionServiceDependencies.h"

#include "backup/TimeMachineService.h"
#include "ejection/EjectionService.h"
#include "platform/Platform.h"
#include "processes/ProcessDetector.h"
#include "processes/ProcessTerminator.h"
#include "processes/ToolPaths.h"
#include "support/Worker.h"

namespace tovrin {

namespace {

const TimeMachineService& timeMachine() {
    static const TimeMachineService service;
    return service;
}

QCoro::Task<QList<BlockingProcess>> timeMachineHolders(QString path) {
    const QString status = co_await timeMachine().statusOutput();
    const RunningProcessMap running = co_await timeMachine().runningSystemProcesses();
    co_return ProcessDetector::shared().identify(
        TimeMachineService::timeMachineBlockingProcesses(path, status, running), HolderReport::maxListed);
}

QCoro::Task<bool> liveVolumeExists(Volume volume) {
    Platform* platform = &Platform::live();
    auto query = [platform, path = volume.path, device = volume.device] {
        return platform->isFileSystemPresent(path, device);
    };
    co_return co_await runOnWorker(std::move(query));
}

QCoro::Task<std::optional<QString>> currentVolumeUuid(QString path) {
    Platform* platform = &Platform::live();
    auto query = [platform, path] { return platform->volumeUuid(path); };
    co_return co_await runOnWorker(std::move(query));
}

} // namespace

EjectionServiceDependencies EjectionServiceDependencies::live() {
    EjectionServiceDependencies deps;
    deps.findBlockingProcesses = [](QString path) {
        return ProcessDetector::shared().findBlockingProcesses(std::move(path));
    };
    deps.findTimeMachineBlockingProcesses = &timeMachineHolders;
    deps.terminateBlockingProcesses = [](QList<BlockingProcess> processes, bool force) {
        return ProcessTerminator::shared().terminate(std::move(processes), force);
    };
    deps.stopTimeMachineBackup = [] { return timeMachine().stopBackup(); };
    deps.timeMachineStatusOutput = [] { return timeMachine().statusOutput(); };
    deps.diskutilEject = [](QString path, bool force, std::function<void()> writingCache) {
        return EjectionService::runDiskutilEject(ToolPaths::current().diskutil, std::move(path), force,
                                                 std::move(writingCache));
    };
    deps.volumeExists = &liveVolumeExists;
    deps.currentVolumeUUID = &currentVolumeUuid;
    return deps;
}

} // namespace tovrin
