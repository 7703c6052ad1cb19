#pragma once

#include "platform/HolderScan.h"

#include <QHash>
#include <QString>

#include <sys/types.h>

namespace tovrin {

// A process as the process table shows it.
struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    quint64 startTime = 0;
    QString name;
};

// One pass over /proc for several file systems at once, matched by device number: each process's
// working directory, root, executable, open files and memory maps. A process that ends during the
// pass is skipped; one that cannot be read counts as unreadable. Asked for, the same pass also
// lists every live process (kernel threads and zombies, which hold nothing, left out).
struct ProcHolderScan {
    QHash<dev_t, QList<ScannedHolder>> holders;
    QList<ProcessEntry> processes;
    int unreadable = 0;
    QList<ScannedHolder> unreadableProcesses; // the first few of them, without a file

    static ProcHolderScan run(const QList<dev_t>& devices, bool withProcesses = false);
};

} // namespace tovrin
