#pragma once

#include "platform/FileSystems.h"
#include "platform/Processes.h"
#include "platform/linux/UserNames.h"
#include "platform/linux/mounts/BlockDeviceProbe.h"
#include "platform/linux/mounts/MountEntry.h"
#include "platform/linux/mounts/MountTableCache.h"
#include "platform/linux/mounts/SysfsClassifier.h"
#include "platform/linux/proc/DesktopEntries.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tovrin {

class BackupReader;
class DeviceWatcher;
class MountWatcher;
class DesktopModule;
class DesktopModuleLoader;
class DisplayWindows;

// The file systems and the processes of this machine, which share its mount table: a holder is
// found by the file system its files are on.
class LinuxPlatform : public FileSystems, public Processes {
    Q_OBJECT
public:
    struct Options {
        QString sysfsRoot = QStringLiteral("/sys");
        QString udevDataDir = QStringLiteral("/run/udev/data");
        bool watchMounts = true;
        // The desktop's services (windows, the file manager, the holder service); none without.
        std::shared_ptr<DesktopModuleLoader> desktop;
        // Who tells the backups at work from the survey's look at the processes; without one a
        // survey cannot say which backups run.
        std::shared_ptr<const BackupReader> backups;
    };

    LinuxPlatform();
    explicit LinuxPlatform(Options options, QObject* parent = nullptr);
    ~LinuxPlatform() override;

    QStringList mountedVolumePaths() override;
    VolumePropertiesResult volumeProperties(const QString& path) override;
    QList<VolumePropertiesResult> volumePropertiesOf(const QStringList& paths) override;
    // Never a probe: the labels and UUIDs are not read.
    QList<VolumePropertiesResult> volumeKindsOf(const QStringList& paths) override;
    std::optional<bool> isSnapshotMount(const QString& path) override;
    std::optional<QString> volumeUuid(const QString& path) override;
    bool fileExists(const QString& path) override;
    bool isFileSystemPresent(const QString& path, quint64 device) override;
    // The device is held exclusively: by a mounted file system, or by one detached but still alive.
    // Absent when this program may not open the device to see.
    static std::optional<bool> isClaimed(dev_t device);

    std::shared_ptr<RunningApplication> application(ProcessIdentity process) override;
    std::optional<ProcessInfo> processInfo(pid_t pid) override;
    ProcessFacts processFacts(pid_t pid) override;
    void refreshApplicationNames() override;
    QList<ProcessSurroundings> surroundingsOf(const QList<ProcessIdentity>& processes) override;
    pid_t ownPid() const override;
    bool seesEveryProcess() override;
    ProcessSurvey surveyProcesses(const QStringList& paths, bool withBackups) override;
    QList<HolderServiceAnswer> holdersSeenByService(const QStringList& paths) override;
    bool holderServiceAnswers() override;
    QList<KernelHold> kernelHolds(const QString& path) override;
    QList<QList<KernelHold>> kernelHoldsOf(const QStringList& paths) override;
    QStringList mountsInside(const QString& path) override;
    QStringList lostWritesOf(const QStringList& paths) override;
    RemovalAftermath cleanUpRemovedVolume(const QString& path) override;
    QList<CacheWrite> writeOutCaches(const QStringList& paths, std::chrono::milliseconds limit) override;

    // The rules, public so that they can be tested on fixture tables.
    // The block device behind a mount, when it has one.
    std::optional<dev_t> blockDevice(const MountEntry& entry) const;
    // Mounts the desktop hides: marked x-gvfs-hide, or snap images.
    static bool isHidden(const MountEntry& entry, const QString& loopBackingFile);
    // A bind mount of a subtree (a btrfs subvolume mounted as such is not one).
    static bool isSubtreeMount(const MountEntry& entry);
    // The mount a volume's path names: the last file system of a block device mounted there whole,
    // even when something else (a tmpfs, a bind of one of its folders) was mounted over it since;
    // without one, what the path shows.
    std::optional<MountEntry> volumeMountAt(const std::vector<MountEntry>& table, const QString& path) const;
    // The mount table as it is now: parsed again only when the kernel says it changed.
    std::shared_ptr<const std::vector<MountEntry>> mountTable() { return m_table.current(); }

protected:
    SignalResult deliverSignal(ProcessIdentity process, int signal) override;
    QCoro::Task<SignalResult> deliverSignalAsAdministrator(ProcessIdentity process, int signal) override;

private:
    QList<VolumePropertiesResult> volumePropertiesOf(const QStringList& paths, bool readLabels);
    std::optional<MountEntry> mountAt(const QString& path);
    // The mounts whose file system lives on `device`, in table order.
    std::vector<MountEntry> mountsOf(dev_t device);

    DesktopModule* desktop();
    DesktopModule* desktopForSystemBus();
    // The names of the users running these processes, for processFacts to tell. Blocks: from the
    // worker that found them.
    void learnOwnersOf(const QList<pid_t>& pids);
    // Whether the file system on `device` lives on where this user cannot open the device to see.
    bool isClaimedBeyondReach(dev_t device);

    std::shared_ptr<DesktopModuleLoader> m_desktop;
    std::shared_ptr<const BackupReader> m_backups;
    SysfsClassifier m_classifier;
    MountTableCache m_table;
    BlockDeviceProbe m_probe;
    DesktopEntryIndex m_applications{DesktopEntryFolders::fromEnvironment()};
    UserNames m_userNames;
    MountWatcher* m_watcher = nullptr;
    DeviceWatcher* m_devices = nullptr;
    // The session's window managers that ask windows to close, once looked for.
    std::vector<std::shared_ptr<DisplayWindows>> windowManagers();
    std::mutex m_windowManagersLock;
    std::vector<std::shared_ptr<DisplayWindows>> m_windowManagers;
    bool m_windowManagersLooked = false;
};

} // namespace tovrin
