#include "platform/linux/mounts/FrozenFileSystem.h"

#include "platform/linux/mounts/MountTable.h"
#include "support/PathCodec.h"
#include "support/UniqueFd.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace tovrin {

namespace {

// ext4's superblock, 1024 bytes into the device, little-endian.
constexpr off_t kSuperblockAt = 1024;
constexpr std::size_t kMagicAt = 0x38;
constexpr std::size_t kCompatAt = 0x5C;
constexpr std::size_t kIncompatAt = 0x60;
constexpr std::uint16_t kMagic = 0xEF53;
constexpr std::uint32_t kHasJournal = 0x4;
constexpr std::uint32_t kNeedsRecovery = 0x4;

std::uint32_t little(const unsigned char* bytes, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

bool mountedReadWrite(const MountEntry& mount) {
    const auto options = QStringView(mount.fsOptions).split(QLatin1Char(','));
    return !options.isEmpty() && options.first() == QLatin1String("rw");
}

} // namespace

bool freezeIsTold(const MountEntry& mount) {
    return (mount.fsType == QLatin1String("ext4") || mount.fsType == QLatin1String("ext3")) &&
           mountedReadWrite(mount) && mount.source.startsWith(QLatin1Char('/'));
}

std::optional<bool> isFrozen(const MountEntry& mount) {
    if (!freezeIsTold(mount))
        return std::nullopt;
    // A buffered read: the file system keeps its superblock in the device's cache while mounted, so
    // this reads memory, never a drive that may have stopped answering.
    const UniqueFd fd(::open(encodePath(mount.source).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return std::nullopt;
    std::array<unsigned char, 0x64> block{};
    const ssize_t got = ::pread(fd.get(), block.data(), block.size(), kSuperblockAt);
    if (got != ssize_t(block.size()) || little(block.data() + kMagicAt, 2) != kMagic)
        return std::nullopt;
    if (!(little(block.data() + kCompatAt, 4) & kHasJournal))
        return std::nullopt;
    // An unmount marks the journal clean too: what was read counts only if the mount was still
    // there when it was read.
    const std::vector<MountEntry> table = MountTable::read();
    const bool mounted = std::any_of(table.cbegin(), table.cend(), [&mount](const MountEntry& entry) {
        return entry.id == mount.id && entry.devno == mount.devno;
    });
    if (!mounted)
        return std::nullopt;
    return !(little(block.data() + kIncompatAt, 4) & kNeedsRecovery);
}

} // namespace tovrin
