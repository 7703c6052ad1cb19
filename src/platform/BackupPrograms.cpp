/*
 * Answers questions about backup programs from a single constant table. The lookup by process name
 * walks the table and hands back a copy of the first matching entry; the yes/no test rests on that
 * lookup, while the two name lists filter the table themselves. Copiers can be looked up, but the
 * test and both lists pass over them.
 */
#include "platform/BackupPrograms.h"

#include "platform/ProcessRoles.h"

#include <csignal>

namespace tovrin {

const QList<BackupProgram>& backupPrograms() {
    // Ctrl-C is each job's clean stop: borg ends at a checkpoint or rolls back, restic and kopia
    // release their locks, duplicity cleans up its partial volume; rsnapshot removes its lock file
    // on TERM. Back In Time and Vorta run under their script's name; Déjà Dup's worker is duplicity
    // or restic.
    using K = BackupProgramKind;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Row order matters: the lookup takes the first match and the name lists come out in
    // this order. Apps carry signal 0, which asks for no signal.
    static const QList<BackupProgram> table{
        {QStringLiteral("borg"), QStringLiteral("BorgBackup"), K::job, SIGINT},
        {QStringLiteral("restic"), QStringLiteral("restic"), K::job, SIGINT},
        {QStringLiteral("kopia"), QStringLiteral("Kopia"), K::job, SIGINT},
        {QStringLiteral("duplicity"), QStringLiteral("Duplicity"), K::job, SIGINT},
        {QStringLiteral("rsnapshot"), QStringLiteral("rsnapshot"), K::job, SIGTERM},
        {QStringLiteral("deja-dup"), QStringLiteral("Déjà Dup"), K::app, 0},
        {QStringLiteral("timeshift"), QStringLiteral("Timeshift"), K::app, 0},
        {QStringLiteral("timeshift-gtk"), QStringLiteral("Timeshift"), K::app, 0},
        {QStringLiteral("backintime"), QStringLiteral("Back In Time"), K::app, 0},
        {QStringLiteral("backintime-qt"), QStringLiteral("Back In Time"), K::app, 0},
        {QStringLiteral("vorta"), QStringLiteral("Vorta"), K::app, 0},
        {QStringLiteral("borgmatic"), QStringLiteral("borgmatic"), K::app, 0},
        {QStringLiteral("rsync"), QStringLiteral("rsync"), K::copier, SIGTERM},
        {QStringLiteral("rclone"), QStringLiteral("rclone"), K::copier, SIGTERM},
        {QStringLiteral("cp"), QStringLiteral("cp"), K::copier, SIGTERM},
        {QStringLiteral("mv"), QStringLiteral("mv"), K::copier, SIGTERM},
        {QStringLiteral("rm"), QStringLiteral("rm"), K::copier, SIGTERM},
        {QStringLiteral("tar"), QStringLiteral("tar"), K::copier, SIGTERM},
        {QStringLiteral("gpg"), QStringLiteral("gpg"), K::copier, SIGTERM},
        {QStringLiteral("gpg2"), QStringLiteral("gpg2"), K::copier, SIGTERM},
        {QStringLiteral("ssh"), QStringLiteral("ssh"), K::copier, SIGTERM},
    };
    return table;
}

std::optional<BackupProgram> backupProgram(const QString& processName) {
    for (const BackupProgram& program : backupPrograms()) {
        // Compared through sameProcessName rather than ==, because a long name may reach us cut
        // short by the kernel.
        if (sameProcessName(processName, program.processName))
            return program;
    }
    return std::nullopt;
}

bool isBackupProgram(const QString& processName) {
    const std::optional<BackupProgram> program = backupProgram(processName);
    // The optional is tested before its kind is read, so an unknown name gives false. "borg" gives
    // true; "rsync" is in the table but gives false, being a copier.
    return program && program->kind != BackupProgramKind::copier;
}

QStringList backupProgramProcessNames() {
    QStringList names;
    for (const BackupProgram& program : backupPrograms()) {
        if (program.kind != BackupProgramKind::copier)
            names.append(program.processName);
    }
    return names;
}

QStringList backupProgramDisplayNames() {
    QStringList names;
    for (const BackupProgram& program : backupPrograms()) {
        // Several processes can share one display name: timeshift and timeshift-gtk both add
        // "Timeshift", which is kept once. Checking the list itself, rather than collecting into a
        // set, preserves the table's order.
        if (program.kind != BackupProgramKind::copier && !names.contains(program.displayName))
            names.append(program.displayName);
    }
    return names;
}

} // namespace tovrin
