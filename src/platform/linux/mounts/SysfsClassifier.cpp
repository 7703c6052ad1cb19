#include "platform/linux/mounts/SysfsClassifier.h"

#include "support/PathCodec.h"

#include <QByteArray>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/sysmacros.h>
#include <unistd.h>

namespace tovrin {

namespace fs = std::filesystem;

namespace {

// Buses whose disks come and go while the machine runs.
constexpr const char* kHotplugSubsystems[] = {"usb", "ieee1394", "mmc", "sdio", "memstick", "thunderbolt"};
constexpr int kMaxStackDepth = 8;

// Sysfs links are relative and point into real directories, so each needs one readlink and a
// lexical join, where a canonical() would stat every component (the scan's main cost).
std::optional<fs::path> resolveLink(const fs::path& link) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    if (ec)
        return std::nullopt;
    return (target.is_absolute() ? target : link.parent_path() / target).lexically_normal();
}

std::string readFirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

bool pathExists(const fs::path& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

fs::path devicePath(const QString& root, dev_t devno) {
    return fs::path(encodePath(root).toStdString()) / "dev" / "block" /
           (std::to_string(major(devno)) + ":" + std::to_string(minor(devno)));
}

bool isHotplug(const fs::path& diskDir, const fs::path& sysfsRoot) {
    for (fs::path dir = diskDir; dir.has_relative_path() && dir != sysfsRoot; dir = dir.parent_path()) {
        const auto subsystem = resolveLink(dir / "subsystem");
        if (!subsystem)
            continue;
        const std::string name = subsystem->filename().string();
        // Soldered eMMC storage sits on the same bus as SD cards; the card type tells them apart.
        if (name == "mmc" && readFirstLine(dir / "type") == "MMC")
            return false;
        for (const char* bus : kHotplugSubsystems) {
            if (name == bus)
                return true;
        }
    }
    return false;
}

} // namespace

SysfsClassifier::SysfsClassifier(QString sysfsRoot) : m_root(std::move(sysfsRoot)) {}

bool SysfsClassifier::isBlockDevice(dev_t devno) const {
    return pathExists(devicePath(m_root, devno));
}

std::optional<BlockDeviceClass> SysfsClassifier::classify(dev_t devno) const {
    auto resolved = resolveLink(devicePath(m_root, devno));
    if (!resolved || !pathExists(*resolved))
        return std::nullopt;
    fs::path dir = *resolved;
    const fs::path root = fs::path(encodePath(m_root).toStdString()).lexically_normal();

    // A partition's attributes live on its disk; a mapped device (LUKS, LVM) on what it maps.
    for (int depth = 0; depth < kMaxStackDepth; ++depth) {
        if (pathExists(dir / "partition")) {
            dir = dir.parent_path();
            continue;
        }
        std::error_code ec;
        fs::directory_iterator it(dir / "slaves", ec);
        if (!ec && it != fs::directory_iterator()) {
            const auto next = resolveLink(it->path());
            if (!next)
                break;
            dir = *next;
            continue;
        }
        break;
    }

    BlockDeviceClass result;
    result.diskName = decodePath(QByteArray::fromStdString(dir.filename().string()));
    result.removable = readFirstLine(dir / "removable") == "1";
    result.loop = pathExists(dir / "loop") || dir.filename().string().rfind("loop", 0) == 0;
    if (result.loop) {
        result.loopBackingFile =
            decodePath(QByteArray::fromStdString(readFirstLine(dir / "loop" / "backing_file")));
    }
    const bool hotplug = isHotplug(dir, root);
    result.ejectable = result.removable || hotplug || result.loop;
    result.internal = !result.ejectable;
    return result;
}

} // namespace tovrin
