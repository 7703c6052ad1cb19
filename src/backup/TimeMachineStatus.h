#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace tovrin {

// One running backup as the status lists it (the Linux backup tool lists each; tmutil none).
struct BackupSessionStatus {
    struct Process {
        std::int32_t pid = 0;
        quint64 startTime = 0;
        QString name;
    };
    QString tool;            // the backup program's name for users
    QStringList mountPoints; // every mount of the file system it writes to
    QList<Process> processes;
};

struct TimeMachineStatus {
    bool isRunning = false;
    bool isStopping = false;
    std::optional<QString> destinationMountPoint; // as printed, not normalised
    QString tool;                                 // the backup program's name, when the status gives it
    QList<BackupSessionStatus> sessions;
};

// Whether the backup system is the likely party that refused an unmount.
enum class TimeMachineDissentActivity { idle, active, indeterminate };

// Process ids of running processes by exact name.
using RunningProcessMap = QMap<QString, QList<std::int32_t>>;

// What the holders of a backup are worked out from: the status and, when it does not name its
// processes, the running backup programs.
struct BackupState {
    QString status;
    RunningProcessMap running;
};

// Why stopping a backup failed.
struct TimeMachineError {
    enum class Kind { stopFailed, launchFailed };
    Kind kind = Kind::stopFailed;
    QString launchError; // for launchFailed: the runner's description

    QString description() const;
};

} // namespace tovrin
