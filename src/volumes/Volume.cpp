/*
 * Answers questions about volumes and their holders that equality by path cannot: whether the
 * contents changed, whether a backup is at work and which program it is. Role and pid drive the
 * process checks. A backup known without its process is carried in unseenBackupProgram, which both
 * backup questions consult.
 */
#include "volumes/Volume.h"

#include <QSet>

#include <algorithm>

namespace tovrin {

bool anyIsBackup(const QList<BlockingProcess>& processes) {
    return std::any_of(processes.cbegin(), processes.cend(),
                       [](const BlockingProcess& p) { return isBackupSystemRole(p.role); });
}

bool sameContents(const QList<Volume>& a, const QList<Volume>& b) {
    auto sameProcesses = [](const QList<BlockingProcess>& x, const QList<BlockingProcess>& y) {
        // The four-iterator form of std::equal also compares lengths, so a list that is a prefix
        // of the other is not equal.
        return std::equal(
            x.begin(), x.end(), y.begin(), y.end(), [](const BlockingProcess& p, const BlockingProcess& q) {
                return p.pid == q.pid && p.name == q.name && p.filePath == q.filePath &&
                       p.startTime == q.startTime && p.startedTovrin == q.startedTovrin && p.role == q.role &&
                       p.unit == q.unit && p.application == q.application && p.icon == q.icon;
            });
    };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](const Volume& v, const Volume& w) {
        return v.name == w.name && v.path == w.path && v.volumeUuid == w.volumeUuid &&
               sameProcesses(v.blockingProcesses, w.blockingProcesses) &&
               v.holdersChecked == w.holdersChecked && v.holdersComplete == w.holdersComplete &&
               v.holdersNote == w.holdersNote && v.omittedHolders == w.omittedHolders &&
               v.responding == w.responding && v.kernelHolds == w.kernelHolds &&
               v.lostWrites == w.lostWrites && v.unseenBackupProgram == w.unseenBackupProgram;
    });
}

// With pids 1, 2 in `a` and 2, 3 in `b` the result is 1, 2, 3, and the entry for 2 is the one from
// `a`.
QList<BlockingProcess> mergedByPid(const QList<BlockingProcess>& a, const QList<BlockingProcess>& b) {
    QList<BlockingProcess> merged;
    QSet<std::int32_t> seen;
    for (const auto* list : {&a, &b}) {
        for (const auto& process : *list) {
            if (!seen.contains(process.pid)) {
                seen.insert(process.pid);
                merged.append(process);
            }
        }
    }
    return merged;
}

QString Volume::backupProgramName() const {
    for (const auto& process : blockingProcesses) {
        if (process.role != ProcessRole::backup)
            continue;
        // The qualification is needed: inside the member function the unqualified name finds the
        // member, which takes no argument.
        QString program = tovrin::backupProgramName(process.name);
        if (!program.isEmpty())
            return program;
    }
    // Reached when no listed backup process yields a name; still empty if no unseen program is
    // known.
    return unseenBackupProgram;
}

bool Volume::isBackingUp() const {
    return !unseenBackupProgram.isEmpty() || anyIsBackup(blockingProcesses);
}

} // namespace tovrin
