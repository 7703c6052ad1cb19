#pragma once

#include "platform/ProcessInfo.h"

#include <QString>

#include <optional>

#include <sys/types.h>

namespace tovrin {

// A process whose mount namespace (other than this program's) still has a file system mounted.
struct NamespaceKeeper {
    ProcessIdentity process;
    QString name;
};

// Whether the file system on `device` (or mounted from `source`) lives on in a mount namespace
// other than this program's: a container or a service with private mounts. One process of each
// namespace is read; absent when none has it (or none that can be read). Where a process's
// namespace cannot be told (another user's), its mounts are read all the same; `unreadable` counts
// the processes whose mounts could not be read at all.
std::optional<NamespaceKeeper> findNamespaceKeeping(dev_t device, const QString& source,
                                                    int* unreadable = nullptr);

} // namespace tovrin
