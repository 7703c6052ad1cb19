#pragma once

#include "platform/CacheProgress.h"

#include <QByteArray>

#include <chrono>
#include <deque>
#include <optional>
#include <sys/types.h>

namespace tovrin {

// What a device still has to write, from the kernel's counters: its own dirty and writeback
// pages where the kernel tells them per device (debugfs, root only), the whole system's otherwise;
// the rate from the sectors it finished writing. Every read is of counters: none waits for the
// device.
class WritebackCounters {
public:
    using Clock = std::chrono::steady_clock;
    explicit WritebackCounters(dev_t device);

    // `written`: the device's written sectors now, when known.
    CacheProgress read(Clock::time_point now, std::optional<quint64> written);

    // The texts the kernel writes, in bytes: debugfs's bdi stats (BdiReclaimable + BdiWriteback),
    // /proc/meminfo's Dirty + Writeback.
    static std::optional<quint64> deviceBytes(const QByteArray& bdiStats);
    static std::optional<quint64> systemBytes(const QByteArray& meminfo);

private:
    QByteArray m_bdiStats; // empty when the device's own figure does not cover every writer
    std::deque<std::pair<Clock::time_point, quint64>> m_samples;
};

} // namespace tovrin
