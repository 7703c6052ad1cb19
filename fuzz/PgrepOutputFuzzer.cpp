// pgrep's list of process ids.
#include "FuzzInput.h"
#include "backup/BackupService.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const std::int32_t pid : tovrin::BackupService::parsePids(tovrin::fuzz::text(data, size)))
        if (pid <= 0)
            __builtin_trap(); // never a pid that could reach a process group or everyone
    return 0;
}
