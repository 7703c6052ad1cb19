#pragma once

#include "platform/CacheProgress.h"
#include "platform/EjectRefusal.h"
#include "platform/linux/mounts/MountEntry.h"

#include <QString>

#include <chrono>
#include <functional>

namespace tovrin {

// Writes a file system's cached data out before it is unmounted, waiting as long as the device
// keeps taking data: a slow drive is waited for, one that stopped is given up on. While it waits
// it tells `writing` how far it has got, about once a second.
class CacheFlush {
public:
    static constexpr std::chrono::seconds stallLimit{30};

    struct Outcome {
        enum class Kind {
            written,
            stalled,    // the drive took nothing for the stall limit, or not all by `giveUpAt`: still writing
            writeError, // the kernel could not write some of it: that data is lost
            unchecked,  // the flush could not be started
        };
        Kind kind = Kind::written;
        QString why; // when not written
        // What `why` is made of, for the refusal.
        EjectRefusal::Reason reason = EjectRefusal::Reason::none;
        qint64 count = -1; // noProgress: seconds
        QString system;    // flushNotStarted: the system's words
    };

    // `giveUpAt`: where a moment is fixed for everything to be done (before the machine sleeps),
    // a drive still taking data then is left to finish on its own.
    static Outcome
    run(const MountEntry& mount, dev_t device, const std::function<void(const CacheProgress&)>& writing,
        std::chrono::milliseconds stall = stallLimit,
        std::chrono::steady_clock::time_point giveUpAt = std::chrono::steady_clock::time_point::max());
};

} // namespace tovrin
