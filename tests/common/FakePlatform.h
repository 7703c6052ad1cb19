#pragma once

#include "platform/FileSystems.h"
#include "platform/Processes.h"
#include "processes/BlockingProcess.h"

#include <QHash>
#include <QMutex>
#include <QSet>

#include <functional>

namespace tovrin::test {

// File systems and processes whose volumes, processes and answers are set by the test, in one
// object as on the real machine (a signal may end a holder, an unmount change what is held).
// Thread-safe for the volume queries, like the real one.
class FakePlatform : public FileSystems, public Processes {
    Q_OBJECT
public:
    struct FakeVolume {
        QString path;
        VolumeProperties properties;
        std::optional<bool> snapshot = false; // absent: mount flags unreadable
        QString readError;                    // non-empty: reading properties fails
    };

    void addVolume(FakeVolume volume);
    void removeVolume(const QString& path);
    // Mounts or unmounts as the system would: the table changes, then the notification is sent.
    void mount(FakeVolume volume);
    void unmount(const QString& path);
    void setEnumerationFails(bool fails);

    // A process with a start time of its own (startTimeOf); `info` changes the rest.
    void addProcess(pid_t pid, bool permitted = true);
    void setProcessInfo(pid_t pid, ProcessInfo info);
    static quint64 startTimeOf(pid_t pid) { return 100000 + quint64(pid); }
    // A holder as detection would report a process added here, its role by this system's table;
    // "name@unit" runs in that system unit ("minidlnad@minidlna.service").
    static BlockingProcess holder(pid_t pid, const QString& name,
                                  const QString& filePath = QStringLiteral("/media/disk/file"));
    void removeProcess(pid_t pid);
    void setApplication(pid_t pid, std::shared_ptr<RunningApplication> app);

    QList<QPair<pid_t, int>> sentSignals() const;
    // Signals asked of the holder service, which sends them when the administrator consents.
    QList<QPair<pid_t, int>> administratorSignals() const;
    bool administratorConsents = false;

    QStringList mountedVolumePaths() override;
    VolumePropertiesResult volumeProperties(const QString& path) override;
    std::optional<bool> isSnapshotMount(const QString& path) override;
    std::optional<QString> volumeUuid(const QString& path) override;
    bool fileExists(const QString& path) override;
    bool isFileSystemPresent(const QString& path, quint64 device) override;
    // Devices whose file system lives on with no path (detached by a lazy unmount).
    QSet<quint64> detachedDevices;
    std::shared_ptr<RunningApplication> application(ProcessIdentity process) override;
    std::optional<ProcessInfo> processInfo(pid_t pid) override;
    // Empty facts unless set in `facts`.
    ProcessFacts processFacts(pid_t pid) override;
    QList<ProcessSurroundings> surroundingsOf(const QList<ProcessIdentity>& processes) override;
    pid_t ownPid() const override { return m_ownPid; }
    void setOwnPid(pid_t pid) { m_ownPid = pid; }
    bool seesEveryProcess() override { return seesEverything; }
    ProcessSurvey surveyProcesses(const QStringList& paths, bool withBackups) override {
        ProcessSurvey answer;
        for (const QString& path : paths)
            answer.holders.append(scans.value(path));
        if (withBackups) {
            answer.backups = backups;
            answer.backupsRead = true;
        }
        return answer;
    }
    // What surveyProcesses answers: holders by path, and the backups.
    QHash<QString, HolderScan> scans;
    QList<RunningBackup> backups;
    // Each write-out asked, in order, and what it answers (written unless set).
    QList<CacheWrite> writeOutCaches(const QStringList& paths, std::chrono::milliseconds limit) override;
    QList<QStringList> writeOuts() const;
    QHash<QString, CacheWrite> cacheWrites;

    QHash<pid_t, ProcessFacts> facts;
    QHash<pid_t, ProcessSurroundings> surroundings;
    bool seesEverything = true;
    // Called for every signal before it takes effect; may change the process table.
    std::function<void(pid_t, int)> onSignal;
    // Called for every look at the process table.
    std::function<void(pid_t)> onLookup;

protected:
    SignalResult deliverSignal(ProcessIdentity process, int signal) override;
    QCoro::Task<SignalResult> deliverSignalAsAdministrator(ProcessIdentity process, int signal) override;

private:
    SignalResult signalProcess(ProcessIdentity process, int signal, bool asAdministrator);

    struct FakeProcess {
        bool permitted = true;
        ProcessInfo info;
    };
    mutable QMutex m_mutex;
    pid_t m_ownPid = 10;
    QList<FakeVolume> m_volumes;
    bool m_enumerationFails = false;
    QHash<pid_t, FakeProcess> m_processes;
    QHash<pid_t, std::shared_ptr<RunningApplication>> m_applications;
    QList<QPair<pid_t, int>> m_signals;
    QList<QPair<pid_t, int>> m_administratorSignals;
    QList<QStringList> m_writeOuts;
};

} // namespace tovrin::test
