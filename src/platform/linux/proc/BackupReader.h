#pragma once

#include "platform/RunningBackup.h"
#include "platform/linux/mounts/MountEntry.h"
#include "platform/linux/proc/ProcHolderScan.h"

#include <QList>

#include <vector>

namespace tovrin {

// What tells the backups at work from a process table the survey has already read. The backup
// layer knows the programs and where they write; the platform only hands it what it read.
class BackupReader {
public:
    virtual ~BackupReader() = default;
    virtual QList<RunningBackup> backupsAmong(const std::vector<MountEntry>& mounts,
                                              const QList<ProcessEntry>& processes) const = 0;
};

} // namespace tovrin
