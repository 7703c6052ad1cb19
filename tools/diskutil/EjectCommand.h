#pragma once

#include <QCoroTask>
#include <QStringList>

#include <cstdio>

namespace tovrin::diskutil {

// `eject [force] <path>`: unmounts the file system mounted at <path> and lets go of its device.
// Exit 0 only when the file system is really unmounted; 1 when it could not be; 2 on bad usage.
// A refusal because something holds the volume is one line on standard error naming the first
// holder: Unmount of "<path>" failed: dissented by PID <pid> (<executable>).
class EjectCommand {
public:
    // Progress ("Writing cached data...") goes to `progress`, a line at a time.
    static QCoro::Task<int> run(QStringList arguments, std::FILE* err, std::FILE* progress);

    // The first line of the dissent message, kept on one line whatever the path holds.
    static QString dissentLine(const QString& mountPath, int pid, const QString& executable);
};

} // namespace tovrin::diskutil
