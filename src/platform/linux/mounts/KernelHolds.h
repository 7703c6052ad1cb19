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
    };
    QList<LoopFacts> loops;
    static KernelFileHolds read(const QString& sysRoot = QStringLiteral("/sys"),
                                const QString& procRoot = QStringLiteral("/proc"),
                                const QString& devRoot = QStringLiteral("/dev"));
};
QList<KernelHold> findKernelHolds(const MountEntry& mount, dev_t device, const std::vector<MountEntry>& table,
                                  const KernelFileHolds& files,
                                  const QString& sysRoot = QStringLiteral("/sys"));

// /proc/swaps escapes a space, tab, newline and backslash in a name as \ooo.
QString unescapeOctal(const QByteArray& field);

} // namespace tovrin
