/*
 * Runs the command line of the backup tool: it prints the running sessions as JSON, or signals
 * their processes and turns the outcome into an exit status. A stop request is parsed first, then
 * its destination is checked against the mount table, and only after both have passed are sessions
 * found, filtered and signalled. Nothing waits for the signalled processes to end, so status 0
 * after a stop means they were asked, not that they have finished.
 */
#include "backup/BackupTool.h"

#include "backup/BackupSessions.h"
#include "backup/BackupStatusJson.h"
#include "platform/BackupPrograms.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/mounts/MountTable.h"
#include "support/PathCodec.h"

#include <QDir>

namespace tovrin::backuputil {

namespace {

void say(std::FILE* err, const QString& text) {
    // The text goes in as an argument, not as the format, so a percent sign in a path is printed
    // as it stands.
    std::fprintf(err, "%s\n", terminalText(text).toLocal8Bit().constData());
}

// Zero and empty stand for an option that was not given.
struct Request {
    QString destination;
    pid_t pid = 0;
    quint64 startTime = 0;
};

std::optional<Request> parse(const QStringList& arguments, QString& problem) {
    Request request;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        // Every option takes a value, and this is checked before the name, so a lone unknown
        // option is reported as lacking a value. When an option is repeated, the last value wins.
        if (i + 1 >= arguments.size()) {
            problem = QStringLiteral("%1 needs a value").arg(option);
            return std::nullopt;
        }
        const QString& value = arguments[++i];
        bool ok = true;
        if (option == QLatin1String("--destination"))
            request.destination = value;
        else if (option == QLatin1String("--pid"))
            request.pid = pid_t(value.toInt(&ok));
        else if (option == QLatin1String("--start-time"))
            request.startTime = value.toULongLong(&ok);
        else {
            problem = QStringLiteral("unknown option %1").arg(option);
            return std::nullopt;
        }
        if (!ok) {
            problem = QStringLiteral("%1 takes a number").arg(option);
            return std::nullopt;
        }
    }
    // A pid can be reused, so it identifies a process only together with its start time. "--pid
    // 4242" alone makes the two sides differ and is refused. A negative pid would name a process
    // group when signalled.
    if ((request.pid != 0) != (request.startTime != 0) || request.pid < 0) {
        problem = QStringLiteral("--pid and --start-time go together");
        return std::nullopt;
    }
    if (request.pid != 0 && !request.destination.isEmpty()) {
        problem = QStringLiteral("--pid and --destination exclude each other");
        return std::nullopt;
    }
    if (!request.destination.isEmpty() && !request.destination.startsWith(QLatin1Char('/'))) {
        problem = QStringLiteral("--destination takes an absolute path");
        return std::nullopt;
    }
    return request;
}

bool chosen(const BackupSession& session, const Request& request, const QStringList& destinationMounts) {
    if (request.pid != 0) {
        return std::any_of(session.members.cbegin(), session.members.cend(), [&](const BackupMember& m) {
            return m.pid == request.pid && m.startTime == request.startTime;
        });
    }
    if (request.destination.isEmpty())
        return true;
    // Touched mounts count as well as destinations, so a backup that merely has its working
    // directory on the volume is also chosen.
    return std::any_of(destinationMounts.cbegin(), destinationMounts.cend(), [&](const QString& point) {
        return session.destinationMounts.contains(point) || session.touchedMounts.contains(point);
    });
}

} // namespace

