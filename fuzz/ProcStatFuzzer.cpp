// A line of /proc/<pid>/stat, whose command name may hold spaces and parentheses.
#include "FuzzInput.h"
#include "platform/linux/proc/ProcStat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)tovrin::parseProcStat(tovrin::fuzz::bytes(data, size));
    return 0;
}
