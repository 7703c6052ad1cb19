#pragma once

#include "platform/KernelHoldRelease.h"

#include <memory>

namespace tovrin {

class DesktopModuleLoader;

// The kernel's holds let go of as whoever runs Tovrin may: root detaches the loop device and turns
// the swap file off itself; a desktop user asks udisks2 to delete the loop device (polkit decides)
// and the holder service to turn the swap file off (with the administrator's consent).
class LinuxKernelHoldRelease final : public KernelHoldRelease {
public:
    explicit LinuxKernelHoldRelease(std::shared_ptr<DesktopModuleLoader> desktop);

    QCoro::Task<Outcome> release(QString volumePath, KernelHold hold) override;

private:
    std::shared_ptr<DesktopModuleLoader> m_desktop;
};

} // namespace tovrin
