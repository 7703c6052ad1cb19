#pragma once

#include <QList>
#include <QString>

#include <sys/types.h>

namespace tovrin::test {

// Open descriptors of this process.
int openDescriptorCount();
// Children of this process that have ended but were not reaped.
QList<pid_t> zombieChildren();
// Children of this process, whatever their state.
QList<pid_t> childProcesses();

// Waits (with the event loop running) until the process has a file, or its working directory, at
// or below `path`; false when it does not within the time.
bool waitUntilHolding(pid_t pid, const QString& path, int timeoutMs = 10000);
// Waits until the process runs under the command name `name` (a shell has reached its exec).
bool waitUntilNamed(pid_t pid, const QString& name, int timeoutMs = 10000);

} // namespace tovrin::test
