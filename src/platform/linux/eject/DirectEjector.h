#pragma once

#include "platform/linux/eject/Ejector.h"

namespace tovrin::diskutil {

// Unmounts with the kernel directly (needs the privilege to) and detaches loop devices.
class DirectEjector : public Ejector {
public:
    UnmountOutcome unmount(const MountEntry& mount) override;
    QString release(const MountEntry& mount) override;
};

} // namespace tovrin::diskutil
