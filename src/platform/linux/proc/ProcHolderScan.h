#pragma once

#include "platform/HolderScan.h"
#include "platform/linux/mounts/MountEntry.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

#include <sys/types.h>

namespace tovrin {

// A process as the process table shows it.
struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    quint64 startTime = 0;
    QString name;
};

// A file system a scan looks for, by whatever its files report. A file's device number is not
// enough: btrfs gives each subvolume a number of its own, which no mount table shows; the mount a
// file was reached through names its file system whatever number it reports.
struct ScanTarget {
    dev_t key = 0;        // its holders are listed under this: the file system's number in the mount table
    QList<dev_t> devices; // numbers its files report: the mount table's, and what a stat under a mount gave

    // The file system of `mount`; `seenAtPath` is what a stat of its path gave, when the path shows it.
    static ScanTarget of(const MountEntry& mount, std::optional<dev_t> seenAtPath = std::nullopt);
};

// One pass over /proc for several file systems at once: each process's working directory, root,
// executable, open files and memory maps, matched by device number or by the mount they were
// reached through (in a process of another mount namespace, by that namespace's table). A process
// that ends during the pass is skipped; one that cannot be read counts as unreadable. Asked for,
// the same pass also lists every live process (kernel threads and zombies, which hold nothing,
// left out).
struct ProcHolderScan {
    QHash<dev_t, QList<ScannedHolder>> holders;
    QList<ProcessEntry> processes;
    int unreadable = 0;
    QList<ScannedHolder> unreadableProcesses; // the first few of them, without a file

    // `table`: this namespace's mounts, which tell the file system of a file's mount.
    static ProcHolderScan run(const QList<ScanTarget>& targets, const std::vector<MountEntry>& table,
                              bool withProcesses = false);
    // File systems known only by their number in the mount table (this namespace's, read here).
    static ProcHolderScan run(const QList<dev_t>& devices, bool withProcesses = false);
};

} // namespace tovrin
