#include "volumes/ExternalMount.h"

#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/MountTable.h"
#include "volumes/VolumeScan.h"

namespace tovrin {

std::optional<ExternalMount> ExternalMount::at(LinuxPlatform& platform, const QString& path) {
    const std::optional<MountEntry> mount = MountTable::findTarget(MountTable::read(), path);
    return mount ? of(platform, *mount) : std::nullopt;
}

std::optional<ExternalMount> ExternalMount::of(LinuxPlatform& platform, const MountEntry& mount) {
    const std::optional<dev_t> device = platform.blockDevice(mount);
    if (!device || !examineVolume(platform, mount.target).volume)
        return std::nullopt;
    return ExternalMount{mount, *device};
}

} // namespace tovrin
