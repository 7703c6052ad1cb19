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
    if (!device ||
        !examineVolume(platform, mount.target, platform.volumeKindsOf({mount.target}).constFirst()).volume)
        return std::nullopt;
    return ExternalMount{mount, *device};
}

QList<std::optional<ExternalMount>> ExternalMount::atAll(LinuxPlatform& platform, const QStringList& paths) {
    const std::vector<MountEntry> table = MountTable::read();
    // What is offered needs no label: the disks are not read.
    const QList<VolumePropertiesResult> properties = platform.volumeKindsOf(paths);
    QList<std::optional<ExternalMount>> found;
    found.reserve(paths.size());
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const std::optional<MountEntry> mount = MountTable::findTarget(table, paths[i]);
        const std::optional<dev_t> device = mount ? platform.blockDevice(*mount) : std::nullopt;
        const bool offered = device && i < properties.size() &&
                             examineVolume(platform, mount->target, properties[i]).volume.has_value();
        found.append(offered ? std::optional<ExternalMount>(ExternalMount{*mount, *device}) : std::nullopt);
    }
    return found;
}

} // namespace tovrin
