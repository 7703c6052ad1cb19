// The disk tool's standard output: progress lines, then its refusal as a line of JSON.
#include "FuzzInput.h"
#include "ejection/EjectionService.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto refusal = tovrin::EjectionService::diskToolRefusal(tovrin::fuzz::bytes(data, size));
    // No process has pid 0 or less: to a signal that would mean a group.
    if (refusal && refusal->process && refusal->process->pid <= 0)
        __builtin_trap();
    return 0;
}
