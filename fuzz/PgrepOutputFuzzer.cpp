// pgrep's list of process ids.
#include "FuzzInput.h"
#include "backup/BackupService.h"
#include "processes/HolderReport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QList<std::int32_t> pids =
        tovrin::BackupService::parsePids(tovrin::fuzz::text(data, size), tovrin::HolderReport::maxExamined);
    if (pids.size() > tovrin::HolderReport::maxExamined)
        __builtin_trap(); // a flood of output stays bounded
    for (const std::int32_t pid : pids)
        if (pid <= 0)
            __builtin_trap(); // never a pid that could reach a process group or everyone
    return 0;
}
