#pragma once

#include "platform/linux/mounts/MountEntry.h"

#include <QObject>

#include <functional>
#include <vector>

struct libmnt_monitor;
class QSocketNotifier;

namespace tovrin {

// Follows the kernel's mount table through libmount's monitor on the thread's event loop and
// reports each mount and unmount that passes `filter`, with its mount path.
class MountWatcher : public QObject {
    Q_OBJECT
public:
    using TableReader = std::function<std::vector<MountEntry>()>;
    using Filter = std::function<bool(const MountEntry&)>;

    MountWatcher(TableReader reader, Filter filter, QObject* parent = nullptr);
    ~MountWatcher() override;

    bool isActive() const { return m_notifier != nullptr; }

    // Compares the table with the one seen last and reports the differences. Runs by itself when
    // the monitor fires; public so that a caller that knows the table changed need not wait.
    void rescan();

signals:
    void mounted(const QString& path);
    void unmounted(const QString& path);

private:
    TableReader m_reader;
    Filter m_filter;
    libmnt_monitor* m_monitor = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    std::vector<MountEntry> m_known;
};

} // namespace tovrin
