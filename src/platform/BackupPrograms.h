#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tovrin {

// How a backup program's process takes part in a backup.
enum class BackupProgramKind {
    job,    // writes the backup itself; stopped with its own graceful signal
    app,    // a front end or scheduler; never signalled (its job or copier is)
    copier, // a file copier a backup program runs (rsync, cp, ...): part of a backup only under one
};

struct BackupProgram {
    QString processName; // as /proc names it (a script by its name without extension)
    QString displayName; // what users call it
    BackupProgramKind kind = BackupProgramKind::job;
    int stopSignal = 0; // what the program does on Ctrl-C; for apps none
};

// Every backup program and copier Tovrin knows, in one table; the roles, the backup tool and its
// usage text are read from it.
const QList<BackupProgram>& backupPrograms();
// The entry whose name a process runs under (names cut at 15 bytes as the kernel cuts them).
std::optional<BackupProgram> backupProgram(const QString& processName);
// Whether a process of that name is a backup program's own (a copier is not).
bool isBackupProgram(const QString& processName);
// The backup programs' process names, in the table's order (copiers left out).
QStringList backupProgramProcessNames();
// The backup programs' names for users, each once, in the table's order (copiers left out).
QStringList backupProgramDisplayNames();

} // namespace tovrin
