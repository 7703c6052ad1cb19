#pragma once

#include <QMap>
#include <QString>
#include <QList>

#include <cstdint>
#include <optional>

namespace tovrin {

struct TimeMachineStatus {
    bool isRunning = false;
    bool isStopping = false;
    std::optional<QString> destinationMountPoint; // as printed, not normalised
};

// Whether the backup system is the likely party that refused an unmount.
enum class TimeMachineDissentActivity { idle, active, indeterminate };

// Process ids of running processes by exact name.
using RunningProcessMap = QMap<QString, QList<std::int32_t>>;

// Why stopping a backup failed.
struct TimeMachineError {
    enum class Kind { stopFailed, launchFailed };
    Kind kind = Kind::stopFailed;
    QString launchError; // for launchFailed: the runner's description

    QString description() const;
};

} // namespace tovrin
