#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace tovrin::backuputil {

// How a backup program's process takes part in a backup.
enum class MemberKind {
    job,    // writes the backup itself; stopped with its own graceful signal
    app,    // a front end or scheduler; never signalled (its job or copier is)
    copier, // a file copier the backup program runs (rsync, cp, ...); stopped with SIGTERM
};

struct BackupTool {
    QString processName; // as /proc names it (see processNameFrom)
    QString displayName; // what the user knows it as
    MemberKind kind = MemberKind::job;
    int stopSignal = 0; // what the program does on Ctrl-C, for jobs
};

// The backup programs, by the name their processes run under; absent for any other name.
std::optional<BackupTool> backupTool(const QString& processName);
// A copier's entry (rsync, cp, tar, ...); absent for any other name.
std::optional<BackupTool> copier(const QString& processName);

// Where a process of `tool` writes, from its arguments and environment: local repository or
// target paths as written (relative ones are left for the caller to resolve). Remote targets
// (ssh, sftp, s3, ...) are no local path and are left out.
QStringList destinationArguments(const QString& processName, const QStringList& arguments,
                                 const QHash<QString, QString>& environment);

} // namespace tovrin::backuputil
