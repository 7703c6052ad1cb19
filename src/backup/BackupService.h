#pragma once

#include "backup/BackupStatus.h"
#include "platform/HolderScan.h"
#include "processes/BlockingProcess.h"
#include "processes/ToolPaths.h"

#include <QCoroTask>
#include <QStringList>

#include <chrono>
#include <functional>

namespace tovrin {

class CommandRunner;
class Processes;
class ProcessDetector;

// The backups a volume's holders may belong to.
struct BackupHolders {
    QList<BlockingProcess> processes;
    // The program of a backup known to write to the volume none of whose processes is known; empty
    // otherwise.
    QString unseenProgram;
};

// Finds the backups at work and the volumes they hold, stops them, and judges whether a backup
// refused an unmount. No stored state beyond the tool paths.
class BackupService {
public:
    static constexpr std::chrono::milliseconds statusTimeout{5000};
    static constexpr std::chrono::milliseconds stopTimeout{15000};
    // An administrator prompt waits for a person; this only bounds one nobody answers.
    static constexpr std::chrono::milliseconds promptTimeout{10 * 60 * 1000};
    static constexpr std::chrono::milliseconds pgrepTimeout{2000};

    // With the processes to look at, what the tools' flags name as built in is looked up in this process.
    explicit BackupService(const CommandRunner& runner, ToolPaths tools = ToolPaths::fromEnvironment(),
                           Processes* platform = nullptr);

    const ToolPaths& tools() const { return m_tools; }
    // Whether the backups come from this process's own look through /proc (and so can come from the
    // same look as the holders).
    bool readsBackupsItself() const { return m_processes && m_tools.builtInBackupStatus; }

    // The backups at work: from this process's own look, or from the backup tool's answer (not
    // known when the tool is missing, fails or answers anything else).
    QCoro::Task<BackupStatus> status() const;
    static bool isBackupActive(const QString& volumePath, const BackupStatus& status);

    // Empty on success. With a volume path, only backups that write to or hold that volume are
    // asked to stop; one running as another user is then stopped with administrator rights.
    QCoro::Task<std::optional<BackupStopError>> stopBackup(QString volumePath = QString()) const;
    QCoro::Task<QList<std::int32_t>> pids(QString processName) const;
    QCoro::Task<RunningProcessMap> runningBackupPrograms() const;
    // The status with, when it is not known, the running backup programs.
    QCoro::Task<BackupState> backupState() const;
    // The same from the two lookups, the second only when the status is not known.
    static QCoro::Task<BackupState> readBackupState(std::function<QCoro::Task<BackupStatus>()> status,
                                                    std::function<QCoro::Task<RunningProcessMap>()> running);
    static QList<std::int32_t> parsePids(const QString& output, qsizetype limit);
    // The processes of the backups that write to the volume; with the status not known, every
    // running backup program.
    static BackupHolders backupHolders(const QString& volumePath, const BackupStatus& status,
                                       const RunningProcessMap& runningPrograms);
    // The same, each looked up in the process table. A program found by its name alone is kept only
    // when it is a backup program: a pid lookup that answers wrongly names no holder.
    static BackupHolders identifiedBackupHolders(const ProcessDetector& detector, const QString& volumePath,
                                                 const BackupStatus& status,
                                                 const RunningProcessMap& runningPrograms);
    static BackupActivity backupActivityAt(const BackupStatus& status, const QString& volumePath);

private:
    QCoro::Task<ProcessSurvey> survey() const;

    const CommandRunner& m_runner;
    ToolPaths m_tools;
    Processes* m_processes = nullptr;
};

} // namespace tovrin
