#pragma once

#include "platform/KernelHold.h"
#include "platform/linux/MountEntry.h"

#include <QList>

#include <sys/types.h>
#include <vector>

namespace tovrin {

// What the kernel keeps open on the file system mounted at `mount`, whose device is `device`: read
// from /sys/block/loop*/loop/backing_file, /proc/swaps, the device's holders in sysfs and the mount
// table. Never reads the volume itself. `sysRoot` and `procRoot` are for tests.
QList<KernelHold> findKernelHolds(const MountEntry& mount, dev_t device, const std::vector<MountEntry>& table,
                                  const QString& sysRoot = QStringLiteral("/sys"),
                                  const QString& procRoot = QStringLiteral("/proc"));

// The files the kernel keeps open on any file system (loop devices' backing files, swap files),
// read once for several volumes.
struct KernelFileHolds {
    QList<KernelHold> files; // each with the file it holds
    static KernelFileHolds read(const QString& sysRoot = QStringLiteral("/sys"),
                                const QString& procRoot = QStringLiteral("/proc"));
};
QList<KernelHold> findKernelHolds(const MountEntry& mount, dev_t device, const std::vector<MountEntry>& table,
                                  const KernelFileHolds& files,
                                  const QString& sysRoot = QStringLiteral("/sys"));

// /proc/swaps escapes a space, tab, newline and backslash in a name as \ooo.
QString unescapeOctal(const QByteArray& field);

} // namespace tovrin
