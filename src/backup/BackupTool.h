#pragma once

#include <QStringList>

#include <cstdio>

namespace tovrin::backuputil {

// `stopbackup [--destination PATH | --pid PID --start-time TICKS]`: asks running backups to stop
// the way each program stops on Ctrl-C, and returns at once (a job may take a while to write its
// checkpoint). Without options every backup is asked; with --destination those that write to or
// hold the file system mounted at PATH; with --pid the backup that process belongs to, if that
// exact process (pid and start time) is part of one.
class BackupStopCommand {
public:
    enum Status { stopped = 0, failed = 1, usage = 2, notABackup = 3, needsAdministrator = 4 };

    static int run(const QStringList& arguments, std::FILE* err);
};

// The whole tool: `status` prints the backups at work as JSON (see BackupStatusJson.h),
// `stopbackup` is the command above; the usage text names every backup program Tovrin knows.
int runBackupTool(const QStringList& arguments, std::FILE* out, std::FILE* err);
QString backupToolUsage();

} // namespace tovrin::backuputil
