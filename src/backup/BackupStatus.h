#pragma once

#include "platform/RunningBackup.h"

#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>

namespace tovrin {

// The backups at work; `known` is false when they could not be looked up (then no backup is
// ruled out).
struct BackupStatus {
    bool known = false;
    QList<RunningBackup> backups;
};

// Whether the backups are the likely party that refused an unmount.
enum class BackupActivity { idle, active, indeterminate };

// Process ids of running processes by exact name.
using RunningProcessMap = QMap<QString, QList<std::int32_t>>;

// What the holders of a backup are worked out from: the status and, when it is not known, the
// running backup programs.
struct BackupState {
    BackupStatus status;
    RunningProcessMap running;
};

// Why stopping a backup failed.
struct BackupStopError {
    enum class Kind { stopFailed, launchFailed };
    Kind kind = Kind::stopFailed;
    QString launchError; // for launchFailed: the runner's description

    QString description() const;
};

} // namespace tovrin
