/*
 * Builds the production set of effects that the ejection engine calls, each one a lambda that
 * forwards to a service of the program. The disk tool has two forms, chosen once when the set is
 * built: its work is done inside this process, or a separate program is run. Either way the caller
 * gets an EjectionResult. The two volume queries run on a thread of their own, so a slow file
 * system does not hold up the caller's thread.
 */
#include "ejection/EjectionServiceDependencies.h"

#include "backup/BackupService.h"
#include "diskutil/EjectCommand.h"
#include "diskutil/InProcessEject.h"
#include "ejection/EjectionService.h"
#include "platform/FileSystems.h"
#include "processes/ProcessDetector.h"
#include "processes/ProcessTerminator.h"
#include "processes/ToolPaths.h"
#include "support/Worker.h"

#include <unistd.h>

namespace tovrin {

namespace {

// A coroutine's reference parameters are not kept alive by it, so both services must outlast the
// task; the path is taken by value for that reason. Status and running backups come from one
// state, so the holders are judged against a single moment.
QCoro::Task<BackupHolders> backupHolders(const BackupService& backup, const ProcessDetector& detector,
                                         QString path) {
    const BackupState state = co_await backup.backupState();
    co_return BackupService::identifiedBackupHolders(detector, path, state.status, state.running);
}

} // namespace

// The services are captured by reference, but the tool path is copied out of `tools`, which may go
// once this returns. `desktop` is kept only by the in-process form.
EjectionServiceDependencies
EjectionServiceDependencies::live(FileSystems& fileSystems, const CommandRunner& runner,
                                  const ProcessDetector& detector, const ProcessTerminator& terminator,
                                  const BackupService& backup, const ToolPaths& tools,
                                  std::shared_ptr<DesktopModuleLoader> desktop) {
    EjectionServiceDependencies deps;
    deps.findBlockingProcesses = [&detector](QString path) {
        return detector.findBlockingProcesses(std::move(path));
    };
    deps.findBackupHolders = [&backup, &detector](QString path) {
        return backupHolders(backup, detector, std::move(path));
    };
    deps.terminateBlockingProcesses = [&terminator](QList<BlockingProcess> processes, bool force) {
        return terminator.terminate(std::move(processes), force);
    };
    deps.forceQuitBlockingProcesses = [&terminator](QList<BlockingProcess> processes) {
        return terminator.forceTerminate(std::move(processes));
    };
    deps.stopBackup = [&backup](QString path) { return backup.stopBackup(std::move(path)); };
    deps.backupStatus = [&backup] { return backup.status(); };
    if (tools.builtInDiskTool && ::geteuid() == 0) {
        // With the rights already here, the tool's work is done in this process: no start-up.
        deps.diskutilEject = [desktop = std::move(desktop)](
                                 QString path, bool force,
                                 std::function<void(const CacheProgress&)> writingCache,
                                 std::shared_future<void> deviceReads) -> QCoro::Task<EjectionResult> {
            // No limit is passed on, so exit code 0 alone makes this a success.
            const diskutil::InProcessEjectResult run = co_await diskutil::ejectInProcess(
                std::move(path), force, desktop, std::move(writingCache), std::move(deviceReads));
            co_return EjectionService::diskToolOutcome(run.exitCode, run.errors, {}, run.refusal, run.ended);
        };
    } else {
        deps.diskutilEject = [&runner, diskutil = tools.diskutil](
                                 QString path, bool force,
                                 std::function<void(const CacheProgress&)> writingCache,
                                 std::shared_future<void> deviceReads) -> QCoro::Task<EjectionResult> {
            // The tool is a program of its own, which cannot wait for them itself.
            if (deviceReads.valid()) {
                // An invalid future must not be waited on, hence the check before this. The wait
                // blocks, so it runs on its own thread, and its result is dropped: once the limit
                // has passed the tool is started even if reads are still running.
                auto wait = [deviceReads] {
                    return deviceReads.wait_for(diskutil::EjectCommand::deviceReadsLimit) ==
                           std::future_status::ready;
                };
                co_await runOnOwnThread(std::move(wait));
            }
            co_return co_await EjectionService::runDiskutilEject(runner, diskutil, std::move(path), force,
                                                                 std::move(writingCache));
        };
    }
    FileSystems* system = &fileSystems;
    deps.volumeExists = [system](Volume volume) -> QCoro::Task<bool> {
        // Path and device are copied into the query, so the worker does not depend on the
        // coroutine's own volume.
        auto query = [system, path = volume.path, device = volume.device] {
            return system->isFileSystemPresent(path, device);
        };
        co_return co_await runOnOwnThread(std::move(query));
    };
    deps.currentVolumeUuid = [system](QString path) -> QCoro::Task<std::optional<QString>> {
        auto query = [system, path] { return system->volumeUuid(path); };
        co_return co_await runOnOwnThread(std::move(query));
    };
    return deps;
}

} // namespace tovrin
