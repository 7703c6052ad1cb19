/*
 * Hands out a shared, read-only snapshot of the mount table and replaces it when the kernel or
 * utab signals a change, with check and reload under one mutex.
 */
#include "platform/linux/mounts/MountTableCache.h"

#include "platform/linux/mounts/MountTable.h"

#include <QMutexLocker>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrin {

namespace {
constexpr const char* kUtab = "/run/mount/utab";
}

MountTableCache::MountTableCache() : m_fd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {}

MountTableCache::~MountTableCache() = default;

bool MountTableCache::changedSinceLastLook() {
    // Without an open descriptor there is nothing to poll, so each call reads the table again.
    bool changed = !m_table || !m_fd.isOpen();
    if (m_fd.isOpen()) {
        pollfd p{m_fd.get(), POLLPRI, 0};
        // Polling acknowledges the change, so every change is seen exactly once.
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR)))
            changed = true;
    }
    struct stat info {};
    // A missing utab counts as time zero, so its appearing or vanishing is a change too.
    const timespec utabTime = ::stat(kUtab, &info) == 0 ? info.st_mtim : timespec{};
    if (utabTime.tv_sec != m_utabTime.tv_sec || utabTime.tv_nsec != m_utabTime.tv_nsec) {
        m_utabTime = utabTime;
        changed = true;
    }
    return changed;
}

std::shared_ptr<const std::vector<MountEntry>> MountTableCache::current() {
    QMutexLocker lock(&m_mutex);
    if (changedSinceLastLook())
        m_table = std::make_shared<const std::vector<MountEntry>>(MountTable::read());
    return m_table;
}

} // namespace tovrin
