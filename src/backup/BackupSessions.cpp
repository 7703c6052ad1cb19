/*
 * Turns a process table and a mount table into backup sessions. Each backup process, and each
 * copier running under one, joins the session of its topmost backup ancestor. Its arguments,
 * environment, open files and working directory are then read from /proc as paths, and the mount
 * table turns those paths into mount points. Membership rests on names and parents in the table
 * alone, so a process whose files cannot be read still counts as a member. The /proc reads come
 * after the table was taken, so a process may have ended in between.
 */
#include "backup/BackupSessions.h"

#include "backup/BackupDestinations.h"
#include "platform/linux/proc/ProcHolderScan.h"
#include "platform/linux/proc/ProcessFactsReader.h"
#include "support/PathCodec.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <fcntl.h>
#include <unistd.h>

namespace tovrin::backuputil {

namespace {

QString linkTarget(const QByteArray& link) {
    char buffer[4096];
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    // readlink adds no terminator and cuts a long target without an error. A result that fills all
    // 4096 bytes may be incomplete, so the longest target accepted is 4095 bytes.
    if (n <= 0 || size_t(n) >= sizeof buffer)
        return {};
    return decodePath(QByteArray(buffer, int(n)));
}

QStringList splitNul(const QByteArray& bytes) {
    QStringList parts;
    for (const QByteArray& part : bytes.split('\0'))
        parts.append(decodePath(part));
    // Each entry ends with a NUL, so "borg\0create\0" splits into "borg", "create" and an empty
    // tail. Only that one tail is removed, which keeps arguments that are really empty.
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    return parts;
}

QHash<QString, QString> environmentOf(pid_t pid) {
    QHash<QString, QString> environment;
    for (const QString& entry : splitNul(readProcFile(pid, "environ"))) {
        const auto equals = entry.indexOf(QLatin1Char('='));
        // The first equals sign splits the entry, so "A=b=c" gives A the value "b=c". Entries with
        // no name or no equals sign are skipped.
        if (equals > 0)
            environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    return environment;
}

// Open files (those open for writing apart) and the working directory.
void readOpenFiles(pid_t pid, QStringList& writing, QStringList& touched) {
    const QByteArray base = "/proc/" + QByteArray::number(pid);
    const QString cwd = linkTarget(base + "/cwd");
    if (cwd.startsWith(QLatin1Char('/')))
        touched.append(cwd);
    QDir fds(QString::fromLatin1(base + "/fd"));
    const QStringList entries = fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    int examined = 0;
    for (const QString& entry : entries) {
        // Bounds the work for a process with very many descriptors; skipped entries count towards
        // the limit too.
        if (++examined > 4096)
            break;
        const QString target = linkTarget(base + "/fd/" + entry.toLatin1());
        if (!target.startsWith(QLatin1Char('/')))
            continue; // pipes, sockets, anonymous files
        // Recorded before fdinfo is opened, so a file whose flags cannot be read still counts as
        // held.
        touched.append(target);
        QFile info(QString::fromLatin1(base + "/fdinfo/") + entry);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : info.readAll().split('\n')) {
            if (line.startsWith("flags:")) {
                bool ok = false;
                // The flags are printed in octal. The access mode is a two-bit field in which
                // O_RDONLY is 0, so it has to be masked and compared: 0100001 leaves 1, O_WRONLY,
                // and the file counts as written to.
                const uint flags = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok && (flags & O_ACCMODE) != O_RDONLY)
                    writing.append(target);
                break;
            }
        }
    }
}

// A relative path is resolved against the other process's working directory, not this one's:
// "repo" in a process standing in /media/u/Disk becomes /media/u/Disk/repo. The result is empty
// when that directory cannot be read.
QString absoluteFrom(const QString& path, pid_t pid) {
    if (path.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(path);
    const QString cwd = linkTarget("/proc/" + QByteArray::number(pid) + "/cwd");
    return cwd.isEmpty() ? QString() : QDir::cleanPath(cwd + QLatin1Char('/') + path);
}

} // namespace

QStringList mountPointsOf(const QString& path, const std::vector<MountEntry>& mounts) {
    // The visible mount holding the path: the last of the longest matching targets.
    const MountEntry* holder = nullptr;
    for (const MountEntry& entry : mounts) {
        const QString& target = entry.target;
        // The added slash keeps /media/u/Disk2 from counting as inside /media/u/Disk. The root
        // needs its own test, because "/" plus a slash would match no clean path.
        const bool inside =
            path == target || target == QLatin1String("/") || path.startsWith(target + QLatin1Char('/'));
        // With equal lengths the later entry wins, since a later mount on the same target covers
        // the earlier one.
        if (inside && (!holder || target.size() >= holder->target.size()))
            holder = &entry;
    }
    if (!holder)
        return {};
    QStringList points{holder->target};
    // An equal device number means the same file system, as with bind mounts. The holder stays
    // first, which BackupStopCommand relies on.
    for (const MountEntry& entry : mounts) {
        if (entry.devno == holder->devno && !points.contains(entry.target))
            points.append(entry.target);
    }
    return points;
}

QList<BackupMember> BackupSession::membersToStop() const {
    QSet<pid_t> signalled;
    QHash<pid_t, const BackupMember*> byPid;
    for (const auto& member : members)
        byPid.insert(member.pid, &member);
    QList<BackupMember> chosen;
    for (const auto& member : members) {
        if (member.program.kind == BackupProgramKind::app)
            continue;
        // A job stops its own children; a copier under a job is left to it.
        bool coveredByJob = false;
        // With app 10, job 20 under it and copier 30 under that, 30 is covered and only 20 is
        // chosen. A copier directly under the app has no job above it and is chosen itself.
        for (pid_t up = member.parent; byPid.contains(up); up = byPid.value(up)->parent) {
            if (byPid.value(up)->program.kind == BackupProgramKind::job) {
                coveredByJob = true;
                break;
            }
        }
        if (!coveredByJob)
            chosen.append(member);
    }
    return chosen;
}

RunningBackup BackupSession::summary() const {
    RunningBackup backup{toolName, destinationMounts, {}};
    for (const BackupMember& member : members)
        backup.processes.append({member.pid, member.startTime, member.name});
    return backup;
}

QList<BackupSession> findBackupSessions(const std::vector<MountEntry>& mounts) {
    return findBackupSessions(mounts, ProcHolderScan::run({}, true).processes);
}

QList<BackupSession> findBackupSessions(const std::vector<MountEntry>& mounts,
                                        const QList<ProcessEntry>& table) {
    QHash<pid_t, const ProcessEntry*> byPid;
    for (const auto& entry : table)
        byPid.insert(entry.pid, &entry);
    const pid_t self = ::getpid();

    // Each backup process or copier under one belongs to the session of its topmost backup ancestor.
    QHash<pid_t, BackupSession> sessions; // by root pid
    // Keeps the sessions in table order, which the hash would not.
    QList<pid_t> order;
    for (const auto& entry : table) {
        if (entry.pid == self)
            continue;
        const std::optional<BackupProgram> program = backupProgram(entry.name);
        // A job or app starts as its own root. A copier starts with none and is dropped below
        // unless the walk finds a backup program above it.
        pid_t root = program && program->kind != BackupProgramKind::copier ? entry.pid : 0;
        // The walk goes on after a match, so the topmost one remains. For app 100, job 200, shell
        // 300 and copier 400, the root of 400 is first 200 and then 100; the shell is merely
        // passed through.
        for (pid_t up = entry.parent; up > 1 && byPid.contains(up); up = byPid.value(up)->parent) {
            if (isBackupProgram(byPid.value(up)->name))
                root = up;
        }
        // A copier is part of a backup only under one.
        if (!program || root == 0)
            continue;
        BackupMember member{entry.pid, entry.parent, entry.startTime, entry.name, *program, {}, {}};
        const QStringList arguments = splitNul(readProcFile(entry.pid, "cmdline"));
        QStringList writing;
        readOpenFiles(entry.pid, writing, member.touched);
        for (const QString& path : destinationArguments(entry.name, arguments, environmentOf(entry.pid))) {
            const QString absolute = absoluteFrom(path, entry.pid);
            if (!absolute.isEmpty())
                member.destinations.append(absolute);
        }
        // Files open for writing reveal targets the arguments do not name, but also bring in
        // caches and logs.
        member.destinations += writing;
        if (!sessions.contains(root)) {
            order.append(root);
            // Named after the root rather than this entry, because a child may come before its
            // root in the table.
            sessions[root].toolName = backupProgram(byPid.value(root)->name)->displayName;
        }
        sessions[root].members.append(member);
    }

    QList<BackupSession> result;
    for (const pid_t root : order) {
        BackupSession session = sessions.value(root);
        for (const auto& member : session.members) {
            for (const QString& path : member.destinations) {
                for (const QString& point : mountPointsOf(path, mounts)) {
                    // The root file system (a cache, a log) is never a drive to take off.
                    if (point != QLatin1String("/") && !session.destinationMounts.contains(point))
                        session.destinationMounts.append(point);
                }
            }
            // Destinations are included because a path named in the arguments need not be open
            // yet. Unlike above, the root file system is kept here.
            for (const QString& path : member.touched + member.destinations) {
                for (const QString& point : mountPointsOf(path, mounts)) {
                    if (!session.touchedMounts.contains(point))
                        session.touchedMounts.append(point);
                }
            }
        }
        result.append(session);
    }
    return result;
}

QList<RunningBackup> BackupSessionReader::backupsAmong(const std::vector<MountEntry>& mounts,
                                                       const QList<ProcessEntry>& processes) const {
    QList<RunningBackup> backups;
    for (const BackupSession& session : findBackupSessions(mounts, processes))
        backups.append(session.summary());
    return backups;
}

} // namespace tovrin::backuputil
