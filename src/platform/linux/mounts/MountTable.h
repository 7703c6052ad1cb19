#pragma once

#include "platform/linux/mounts/MountEntry.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace tovrin {

// The kernel's mount table (with userspace options merged in), read through libmount.
class MountTable {
public:
    // The current table of this process, in the kernel's order.
    static std::vector<MountEntry> read();
    // A table in mountinfo format from a file.
    static std::vector<MountEntry> parseFile(const QByteArray& path);

    // The visible (last) mount at `target` in `entries`.
    static std::optional<MountEntry> findTarget(const std::vector<MountEntry>& entries,
                                                const QString& target);
    // What was mounted over `mount` at its own path since (each on the one before), lowest first.
    static std::vector<MountEntry> coversOf(const std::vector<MountEntry>& entries, const MountEntry& mount);
};

} // namespace tovrin
