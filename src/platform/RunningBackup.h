#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace tovrin {

// One backup at work, as one look through the processes finds it.
struct RunningBackup {
    struct Process {
        pid_t pid = 0;
        quint64 startTime = 0;
        QString name;
        friend bool operator==(const Process&, const Process&) = default;
    };
    QString program;               // the backup program's name for users
    QStringList destinationMounts; // every mount of each file system it writes to
    QList<Process> processes;      // every process of it; empty only when they are not known

    friend bool operator==(const RunningBackup&, const RunningBackup&) = default;
};

} // namespace tovrin
