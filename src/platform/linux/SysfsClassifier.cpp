/*
 * Tells from sysfs what kind of disk stands behind a block device number. classify() resolves the
 * number to its device directory, steps from partitions and mapped devices down to a disk, then
 * reads that disk's attributes and the buses above it. The sysfs root is a parameter, so the same
 * code works on any directory tree of that layout.
 */
#include "platform/linux/SysfsClassifier.h"

#include "support/PathCodec.h"

#include <QByteArray>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/sysmacros.h>

namespace tovrin {

namespace fs = std::filesystem;

namespace {

// Buses whose disks come and go while the machine runs.
constexpr const char* kHotplugSubsystems[] = {"usb", "ieee1394", "mmc", "sdio", "memstick", "thunderbolt"};
constexpr int kMaxStackDepth = 8;

// A missing or unreadable file gives an empty string, so a disk without a "removable" attribute
// counts as not removable.
std::string readFirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Device 8:1 is found at dev/block/8:1 under the root.
fs::path devicePath(const QString& root, dev_t devno) {
    return fs::path(encodePath(root).toStdString()) / "dev" / "block" /
           (std::to_string(major(devno)) + ":" + std::to_string(minor(devno)));
}

bool isHotplug(const fs::path& diskDir, const fs::path& devicesRoot) {
    std::error_code ec;
    // Climbs from the disk towards the devices root, as the bus is usually several levels above
    // the disk. The root_path() test ends the climb even if devicesRoot is empty because it could
    // not be resolved.
    for (fs::path dir = diskDir; !dir.empty() && dir != devicesRoot && dir != dir.root_path();
         dir = dir.parent_path()) {
        const fs::path link = dir / "subsystem";
        if (!fs::is_symlink(link, ec))
            continue;
        const std::string subsystem = fs::read_symlink(link, ec).filename().string();
        for (const char* bus : kHotplugSubsystems) {
            if (subsystem == bus)
                return true;
        }
    }
    return false;
}

} // namespace

SysfsClassifier::SysfsClassifier(QString sysfsRoot) : m_root(std::move(sysfsRoot)) {}

// The error_code overload does not throw; a failed lookup reads as false.
bool SysfsClassifier::isBlockDevice(dev_t devno) const {
    std::error_code ec;
    return fs::exists(devicePath(m_root, devno), ec);
}

std::optional<BlockDeviceClass> SysfsClassifier::classify(dev_t devno) const {
    std::error_code ec;
    // The entry is a symbolic link into the device tree. It has to be resolved first, or
    // parent_path() would lead to dev/block and not to the disk.
    fs::path dir = fs::canonical(devicePath(m_root, devno), ec);
    if (ec)
        return std::nullopt;
    const fs::path devicesRoot = fs::canonical(fs::path(encodePath(m_root).toStdString()) / "devices", ec);

    // A partition's attributes live on its disk; a mapped device (LUKS, LVM) on what it maps.
    for (int depth = 0; depth < kMaxStackDepth; ++depth) {
        if (fs::exists(dir / "partition", ec)) {
            dir = dir.parent_path();
            continue;
        }
        const fs::path slaves = dir / "slaves";
        fs::directory_iterator it(slaves, ec);
        // Only the first slave listed is followed, so a device mapped over several disks is
        // classed by one of them.
        if (!ec && it != fs::directory_iterator()) {
            const fs::path next = fs::canonical(it->path(), ec);
            if (ec)
                break;
            dir = next;
            continue;
        }
        break;
    }

    BlockDeviceClass result;
    result.diskName = decodePath(QByteArray::fromStdString(dir.filename().string()));
    result.removable = readFirstLine(dir / "removable") == "1";
    // Either sign will do: the "loop" directory, or a name that starts with "loop", which also
    // covers a loop device with no file attached.
    result.loop = fs::is_directory(dir / "loop", ec) || dir.filename().string().rfind("loop", 0) == 0;
    if (result.loop) {
        result.loopBackingFile =
            decodePath(QByteArray::fromStdString(readFirstLine(dir / "loop" / "backing_file")));
    }
    const bool hotplug = isHotplug(dir, devicesRoot);
    result.ejectable = result.removable || hotplug || result.loop;
    result.internal = !result.ejectable;
    return result;
}

} // namespace tovrin
