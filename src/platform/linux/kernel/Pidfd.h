#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace tovrin {

// A descriptor that names one process for good: a signal sent through it cannot reach a process
// that took over the pid. Through syscall(): glibc's wrappers are newer than some of the systems
// we run on.
inline int pidfdOpen(pid_t pid) {
    return int(::syscall(SYS_pidfd_open, pid, 0));
}
inline int pidfdSendSignal(int pidFd, int signal) {
    return int(::syscall(SYS_pidfd_send_signal, pidFd, signal, nullptr, 0));
}

} // namespace tovrin
