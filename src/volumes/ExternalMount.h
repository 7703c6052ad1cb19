#pragma once

#include "platform/linux/mounts/MountEntry.h"

#include <QList>
#include <QStringList>

#include <optional>

#include <sys/types.h>

namespace tovrin {

class LinuxPlatform;

// A mount that is an external volume Tovrin offers to eject, with its block device; absent for
// anything else (nothing mounted, the system's own file systems).
struct ExternalMount {
    MountEntry mount;
    dev_t device = 0;

    // The mount found in the table.
    static std::optional<ExternalMount> of(LinuxPlatform& platform, const MountEntry& mount);
    // The mounts at `paths` (absolute, clean), in their order.
    static QList<std::optional<ExternalMount>> atAll(LinuxPlatform& platform, const QStringList& paths);
};

} // namespace tovrin