int BackupStopCommand::run(const QStringList& arguments, std::FILE* err) {
    QString problem;
    const std::optional<Request> request = parse(arguments, problem);
    if (!request) {
        say(err, QStringLiteral("tovrin-backuputil stopbackup: %1").arg(problem));
        return usage;
    }
    // The same table serves the destination check and the session search, so both compare mount
    // points from one reading.
    const std::vector<MountEntry> mounts = MountTable::read();
    QStringList destinationMounts;
    if (!request->destination.isEmpty()) {
        // The path is cleaned first, so /media/u/Disk/ is accepted for a mount at /media/u/Disk.
        // For /media/u/Disk/photos the first entry is /media/u/Disk, which differs, and the
        // request fails.
        destinationMounts = mountPointsOf(QDir::cleanPath(request->destination), mounts);
        // Only a mount point names a file system; a path inside one would widen the choice to it.
        if (destinationMounts.isEmpty() ||
            destinationMounts.first() != QDir::cleanPath(request->destination)) {
            say(err, QStringLiteral("tovrin-backuputil stopbackup: nothing is mounted at %1")
                         .arg(displayPath(request->destination)));
            return failed;
        }
    }

    LinuxPlatform::Options options;
    // The platform serves only to send signals here, so it has no need to follow mount changes.
    options.watchMounts = false;
    LinuxPlatform platform(options);
    bool anyChosen = false;
    bool denied = false;
    bool broken = false;
    for (const BackupSession& session : findBackupSessions(mounts)) {
        if (!chosen(session, *request, destinationMounts))
            continue;
        anyChosen = true;
        for (const BackupMember& member : session.membersToStop()) {
            // The start time from the scan goes along with the pid, so that a later process with
            // the same pid can be told apart.
            switch (platform.sendSignal(ProcessIdentity{member.pid, member.startTime},
                                        member.program.stopSignal)) {
            case SignalResult::delivered:
            case SignalResult::noSuchProcess:
            case SignalResult::refused:
                break;
            case SignalResult::permissionDenied:
                // The loop goes on after a denial or a failure, so the remaining members are still
                // asked.
                denied = true;
                break;
            case SignalResult::failed:
                broken = true;
                break;
            }
        }
    }
    // Only a request by pid treats finding nothing as an error. With a destination or no option,
    // no matching backup means there is nothing to stop, and the result is 0.
    if (request->pid != 0 && !anyChosen) {
        say(err, QStringLiteral("tovrin-backuputil stopbackup: process %1 is no running backup")
                     .arg(request->pid));
        return notABackup;
    }
    // Denial is reported ahead of other failures: when both happened the result is 4, which tells
    // the caller that administrator rights are needed.
    if (denied) {
        say(err, QStringLiteral("tovrin-backuputil stopbackup: the backup runs as another user"));
        return needsAdministrator;
    }
    return broken ? failed : stopped;
}

// The exit statuses in this text repeat the values of BackupStopCommand::Status, so the two have
// to change together.
QString backupToolUsage() {
    return QStringLiteral(
               "Usage: tovrin-backuputil status\n"
               "       tovrin-backuputil stopbackup [--destination MOUNTPOINT | --pid PID --start-time "
               "TICKS]\n"
               "\n"
               "Finds running backups (%1) and where they write, or asks them to stop as they do on Ctrl-C.\n"
               "Exit status: 0 done, 1 failed, 2 bad usage, 3 not a backup, 4 the backup runs as another "
               "user.\n")
        .arg(backupProgramDisplayNames().join(QStringLiteral(", ")));
}

int runBackupTool(const QStringList& arguments, std::FILE* out, std::FILE* err) {
    // value(0) gives an empty string when there are no arguments, where indexing would be out of
    // range; the last branch then reports that no command was given.
    const QString command = arguments.value(0);
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        std::fputs(backupToolUsage().toUtf8().constData(), out);
        return BackupStopCommand::stopped;
    }
    // A status command with extra arguments falls through to the usage error.
    if (command == QLatin1String("status") && arguments.size() == 1) {
        QList<RunningBackup> backups;
        for (const BackupSession& session : findBackupSessions(MountTable::read()))
            backups.append(session.summary());
        std::fputs(backupStatusJson(backups).constData(), out);
        return BackupStopCommand::stopped;
    }
    if (command == QLatin1String("stopbackup"))
        return BackupStopCommand::run(arguments.mid(1), err);
    std::fprintf(err, "tovrin-backuputil: %s\n%s",
                 command.isEmpty() ? "no command given" : "unknown command or argument",
                 backupToolUsage().toUtf8().constData());
    return BackupStopCommand::usage;
}

} // namespace tovrin::backuputil
