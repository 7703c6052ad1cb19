#pragma once

#include "platform/BackupPrograms.h"
#include "platform/RunningBackup.h"
#include "platform/linux/mounts/MountEntry.h"
#include "platform/linux/proc/BackupReader.h"
#include "platform/linux/proc/ProcHolderScan.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

#include <sys/types.h>

namespace tovrin::backuputil {

// One process taking part in a backup.
struct BackupMember {
    pid_t pid = 0;
    pid_t parent = 0;
    quint64 startTime = 0;
    QString name;
    BackupProgram program;
    // Paths it writes to or names as its target, and everything it has open or stands in.
    QStringList destinations;
    QStringList touched;
};

// A backup program at work: its topmost process and every backup process and copier under it.
struct BackupSession {
    QString toolName; // the topmost backup program's name for users
    QList<BackupMember> members;
    // Mount points the backup writes to; every mount of the same file system is listed.
    QStringList destinationMounts;
    // Mount points of everything its processes have open or stand in, destinations included.
    QStringList touchedMounts;

    // The members to signal for a clean stop: each job, and each copier no job stands above.
    QList<BackupMember> membersToStop() const;
    // What the rest of Tovrin knows of it.
    RunningBackup summary() const;
};

// The backup sessions running now, from /proc. What cannot be read (other users' open files
// without root) is left out; the arguments still tell where a backup goes.
QList<BackupSession> findBackupSessions(const std::vector<MountEntry>& mounts);
// The same from a process table already read.
QList<BackupSession> findBackupSessions(const std::vector<MountEntry>& mounts,
                                        const QList<ProcessEntry>& table);

// Every mount point of the file system that holds `path` (its visible mount first); empty when
// no mount holds it.
QStringList mountPointsOf(const QString& path, const std::vector<MountEntry>& mounts);

// The platform's survey reads the backups through this.
class BackupSessionReader final : public BackupReader {
public:
    QList<RunningBackup> backupsAmong(const std::vector<MountEntry>& mounts,
                                      const QList<ProcessEntry>& processes) const override;
};

} // namespace tovrin::backuputil
