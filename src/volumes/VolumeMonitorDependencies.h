#pragma once

#include "backup/BackupService.h"
#include "platform/RemovalAftermath.h"
#include "processes/HolderReport.h"
#include "volumes/Volume.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <optional>

namespace tovrin {

class FileSystems;
class Processes;
class ProcessDetector;
class BackupService;

// What one look for the holders of several volumes found: a report for each path, in the order
// asked, and the backup status with the running backup programs.
struct HolderSurvey {
    QList<HolderReport> reports;
    QStringList lostWrites; // for each volume, why writes since its mount may be lost; empty: nothing says so
    BackupStatus backupStatus;
    RunningProcessMap running;
};

// What the volume monitor asks of the rest of the system. The scan and the single-volume read
// block on the file system; the monitor runs them on a worker.
struct VolumeMonitorDependencies {
    std::function<QList<Volume>()> scanMountedVolumes;
    std::function<std::optional<Volume>(const QString& path)> makeVolume;
    std::function<QCoro::Task<HolderSurvey>(QStringList paths)> survey;
    std::function<BackupHolders(const QString& path, const BackupStatus& status,
                                const RunningProcessMap& running)>
        backupHolders;
    // After the volume's device went away while mounted. Blocks.
    std::function<RemovalAftermath(const QString& path)> cleanUpRemovedVolume;

    // A survey made of one look per path (all at once), then the backups.
    static QCoro::Task<HolderSurvey> surveyEach(std::function<QCoro::Task<HolderReport>(QString)> detect,
                                                std::function<QCoro::Task<BackupState>()> backups,
                                                QStringList paths);

    static VolumeMonitorDependencies live(FileSystems& fileSystems, Processes& processes,
                                          const ProcessDetector& detector, const BackupService& backups);
};

} // namespace tovrin
