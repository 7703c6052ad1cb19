#pragma once

#include "platform/ProcessInfo.h"

#include <QString>
#include <QStringList>

namespace tovrin {

// What the processes around a holder say about quitting it, read before anything is sent: a
// signal to it may end others that never touched the volume, or work the user has not saved.
struct ProcessSurroundings {
    // It has a terminal and shows no windows of its own: someone typed into it. `terminal` is the
    // program drawing that terminal ("xterm"), when found among its ancestors.
    bool inTerminal = false;
    QString terminal;
    ProcessIdentity terminalProcess{}; // whose window shows it

    // An X server or Wayland compositor (it listens where display clients connect): every
    // window of the session goes with it.
    bool displayServer = false;
    // It shows windows that only a signal could reach from here (another user's session, as the
    // holder service sees it): ending it would lose unsaved work without asking.
    bool windowsOutOfReach = false;
    // Programs it started (children, grandchildren) that show windows: ending it first may end
    // them. A few names.
    QStringList windowedDescendants;
    // It draws a terminal (a terminal window, tmux) in which these programs run: closing it would
    // end them without asking. A few names.
    QStringList terminalPrograms;
    // The first process of a pid namespace (a container): when it ends, the kernel ends every
    // process of that namespace. How many others it holds.
    int namespaceMembers = 0;
    // It serves a file system or share from the volume to others (a FUSE daemon, a file server):
    // ending it pulls the files from under whoever uses them. The mount point, when known.
    bool servesFiles = false;
    QString servedMount;
    QStringList servedMountUsers; // programs using that mount, a few names
};

} // namespace tovrin
