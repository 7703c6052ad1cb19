#include "platform/linux/mounts/KernelHolds.h"

#include "platform/linux/kernel/KernelValues.h"
#include "platform/linux/mounts/MountTable.h"
#include "support/PathCodec.h"
#include "support/UniqueFd.h"

#include <QDir>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tovrin {

namespace {

bool isInside(const QString& path, const QString& mountPath) {
    return path.startsWith(mountPath == QLatin1String("/") ? mountPath : mountPath + QLatin1Char('/'));
}

KernelFileHolds::LoopFacts loopFacts(const QString& sysDir, const QString& node) {
    KernelFileHolds::LoopFacts facts;
    facts.device = parseDeviceNumber(readKernelFile(sysDir + QStringLiteral("/dev")));
    facts.sequence = readKernelFile(sysDir + QStringLiteral("/diskseq")).trimmed().toULongLong();
    // Only root may open the device; nothing is changed by asking.
    const UniqueFd fd(::open(encodePath(node).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return facts;
    loop_info64 status{};
    if (::ioctl(fd.get(), LOOP_GET_STATUS64, &status) == 0)
        facts.backing = std::pair{dev_t(status.lo_device), ino_t(status.lo_inode)};
    return facts;
}

// The loop's backing file is the one on the volume, not one its path named before the volume was
// mounted over the folder: the file's device says, or else a look at the path through the volume's
// mount. What cannot be told either way counts as the volume's. `hold` gets the file's identity
// where it was told.
bool isBackedByVolume(KernelHold& hold, const KernelFileHolds::LoopFacts& facts, const MountEntry& mount,
                      const std::vector<MountEntry>& table) {
    const QString& path = hold.filePath;
    if (facts.backing) {
        hold.fileDevice = facts.backing->first;
        hold.fileInode = facts.backing->second;
    }
    if (facts.backing && facts.backing->first == mount.devno)
        return true;
    if (facts.backing && major(facts.backing->first) != 0)
        return false; // a disk's file system, not one that numbers its subvolumes apart (btrfs)
    struct statx file {};
    if (::statx(AT_FDCWD, encodePath(path).constData(), 0, STATX_INO | STATX_MNT_ID, &file) != 0) {
        if (path.endsWith(QLatin1String(" (deleted)")))
            return true; // removed: only the device could have told where it was
        return errno != ENOENT && errno != ENOTDIR;
    }
    const dev_t device = ::makedev(file.stx_dev_major, file.stx_dev_minor);
    if (!facts.backing) {
        hold.fileDevice = device;
        hold.fileInode = file.stx_ino;
    }
    if (facts.backing && (device != facts.backing->first || file.stx_ino != facts.backing->second))
        return false;
    if (!(file.stx_mask & STATX_MNT_ID))
        return device == mount.devno;
    return std::any_of(table.cbegin(), table.cend(), [&](const MountEntry& entry) {
        return entry.id == int(file.stx_mnt_id) && entry.devno == mount.devno;
    });
}

// A swap file's identity and change time, which tell it from a file made since under a reused
// inode number.
void stampIdentity(KernelHold& hold) {
    const std::optional<FileIdentity> now = identityOf(AT_FDCWD, encodePath(hold.filePath));
    if (!now)
        return;
    hold.fileDevice = now->device;
    hold.fileInode = now->inode;
    hold.fileChanged = now->changed;
}

} // namespace

std::optional<FileIdentity> identityOf(int directory, const QByteArray& path, int flags) {
    struct statx file {};
    if (::statx(directory, path.constData(), flags, STATX_INO | STATX_CTIME, &file) != 0)
        return std::nullopt;
    return FileIdentity{::makedev(file.stx_dev_major, file.stx_dev_minor), file.stx_ino,
                        qint64(file.stx_ctime.tv_sec) * 1000000000 + file.stx_ctime.tv_nsec};
}

QString unescapeOctal(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.append(char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.append(field[i]);
    }
    return decodePath(out);
}

KernelFileHolds KernelFileHolds::read(const QString& sysRoot, const QString& procRoot,
                                      const QString& devRoot) {
    using Kind = KernelHold::Kind;
    KernelFileHolds held;
    // Loop devices: the kernel prints the backing file's path as this namespace sees it, then a
    // newline; " (deleted)" after one that was removed. Listed without a stat of each entry.
    const QString blockDir = sysRoot + QStringLiteral("/block");
    if (DIR* block = ::opendir(encodePath(blockDir).constData())) {
        while (const dirent* entry = ::readdir(block)) {
            if (std::strncmp(entry->d_name, "loop", 4) != 0)
                continue;
            const QString loop = decodePath(entry->d_name);
            QByteArray backing =
                readKernelFile(blockDir + QLatin1Char('/') + loop + QStringLiteral("/loop/backing_file"));
            if (backing.endsWith('\n'))
                backing.chop(1);
            if (backing.isEmpty())
                continue;
            held.files.append({Kind::loopDevice, QStringLiteral("/dev/") + loop, decodePath(backing)});
            held.loops.append(
                loopFacts(blockDir + QLatin1Char('/') + loop, devRoot + QLatin1Char('/') + loop));
        }
        ::closedir(block);
    }
    held.loops.resize(held.files.size());
    // Swap files: "Filename Type Size Used Priority", a header line first.
    const QList<QByteArray> swaps = readKernelFile(procRoot + QStringLiteral("/swaps")).split('\n');
    for (qsizetype i = 1; i < swaps.size(); ++i) {
        const QList<QByteArray> fields = swaps[i].split('\t').first().split(' ');
        if (fields.isEmpty() || fields.first().isEmpty())
            continue;
        held.files.append({Kind::swapFile, {}, unescapeOctal(fields.first())});
    }
    return held;
}

QList<KernelHold> mountsInsideOf(const MountEntry& mount, const std::vector<MountEntry>& table) {
    QList<KernelHold> inside;
    for (const MountEntry& other : table) {
        if (other.id != mount.id && isInside(other.target, mount.target))
            inside.append({KernelHold::Kind::mountInside, {}, other.target});
    }
    return inside;
}

QList<KernelHold> findKernelHolds(const MountEntry& mount, dev_t device, const std::vector<MountEntry>& table,
                                  const QString& sysRoot, const QString& procRoot, const QString& devRoot) {
    return findKernelHolds(mount, device, table, KernelFileHolds::read(sysRoot, procRoot, devRoot), sysRoot);
}

QList<KernelHold> findKernelHolds(const MountEntry& mount, dev_t device, const std::vector<MountEntry>& table,
                                  const KernelFileHolds& files, const QString& sysRoot) {
    using Kind = KernelHold::Kind;
    QList<KernelHold> holds;
    const QString& target = mount.target;
    for (qsizetype i = 0; i < files.files.size(); ++i) {
        KernelHold file = files.files[i];
        if (!isInside(file.filePath, target))
            continue;
        if (file.kind == Kind::loopDevice) {
            const KernelFileHolds::LoopFacts facts = files.loops.value(i);
            if (!isBackedByVolume(file, facts, mount, table))
                continue;
            for (const MountEntry& other : table) {
                if (facts.device != 0 && (other.devno == facts.device || other.source == file.device)) {
                    file.mountedAt = other.target;
                    break;
                }
            }
            file.loopSequence = facts.sequence;
        } else {
            stampIdentity(file);
        }
        holds.append(file);
    }

    // Devices built on this one (device-mapper, md).
    const QDir holders(
        QStringLiteral("%1/dev/block/%2:%3/holders").arg(sysRoot).arg(major(device)).arg(minor(device)));
    for (const QString& holder : holders.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        holds.append({Kind::stackedDevice, QStringLiteral("/dev/") + holder, {}});

    holds.append(mountsInsideOf(mount, table));
    for (const MountEntry& cover : MountTable::coversOf(table, mount)) {
        KernelHold over{Kind::mountOver, cover.source, cover.target};
        if (cover.devno == mount.devno)
            over.ownFolder = cover.root;
        else
            over.fileSystem = cover.fsType;
        holds.append(std::move(over));
    }
    return holds;
}

} // namespace tovrin
