#pragma once

#include "backup/TimeMachineStatus.h"
#include "platform/HolderScan.h"
#include "processes/BlockingProcess.h"
#include "processes/ToolPaths.h"

#include <QCoroTask>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <functional>

namespace tovrin {

class Platform;

// Reads the backup tool's status, stops a backup, finds the backup and migration daemons, and
// judges whether the backup system refused an unmount. No stored state beyond the tool paths.
class TimeMachineService {
public:
    static constexpr std::chrono::milliseconds statusTimeout{5000};
    static constexpr std::chrono::milliseconds stopTimeout{15000};
    // An administrator prompt waits for a person; this only bounds one nobody answers.
    static constexpr std::chrono::milliseconds promptTimeout{10 * 60 * 1000};
    static constexpr std::chrono::milliseconds pgrepTimeout{2000};

    // With a platform, what the tools' flags name as built in is looked up in this process.
    explicit TimeMachineService(ToolPaths tools = ToolPaths::fromEnvironment(), Platform* platform = nullptr);

    const ToolPaths& tools() const { return m_tools; }
    // Whether the status and the backup programs both come from this process's look through /proc.
    bool readsBackupsItself() const {
        return m_platform && m_tools.builtInBackupStatus && m_tools.builtInProcessLookup;
    }

    // The status command's standard output; empty when the tool is missing, fails or prints
    // anything that is not UTF-8.
    QCoro::Task<QString> statusOutput() const;
    static QVariantMap statusDictionary(const QString& output);
    static bool statusFlag(const QVariant& value);
    static TimeMachineStatus parseStatus(const QString& output);
    static bool looksLikeStatus(const QString& output);
    static QString normalizedVolumePath(const QString& path);
    static bool isBackupActive(const QString& volumePath, const QString& statusOutput);
    static bool isBackupRunning(const QString& volumePath, const QString& statusOutput);

    // Empty on success. With a volume path, only backups that write to or hold that volume are
    // asked to stop; one running as another user is then stopped with administrator rights.
    QCoro::Task<std::optional<TimeMachineError>> stopBackup(QString volumePath = QString()) const;
    QCoro::Task<QList<std::int32_t>> pids(QString processName) const;
    QCoro::Task<RunningProcessMap> runningSystemProcesses() const;
    // The status with, when needed, the running backup programs: one look through /proc when this
    // process reads both itself.
    QCoro::Task<BackupState> backupState() const;
    // The same from the two lookups, the second only when the status does not name its processes.
    static QCoro::Task<BackupState> readBackupState(std::function<QCoro::Task<QString>()> status,
                                                    std::function<QCoro::Task<RunningProcessMap>()> running);
    static QList<std::int32_t> parsePids(const QString& output);
    // Whether the holders of a backup need the running backup programs looked up by name: only
    // when the status cannot be read, or a backup runs and the status does not name its processes.
    static bool needsRunningProcesses(const QString& statusOutput);
    static QList<BlockingProcess> timeMachineBlockingProcesses(const QString& volumePath,
                                                               const QString& statusOutput,
                                                               const RunningProcessMap& runningProcesses);
    // The backup program's name for users, from the status; empty when it gives none.
    static QString backupToolName(const QString& statusOutput, const QString& volumePath);
    static TimeMachineDissentActivity dissentActivity(const QString& statusOutput, const QString& volumePath,
                                                      bool migrationInProgress);

private:
    QCoro::Task<ProcessSurvey> survey() const;

    ToolPaths m_tools;
    Platform* m_platform = nullptr;
};

} // namespace tovrin
