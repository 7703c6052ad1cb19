#pragma once

#include "platform/linux/MountEntry.h"

#include <QString>

#include <chrono>
#include <functional>

namespace tovrin::diskutil {

// Writes a file system's cached data out before it is unmounted, waiting as long as the device
// keeps taking data: a slow drive is waited for, one that stopped is given up on. While it waits
// it calls `writing` now and then.
class CacheFlush {
public:
    static constexpr std::chrono::seconds stallLimit{30};

    struct Outcome {
        enum class Kind {
            written,
            stalled,    // the drive took nothing for the stall limit: still writing, maybe for ever
            writeError, // the kernel could not write some of it: that data is lost
            unchecked,  // the flush could not be started
        };
        Kind kind = Kind::written;
        QString why; // when not written
    };

    static Outcome run(const MountEntry& mount, dev_t device, const std::function<void()>& writing,
                       std::chrono::milliseconds stall = stallLimit);
};

} // namespace tovrin::diskutil
