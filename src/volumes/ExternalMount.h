#pragma once

#include "platform/linux/MountEntry.h"

#include <QList>
#include <QStringList>

#include <QString>

#include <optional>

#include <sys/types.h>

namespace tovrin {

class LinuxPlatform;

// The mount at `path` (absolute, clean) when it is an external volume Tovrin offers to eject, with
// its block device; absent for anything else (nothing mounted, the system's own file systems).
struct ExternalMount {
    MountEntry mount;
    dev_t device = 0;

    static std::optional<ExternalMount> at(LinuxPlatform& platform, const QString& path);
    // The same for a mount already found in the table.
    static std::optional<ExternalMount> of(LinuxPlatform& platform, const MountEntry& mount);
    // The same for several paths, in their order.
    static QList<std::optional<ExternalMount>> atAll(LinuxPlatform& platform, const QStringList& paths);
};

} // namespace tovrin
