/*
 * Estimates how much cached data has yet to reach a device and how fast it is being written. The
 * constructor settles on the device's debugfs stats file, or on none where its figures would be
 * incomplete. read() takes the remaining bytes from there, or else from the system-wide figures in
 * /proc/meminfo, and marks those as not exact. The rate comes from the sector counts callers pass
 * in, kept in m_samples between calls, so calls must come in time order.
 */
#include "platform/linux/mounts/WritebackCounters.h"

#include "platform/linux/kernel/KernelValues.h"

#include <QFile>
#include <QFileInfo>

#include <sys/sysmacros.h>

namespace tovrin {

namespace {

constexpr auto kRateWindow = std::chrono::seconds(3);
// The kernel's block statistics count in units of 512 bytes, whatever the device's own sector
// size.
constexpr quint64 kSectorBytes = 512;

QByteArray readSmall(const QString& path) {
    return readKernelFile(path, qint64{16} * 1024);
}

// The sum of the named "Name:   N kB" lines; nothing unless every one is there.
std::optional<quint64> sumOfKilobytes(const QByteArray& text, std::initializer_list<QByteArray> names) {
    quint64 sum = 0;
    for (const QByteArray& name : names) {
        bool found = false;
        for (const QByteArray& line : text.split('\n')) {
            // The colon keeps "Writeback" from matching the "WritebackTmp:" line of /proc/meminfo.
            if (!line.startsWith(name + ':'))
                continue;
            const QList<QByteArray> fields = line.mid(name.size() + 1).simplified().split(' ');
            bool ok = false;
            const quint64 kilobytes = fields.value(0).toULongLong(&ok);
            if (!ok || fields.value(1) != "kB")
                return std::nullopt;
            sum += kilobytes * 1024;
            found = true;
            break;
        }
        if (!found)
            return std::nullopt;
    }
    return sum;
}

// The writeback of a partition is its disk's.
QString bdiName(dev_t device) {
    const QString sysfs = QStringLiteral("/sys/dev/block/%1:%2").arg(major(device)).arg(minor(device));
    // The link is followed before the "..", so for partition 8:17 this reads the dev file of the
    // disk's folder, such as 8:16.
    if (QFileInfo::exists(sysfs + QStringLiteral("/partition")))
        return QString::fromLatin1(readSmall(sysfs + QStringLiteral("/../dev")).trimmed());
    return QStringLiteral("%1:%2").arg(major(device)).arg(minor(device));
}

// Where the memory and io controllers share cgroup2, each cgroup's dirty pages are counted apart;
// before the kernel's bdi stats summed them (when it added wb_stats beside them), only the root
// cgroup's were shown.
bool cgroupsSplitWriteback() {
    for (const QString& path : {QStringLiteral("/sys/fs/cgroup/cgroup.controllers"),
                                QStringLiteral("/sys/fs/cgroup/unified/cgroup.controllers")}) {
        const QList<QByteArray> controllers = readSmall(path).simplified().split(' ');
        if (controllers.contains("memory") && controllers.contains("io"))
            return true;
    }
    return false;
}

} // namespace

WritebackCounters::WritebackCounters(dev_t device) {
    const QString bdi = QStringLiteral("/sys/kernel/debug/bdi/") + bdiName(device);
    const QString stats = bdi + QStringLiteral("/stats");
    // Otherwise m_bdiStats stays empty, which sends read() to the system-wide figures.
    if (QFileInfo::exists(bdi + QStringLiteral("/wb_stats")) || !cgroupsSplitWriteback())
        m_bdiStats = QFile::encodeName(stats);
}

CacheProgress WritebackCounters::read(Clock::time_point now, std::optional<quint64> written) {
    CacheProgress progress;
    std::optional<quint64> left;
    if (!m_bdiStats.isEmpty())
        left = deviceBytes(readSmall(QFile::decodeName(m_bdiStats)));
    progress.exact = left.has_value();
    if (!left) {
        m_bdiStats.clear(); // not readable once, not readable again: no more tries
        left = systemBytes(readSmall(QStringLiteral("/proc/meminfo")));
    }
    // If neither source can be read, this is 0 with exact false, so a zero alone does not prove
    // that the cache is empty.
    progress.left = left.value_or(0);

    if (!written) {
        // A gap in the counts starts the rate afresh rather than averaging across it.
        m_samples.clear();
        return progress;
    }
    m_samples.emplace_back(now, *written);
    // Keeps the newest sample that is at least 3 seconds old at the front. With samples at 0, 1,
    // 2, 3 and 4 seconds, the one at 0 goes and the rate spans 1 to 4. Two always stay, so widely
    // spaced calls still get a rate.
    while (m_samples.size() > 2 && now - m_samples[1].first >= kRateWindow)
        m_samples.pop_front();
    const auto& [since, sectors] = m_samples.front();
    const double seconds = std::chrono::duration<double>(now - since).count();
    // A first sample or a counter that went backwards sets no rate. 6144 sectors in 3 seconds give
    // 1048576 bytes per second.
    if (seconds > 0 && *written >= sectors)
        progress.rate = quint64(double((*written - sectors) * kSectorBytes) / seconds);
    return progress;
}

std::optional<quint64> WritebackCounters::deviceBytes(const QByteArray& bdiStats) {
    return sumOfKilobytes(bdiStats, {"BdiReclaimable", "BdiWriteback"});
}

std::optional<quint64> WritebackCounters::systemBytes(const QByteArray& meminfo) {
    return sumOfKilobytes(meminfo, {"Dirty", "Writeback"});
}

} // namespace tovrin
