#pragma once

#include <sys/types.h>

namespace tovrin {

// The tools this process has started and not yet reaped (every run of the command runner). They
// and their own children are this program at work, never holders of a volume. Thread-safe.
class OwnChildren {
public:
    static void add(pid_t pid);
    static void remove(pid_t pid);
    static bool contains(pid_t pid);
};

} // namespace tovrin
