#include "StopCommand.h"
#include "backup/linux/BackupSessions.h"
#include "backup/linux/StatusOutput.h"
#include "platform/linux/MountTable.h"
#include "support/PathCodec.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {

const char* const kUsage =
    "Usage: tovrin-backuputil status\n"
    "       tovrin-backuputil stopbackup [--destination MOUNTPOINT | --pid PID --start-time TICKS]\n"
    "\n"
    "Finds running backups (BorgBackup, restic, Kopia, Duplicity, Deja Dup, Timeshift, Back In Time,\n"
    "rsnapshot, Vorta, borgmatic) and where they write, or asks them to stop as they do on Ctrl-C.\n"
    "Exit status: 0 done, 1 failed, 2 bad usage, 3 not a backup, 4 the backup runs as another user.\n";

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = tovrin::decodeArguments(argc, argv);
    // Standing on a volume would hold it up.
    QDir::setCurrent(QStringLiteral("/"));
    const QString command = arguments.value(0);
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == QLatin1String("status") && arguments.size() == 1) {
        const QString text = tovrin::backuputil::statusText(
            tovrin::backuputil::findBackupSessions(tovrin::MountTable::read()));
        std::fputs(text.toUtf8().constData(), stdout);
        return 0;
    }
    if (command == QLatin1String("stopbackup"))
        return tovrin::backuputil::StopCommand::run(arguments.mid(1), stderr);
    std::fprintf(stderr, "tovrin-backuputil: %s\n%s",
                 command.isEmpty() ? "no command given" : "unknown command or argument", kUsage);
    return 2;
}
