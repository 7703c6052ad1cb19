#pragma once

#include <QtGlobal>

#include <cstdint>

#include <sys/types.h>

namespace tovrin {

// A process as the system's process table shows it at one moment.
struct ProcessInfo {
    pid_t parent = 0;
    // Clock ticks after boot. With the pid it names one process: pids are reused, start times are not.
    quint64 startTime = 0;
    bool kernelThread = false;
    bool ended = false; // a zombie: gone, not yet collected by its parent
    int terminal = 0;   // the controlling terminal's device number; 0 for none
};

// The process a holder list saw: a signal reaches it only while the pid still has this start time.
struct ProcessIdentity {
    std::int32_t pid = 0;
    quint64 startTime = 0; // 0: never read, so the process cannot be told apart from a successor

    bool operator==(const ProcessIdentity&) const = default;
};

} // namespace tovrin
