#pragma once

#include <functional>

#include <sys/types.h>

namespace tovrin {

// Reaps `child`, a child of this process left to end whenever the kernel lets it (killed while
// stuck on a drive), once it has ended, then runs `afterwards`: from the main thread's event
// loop, which watches the child's pidfd, so that no thread waits for it. Callable from any thread.
// Without an event loop (no application object) the child is left to this process's end.
void reapWhenEnded(pid_t child, std::function<void()> afterwards);

} // namespace tovrin
