#include "platform/linux/mounts/MountWatcher.h"

#include <QSocketNotifier>

#include <libmount/libmount.h>

#include <algorithm>

namespace tovrin {

namespace {

// Mount ids are reused by the kernel, so an entry is known by more than its id.
bool sameMount(const MountEntry& a, const MountEntry& b) {
    return a.id == b.id && a.devno == b.devno && a.target == b.target && a.source == b.source;
}

bool contains(const std::vector<MountEntry>& entries, const MountEntry& entry) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const MountEntry& e) { return sameMount(e, entry); });
}

} // namespace

MountWatcher::MountWatcher(TableReader reader, Filter filter, QObject* parent)
    : QObject(parent), m_reader(std::move(reader)), m_filter(std::move(filter)) {
    for (auto& entry : m_reader()) {
        if (m_filter(entry))
            m_known.push_back(std::move(entry));
    }
    m_monitor = mnt_new_monitor();
    if (!m_monitor)
        return;
    // Userspace options (utab) can be missing on minimal systems; the kernel table is what counts.
    mnt_monitor_enable_userspace(m_monitor, 1, nullptr);
    if (mnt_monitor_enable_kernel(m_monitor, 1) != 0)
        return;
    const int fd = mnt_monitor_get_fd(m_monitor);
    if (fd < 0)
        return;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        // Drain every pending change, then compare once.
        while (mnt_monitor_next_change(m_monitor, nullptr, nullptr) == 0) {
        }
        rescan();
    });
}

MountWatcher::~MountWatcher() {
    delete m_notifier;
    if (m_monitor)
        mnt_unref_monitor(m_monitor);
}

void MountWatcher::rescan() {
    std::vector<MountEntry> current;
    for (auto& entry : m_reader()) {
        if (m_filter(entry))
            current.push_back(std::move(entry));
    }
    std::vector<QString> gone;
    std::vector<QString> added;
    for (const auto& entry : m_known) {
        if (!contains(current, entry))
            gone.push_back(entry.target);
    }
    for (const auto& entry : current) {
        if (!contains(m_known, entry))
            added.push_back(entry.target);
    }
    m_known = std::move(current);
    // Unmounts first: a path unmounted and mounted again between two looks is reported in the
    // order it happened.
    for (const auto& path : gone)
        emit unmounted(path);
    for (const auto& path : added)
        emit mounted(path);
}

} // namespace tovrin
