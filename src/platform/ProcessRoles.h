#pragma once

#include <QString>
#include <QStringList>

namespace tovrin {

// What the system's own processes are to Tovrin, by exact (case-sensitive) name: one table of
// roles, the platform's. A holder in one of these roles is never quit like a program.
enum class ProcessRole {
    ordinary,
    backupDaemon,     // runs a backup: stop the backup instead (also a system service)
    systemService,    // backup or migration service: quit only with administrator rights
    indexer,          // indexing and file-event services: reported, never quit
};

ProcessRole roleOf(const QString& name);

// The names behind the roles, in the table's order.
// Backup and migration services ("system services").
const QStringList& systemProcessNames();
// The backup daemons among them.
const QStringList& backupProcessNames();
// Indexing and file-event services, never quit.
const QStringList& protectedProcessNames();

} // namespace tovrin
