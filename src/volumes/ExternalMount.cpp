/*
 * Decides which mounts count as external volumes by passing each mount's target and its volume's
 * properties to examineVolume, and pairs an accepted mount with its block device. The batch form
 * reads the mount table once and asks for all the volume kinds in one call, then matches them to
 * the paths by index.
 */
#include "volumes/ExternalMount.h"

#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/mounts/MountTable.h"
#include "volumes/VolumeScan.h"

namespace tovrin {

namespace {

// The mount as an external volume, given what its volume is.
std::optional<ExternalMount> offered(LinuxPlatform& platform, const MountEntry& mount,
                                     const VolumePropertiesResult& kind) {
    const std::optional<dev_t> device = platform.blockDevice(mount);
    // Only whether examineVolume yields a volume matters here; the volume itself is dropped.
    if (!device || !examineVolume(platform, mount.target, kind).volume)
        return std::nullopt;
    return ExternalMount{mount, *device};
}

} // namespace

std::optional<ExternalMount> ExternalMount::of(LinuxPlatform& platform, const MountEntry& mount) {
    return offered(platform, mount, platform.volumeKindsOf({mount.target}).constFirst());
}

QList<std::optional<ExternalMount>> ExternalMount::atAll(LinuxPlatform& platform, const QStringList& paths) {
    const std::vector<MountEntry> table = MountTable::read();
    // What is offered needs no label: the disks are not read.
    const QList<VolumePropertiesResult> kinds = platform.volumeKindsOf(paths);
    QList<std::optional<ExternalMount>> found;
    found.reserve(paths.size());
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const std::optional<MountEntry> mount = platform.volumeMountAt(table, paths[i]);
        // Every path appends an entry, absent ones included, so result index i still belongs to
        // paths[i].
        found.append(mount && i < kinds.size() ? offered(platform, *mount, kinds[i]) : std::nullopt);
    }
    return found;
}

} // namespace tovrin
