// The disk tool's refusal, which may name the process that holds the volume.
#include "FuzzInput.h"
#include "ejection/EjectionService.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString message = tovrin::fuzz::text(data, size);
    if (const auto pid = tovrin::EjectionService::parsePID(message); pid && *pid <= 0)
        __builtin_trap();
    (void)tovrin::EjectionService::parseDissent(message);
    return 0;
}
