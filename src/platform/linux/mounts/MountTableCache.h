#pragma once

#include "platform/linux/mounts/MountEntry.h"
#include "support/UniqueFd.h"

#include <QMutex>

#include <ctime>
#include <memory>
#include <vector>

namespace tovrin {

// The mount table, parsed again only when it changed. The kernel flags a change on an open
// mountinfo descriptor (poll reports POLLPRI once per change); userspace options change with the
// utab file's modification time. Thread-safe.
class MountTableCache {
public:
    MountTableCache();
    ~MountTableCache();
    MountTableCache(const MountTableCache&) = delete;
    MountTableCache& operator=(const MountTableCache&) = delete;

    std::shared_ptr<const std::vector<MountEntry>> current();

private:
    bool changedSinceLastLook();

    QMutex m_mutex;
    UniqueFd m_fd;
    timespec m_utabTime{};
    std::shared_ptr<const std::vector<MountEntry>> m_table;
};

} // namespace tovrin
