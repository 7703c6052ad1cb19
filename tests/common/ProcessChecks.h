#pragma once

#include <QList>

#include <sys/types.h>

namespace tovrin::test {

// Open descriptors of this process.
int openDescriptorCount();
// Children of this process that have ended but were not reaped.
QList<pid_t> zombieChildren();
// Children of this process, whatever their state.
QList<pid_t> childProcesses();

} // namespace tovrin::test
