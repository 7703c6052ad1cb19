#pragma once

#include "platform/ProcessInfo.h"
#include "platform/ProcessSurroundings.h"

#include <QByteArray>
#include <QList>

namespace tovrin {

// Whether the reader has a way to ask a program's windows to close. The holder service has none:
// every window it sees is out of its reach.
enum class WindowReach { askable, outOfReach };

// The surroundings of each of these processes, from one look at /proc and the local sockets.
QList<ProcessSurroundings> readProcessSurroundings(const QList<ProcessIdentity>& processes,
                                                   WindowReach reach = WindowReach::askable);

// Whether /proc/<pid>/status's NSpid line ("NSpid:\t4242\t1") is that of the first process of a
// pid namespace below the reader's.
bool isNamespaceInit(const QByteArray& status);

struct FuseMount {
    QString mountPoint;
    dev_t device = 0;
};
// The FUSE mounts in a mount table (mountinfo's text) whose mount points appear as arguments of a
// command line (NUL-separated): the mounts a FUSE daemon started with that line serves.
QList<FuseMount> fuseMountsNamedIn(const QByteArray& mountInfo, const QByteArray& commandLine);

} // namespace tovrin
