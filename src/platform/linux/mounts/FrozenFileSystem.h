#pragma once

#include "platform/linux/mounts/MountEntry.h"

#include <optional>

namespace tovrin {

// Whether the file system mounted at `mount` is frozen (fsfreeze): unmounted so, it would stay
// frozen, and alive, with no mount left to thaw it from. Told without freezing or thawing it, from
// what the file system itself keeps in its superblock where it keeps that: ext4 with a journal,
// mounted read-write, marks its journal clean while frozen and only then. Absent where that cannot
// be told (another file system, a device this user may not read).
std::optional<bool> isFrozen(const MountEntry& mount);
// Whether the file system of `mount` keeps what tells (by whoever may read its device).
bool freezeIsTold(const MountEntry& mount);

} // namespace tovrin
