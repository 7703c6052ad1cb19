#pragma once

#include <cstddef>
#include <functional>

#include <sys/types.h>

namespace tovrin {

// A child that runs a few system calls on this process's memory, on a stack of its own: starting
// it copies no address space, which costs more than an idle device's whole answer. Its body may
// make raw system calls only, and is not instrumented (sanitizers' bookkeeping is the parent's).
// An errno they set lands in the calling thread's: the exit status says how it went.
struct MemorySharingChild {
    // Room for the body's argument, page-aligned, where the stack (growing down) never reaches.
    static constexpr size_t argumentSpace = size_t{16} * 1024;

    pid_t pid = -1;         // -1: not started
    void* region = nullptr; // the argument's copy, then the stack

    // Starts `body` with a copy of `argument`; SIGCHLD when it ends. `error` is set when it could not.
    static MemorySharingChild start(int (*body)(void*), const void* argument, size_t size, int& error);
    // Once reaped: the stack is free again.
    void release();
    // Killed, and reaped whenever the kernel lets it end (a long-lived caller collects no zombies);
    // its stack is freed then, and `afterwards` runs.
    void abandon(std::function<void()> afterwards = {});

    // A body's first step: its own name, so that one left behind is listed for what it is, and
    // nothing open but `kept`, so that one left waiting keeps no other descriptor alive.
    static void keepOnly(const char* name, int kept);
};

} // namespace tovrin
