// lsof's field output (-F pcn), as the holder detection reads it.
#include "FuzzInput.h"
#include "processes/ProcessDetector.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto holders = tovrin::ProcessDetector::parseFieldOutput(tovrin::fuzz::text(data, size));
    for (const auto& holder : holders)
        if (holder.pid <= 0)
            __builtin_trap(); // a holder must carry a real pid
    return 0;
}
