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

    // Empty when everything was written; otherwise why not.
    static QString run(const MountEntry& mount, dev_t device, const std::function<void()>& writing,
                       std::chrono::milliseconds stall = stallLimit);
};

} // namespace tovrin::diskutil
