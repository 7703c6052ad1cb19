/*
 * Runs a small function in a child that shares this process's memory, on a mapped region holding
 * both its argument and its stack. The caller of start() owns that region through the returned
 * struct until it calls release() after reaping, or abandon(), which hands the region to the
 * reaper. Unmapping it earlier would pull the stack from under a running child.
 */
#include "platform/linux/children/MemorySharingChild.h"

#include "platform/linux/children/ChildReaper.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace tovrin {

namespace {

constexpr size_t kStackSize = size_t{64} * 1024;
constexpr size_t kRegionSize = MemorySharingChild::argumentSpace + kStackSize;

} // namespace

MemorySharingChild MemorySharingChild::start(int (*body)(void*), const void* argument, size_t size,
                                             int& error) {
    MemorySharingChild child;
    if (size > argumentSpace) {
        error = E2BIG;
        return child;
    }
    void* const region =
        ::mmap(nullptr, kRegionSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (region == MAP_FAILED) {
        error = errno;
        return child;
    }
    // The argument lasts as long as the child, whatever the caller's copy does meanwhile.
    std::memcpy(region, argument, size);
    // The child gets the region's top as its stack, 80 KiB above the argument at the bottom, since
    // the stack grows down.
    const pid_t pid = ::clone(body, static_cast<char*>(region) + kRegionSize, CLONE_VM | SIGCHLD, region);
    if (pid < 0) {
        error = errno;
        ::munmap(region, kRegionSize);
        return child;
    }
    child.pid = pid;
    child.region = region;
    return child;
}

void MemorySharingChild::release() {
    if (region)
        ::munmap(std::exchange(region, nullptr), kRegionSize);
    pid = -1;
}

void MemorySharingChild::abandon(std::function<void()> afterwards) {
    // Nothing was started, so `afterwards` is not called either.
    if (pid < 0)
        return;
    const pid_t child = std::exchange(pid, -1);
    ::kill(child, SIGKILL); // takes effect once the kernel lets go
    // Its stack is in use until it has ended.
    reapWhenEnded(child, [stack = std::exchange(region, nullptr), afterwards = std::move(afterwards)] {
        ::munmap(stack, kRegionSize);
        if (afterwards)
            afterwards();
    });
}

// Runs in the child: raw system calls only.
__attribute__((no_sanitize_address)) void MemorySharingChild::keepOnly(const char* name, int kept) {
    // With `kept` 5 this closes 0 to 4, then 6 and up; with 0 the first range is skipped, as 0 - 1
    // would wrap to the largest unsigned value.
    const auto descriptor = static_cast<unsigned>(kept);
    ::syscall(SYS_prctl, PR_SET_NAME, name, 0UL, 0UL, 0UL);
    if (descriptor > 0)
        ::syscall(SYS_close_range, 0U, descriptor - 1, 0U);
    ::syscall(SYS_close_range, descriptor + 1, ~0U, 0U);
}

} // namespace tovrin
