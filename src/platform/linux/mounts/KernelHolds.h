#pragma once

#include "platform/KernelHold.h"
#include "platform/linux/mounts/MountEntry.h"

#include <QList>

#include <optional>
#include <utility>

#include <sys/types.h>
#include <vector>

namespace tovrin {

// What the kernel keeps open on the file system mounted at `mount`, whose device is `device`: read
// from /sys/block/loop*/loop/backing_file, /proc/swaps, the device's holders in sysfs and the mount
// table; where a loop device's backing file really is comes from the device (as root), else from a
// look at its path (never a read of the file). `sysRoot`, `procRoot` and `devRoot` are for tests.
QList<KernelHold> findKernelHolds(const MountEntry& mount, dev_t device, const std::vector<MountEntry>& table,
                                  const QString& sysRoot = QStringLiteral("/sys"),
                                  const QString& procRoot = QStringLiteral("/proc"),
                                  const QString& devRoot = QStringLiteral("/dev"));

// The files the kernel keeps open on any file system (loop devices' backing files, swap files),
// read once for several volumes.
struct KernelFileHolds {
    QList<KernelHold> files; // each with the file it holds
    // For a loop device, parallel to `files`: its number, and the backing file's device and inode
    // where the device can be asked (root); a path alone may name a file under a mount made since.
    struct LoopFacts {
        dev_t device = 0;
        std::optional<std::pair<dev_t, ino_t>> backing;
        quint64 sequence = 0; // the disk sequence number of this attachment
    };
    QList<LoopFacts> loops;
    static KernelFileHolds read(const QString& sysRoot = QStringLiteral("/sys"),
                                const QString& procRoot = QStringLiteral("/proc"),
                                const QString& devRoot = QStringLiteral("/dev"));
};
QList<KernelHold> findKernelHolds(const MountEntry& mount, dev_t device, const std::vector<MountEntry>& table,
                                  const KernelFileHolds& files,
                                  const QString& sysRoot = QStringLiteral("/sys"));

// The mounts on folders of the file system mounted at `mount` (kind mountInside).
QList<KernelHold> mountsInsideOf(const MountEntry& mount, const std::vector<MountEntry>& table);

// A file as the kernel knows it, whatever its path says now: `changed` is its change time in ns
// (0: not compared).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    qint64 changed = 0;
    // `now` is the file this identity was taken of.
    bool matches(const FileIdentity& now) const {
        return device == now.device && inode == now.inode && (changed == 0 || changed == now.changed);
    }
};
// The identity of the file at `path` (relative to `directory`, AT_FDCWD for none; with `flags`
// for statx, AT_EMPTY_PATH for the descriptor itself); nothing when it cannot be looked at.
std::optional<FileIdentity> identityOf(int directory, const QByteArray& path, int flags = 0);

// /proc/swaps escapes a space, tab, newline and backslash in a name as \ooo.
QString unescapeOctal(const QByteArray& field);

} // namespace tovrin
