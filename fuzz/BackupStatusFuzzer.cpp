// The backup tool's status text, and what is derived from it for a volume.
#include "FuzzInput.h"
#include "backup/TimeMachineService.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tovrin::TimeMachineService;
    const QString output = tovrin::fuzz::text(data, size);
    const QString volume = QStringLiteral("/media/user/Backup Disk");
    (void)TimeMachineService::parseStatus(output);
    (void)TimeMachineService::needsRunningProcesses(output);
    (void)TimeMachineService::isBackupRunning(volume, output);
    (void)TimeMachineService::backupToolName(output, volume);
    (void)TimeMachineService::timeMachineBlockingProcesses(volume, output, {});
    return 0;
}
