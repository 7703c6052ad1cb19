#pragma once

#include "platform/linux/eject/UnmountOutcome.h"
#include "platform/linux/mounts/MountEntry.h"

namespace tovrin::diskutil {

// One way of taking a file system off the machine: unmount it, then let go of the device.
class Ejector {
public:
    virtual ~Ejector() = default;
    // A normal unmount: flushes, and refuses while anything holds the file system.
    virtual UnmountOutcome unmount(const MountEntry& mount) = 0;
    // After a successful unmount: lock, power off or detach what held the file system, where
    // that is possible. Returns what went wrong, or nothing.
    virtual QString release(const MountEntry& mount) = 0;
};

} // namespace tovrin::diskutil
