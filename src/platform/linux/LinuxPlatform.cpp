#include "platform/linux/LinuxPlatform.h"

#include "platform/linux/DesktopModule.h"
#include "platform/linux/kernel/Pidfd.h"
#include "platform/linux/mounts/CacheFlush.h"
#include "platform/linux/mounts/DeviceWatcher.h"
#include "platform/linux/mounts/KernelHolds.h"
#include "platform/linux/mounts/LostWrites.h"
#include "platform/linux/mounts/MountTable.h"
#include "platform/linux/mounts/MountWatcher.h"
#include "platform/linux/proc/BackupReader.h"
#include "platform/linux/proc/DisplayClients.h"
#include "platform/linux/proc/MountNamespaces.h"
#include "platform/linux/proc/ProcHolderScan.h"
#include "platform/linux/proc/ProcStat.h"
#include "platform/linux/proc/ProcessFactsReader.h"
#include "platform/linux/proc/ProcessSurroundingsReader.h"
#include "platform/linux/windows/DisplayWindows.h"
#include "platform/linux/windows/SwayWindows.h"
#include "platform/linux/windows/WindowedApplication.h"
#include "support/PathCodec.h"
#include "support/UniqueFd.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tovrin {

namespace {

bool hasOption(const QString& options, QStringView name) {
    const auto parts = QStringView(options).split(QLatin1Char(','));
    for (auto part : parts) {
        if (part == name || part.startsWith(name.toString() + QLatin1Char('=')))
            return true;
    }
    return false;
}

QString optionValue(const QString& options, QStringView name) {
    const QString prefix = name.toString() + QLatin1Char('=');
    const auto parts = QStringView(options).split(QLatin1Char(','));
    for (auto part : parts) {
        if (part.startsWith(prefix))
            return part.mid(prefix.size()).toString();
    }
    return {};
}

} // namespace

LinuxPlatform::LinuxPlatform() : LinuxPlatform(Options{}) {}

LinuxPlatform::LinuxPlatform(Options options, QObject* parent)
    : FileSystems(parent), m_desktop(std::move(options.desktop)), m_backups(std::move(options.backups)),
      m_classifier(options.sysfsRoot), m_probe(options.udevDataDir, BlockDeviceProbe::defaultBlkid(),
                                               BlockDeviceProbe::answerLimit, options.sysfsRoot) {
    if (options.watchMounts && QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        m_watcher = new MountWatcher(
            &MountTable::read, [this](const MountEntry& entry) { return blockDevice(entry).has_value(); },
            this);
        connect(m_watcher, &MountWatcher::mounted, this, &FileSystems::volumeMounted);
        connect(m_watcher, &MountWatcher::unmounted, this, &FileSystems::volumeUnmounted);
        m_devices = new DeviceWatcher(this);
        connect(m_devices, &DeviceWatcher::blockDeviceRemoved, this,
                [this](quint64 device, const QString& name) {
                    // Still mounted: the kernel keeps a dead file system until someone takes it away.
                    const QString node = name.isEmpty() ? QString() : QStringLiteral("/dev/") + name;
                    for (const MountEntry& entry : MountTable::read()) {
                        if (entry.devno == dev_t(device) || (!node.isEmpty() && entry.source == node))
                            emit volumeDeviceRemoved(entry.target);
                    }
                });
    }
}

LinuxPlatform::~LinuxPlatform() = default;

std::optional<dev_t> LinuxPlatform::blockDevice(const MountEntry& entry) const {
    // The kernel's number is the device for most file systems; some (btrfs, fuseblk) report an
    // anonymous one, and then the source node tells.
    if (major(entry.devno) != 0 && m_classifier.isBlockDevice(entry.devno))
        return entry.devno;
    if (!entry.source.startsWith(QLatin1Char('/')))
        return std::nullopt;
    struct stat info {};
    if (::stat(encodePath(entry.source).constData(), &info) != 0 || !S_ISBLK(info.st_mode))
        return std::nullopt;
    if (!m_classifier.isBlockDevice(info.st_rdev))
        return std::nullopt;
    return info.st_rdev;
}

bool LinuxPlatform::isHidden(const MountEntry& entry, const QString& loopBackingFile) {
    if (hasOption(entry.userOptions, u"x-gvfs-hide"))
        return true;
    return entry.target.startsWith(QLatin1String("/snap/")) &&
           loopBackingFile.startsWith(QLatin1String("/var/lib/snapd/"));
}

bool LinuxPlatform::isSubtreeMount(const MountEntry& entry) {
    if (entry.root.isEmpty() || entry.root == QLatin1String("/"))
        return false;
    if (entry.fsType == QLatin1String("btrfs")) {
        QString subvolume = optionValue(entry.fsOptions, u"subvol");
        if (!subvolume.isEmpty() && !subvolume.startsWith(QLatin1Char('/')))
            subvolume.prepend(QLatin1Char('/'));
        if (subvolume == entry.root)
            return false;
    }
    return true;
}

std::optional<MountEntry> LinuxPlatform::volumeMountAt(const std::vector<MountEntry>& table,
                                                       const QString& path) const {
    const MountEntry* whole = nullptr;
    const MountEntry* visible = nullptr;
    for (const MountEntry& entry : table) {
        if (entry.target != path)
            continue;
        visible = &entry;
        if (!isSubtreeMount(entry) && blockDevice(entry))
            whole = &entry;
    }
    if (const MountEntry* found = whole ? whole : visible)
        return *found;
    return std::nullopt;
}

std::optional<MountEntry> LinuxPlatform::mountAt(const QString& path) {
    return volumeMountAt(*m_table.current(), path);
}

QStringList LinuxPlatform::mountedVolumePaths() {
    const auto table = m_table.current();
    const auto& entries = *table;
    QStringList paths;
    for (const MountEntry& entry : entries) {
        if (paths.contains(entry.target))
            continue;
        const auto devno = blockDevice(entry);
        if (!devno)
            continue;
        // A path names one volume, the one mounted there whole, whatever was mounted over it since.
        const std::optional<MountEntry> named = volumeMountAt(entries, entry.target);
        if (!named || named->id != entry.id)
            continue;
        QString backingFile;
        if (entry.target.startsWith(QLatin1String("/snap/"))) {
            if (const auto cls = m_classifier.classify(*devno))
                backingFile = cls->loopBackingFile;
        }
        if (isHidden(entry, backingFile))
            continue;
        paths.append(entry.target);
    }
    return paths;
}

VolumePropertiesResult LinuxPlatform::volumeProperties(const QString& path) {
    return volumePropertiesOf({path}).constFirst();
}

QList<VolumePropertiesResult> LinuxPlatform::volumePropertiesOf(const QStringList& paths) {
    return volumePropertiesOf(paths, true);
}

QList<VolumePropertiesResult> LinuxPlatform::volumeKindsOf(const QStringList& paths) {
    return volumePropertiesOf(paths, false);
}

QList<VolumePropertiesResult> LinuxPlatform::volumePropertiesOf(const QStringList& paths, bool readLabels) {
    QList<VolumePropertiesResult> results;
    QList<BlockDeviceProbe::Request> probed;
    QList<qsizetype> probedAt;
    for (const QString& path : paths) {
        const auto entry = mountAt(path);
        if (!entry) {
            results.append(VolumePropertiesResult::failure(
                QCoreApplication::translate("LinuxPlatform", "no file system is mounted at this path")));
            continue;
        }
        const auto devno = blockDevice(*entry);
        if (!devno) {
            results.append(VolumePropertiesResult::failure(
                QCoreApplication::translate("LinuxPlatform", "the mounted file system has no block device")));
            continue;
        }
        const auto cls = m_classifier.classify(*devno);
        if (!cls) {
            results.append(VolumePropertiesResult::failure(
                QCoreApplication::translate("LinuxPlatform", "the block device is unknown to sysfs")));
            continue;
        }
        VolumeProperties properties;
        // The system's own disks are never offered: their names are not worth a read of the disk.
        if (readLabels && (!cls->internal || cls->removable || cls->ejectable)) {
            probed.append({entry->source, *devno, entry->fsType});
            probedAt.append(results.size());
        }
        properties.removable = cls->removable;
        properties.ejectable = cls->ejectable;
        properties.internal = cls->internal;
        properties.browsable = !isHidden(*entry, cls->loopBackingFile);
        properties.device = quint64(*devno);
        // btrfs counts failed writes for good: what the count is now, near the mount, is kept so
        // that an eject can tell the ones since.
        if (readLabels && entry->fsType == QLatin1String("btrfs"))
            LostWrites().noteMount(*entry);
        results.append(VolumePropertiesResult::success(std::move(properties)));
    }
    const QList<FileSystemIdentity> identities = m_probe.identifyAll(probed);
    for (qsizetype k = 0; k < probedAt.size() && k < identities.size(); ++k) {
        VolumeProperties& properties = *results[probedAt[k]].properties;
        const FileSystemIdentity& identity = identities[k];
        properties.label = identity.label;
        properties.uuid = identity.uuid;
        properties.responding = identity.responding;
    }
    return results;
}

std::optional<bool> LinuxPlatform::isSnapshotMount(const QString& path) {
    const auto entry = mountAt(path);
    if (!entry)
        return std::nullopt;
    return isSubtreeMount(*entry);
}

std::optional<QString> LinuxPlatform::volumeUuid(const QString& path) {
    const auto entry = mountAt(path);
    if (!entry)
        return std::nullopt;
    const auto devno = blockDevice(*entry);
    if (!devno)
        return std::nullopt;
    return m_probe.identify(entry->source, *devno, entry->fsType).uuid;
}

bool LinuxPlatform::fileExists(const QString& path) {
    // Mount directories outlive their mounts here: what counts is that the volume is still there.
    return mountAt(path).has_value();
}

std::vector<MountEntry> LinuxPlatform::mountsOf(dev_t device) {
    std::vector<MountEntry> mounts;
    for (const auto& entry : *m_table.current()) {
        if (blockDevice(entry) == device)
            mounts.push_back(entry);
    }
    return mounts;
}

std::optional<bool> LinuxPlatform::isClaimed(dev_t device) {
    // The node's name from sysfs (there may be no /dev/block links without udev).
    QFile uevent(QStringLiteral("/sys/dev/block/%1:%2/uevent").arg(major(device)).arg(minor(device)));
    if (!uevent.open(QIODevice::ReadOnly))
        return false;
    QByteArray name;
    for (const QByteArray& line : uevent.readAll().split('\n')) {
        if (line.startsWith("DEVNAME="))
            name = line.mid(8);
    }
    if (name.isEmpty() || name.contains(".."))
        return false;
    if (UniqueFd(::open(("/dev/" + name).constData(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NONBLOCK)).isOpen())
        return false;
    if (errno == EACCES || errno == EPERM)
        return std::nullopt;
    return errno == EBUSY;
}

bool LinuxPlatform::isClaimedBeyondReach(dev_t device) {
    // What the kernel stacks on it, and the mounts of every namespace, show to anyone.
    QDir holders(QStringLiteral("/sys/dev/block/%1:%2/holders").arg(major(device)).arg(minor(device)));
    if (!holders.entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
        return true;
    int unreadable = 0;
    if (findNamespaceKeeping(device, QString(), &unreadable))
        return true;
    if (unreadable == 0)
        return false;
    // Some processes' mounts are closed to this user: root looks; without an answer it is not gone.
    DesktopModule* desktop = desktopForSystemBus();
    return desktop ? desktop->deviceClaimedSeenByService(device).value_or(true) : true;
}

bool LinuxPlatform::isFileSystemPresent(const QString& path, quint64 device) {
    if (device == 0)
        return mountAt(path).has_value();
    // A file system is its device: what the path shows now may be another one (the one it covered).
    if (!mountsOf(dev_t(device)).empty())
        return true;
    const std::optional<bool> claimed = isClaimed(dev_t(device));
    return claimed ? *claimed : isClaimedBeyondReach(dev_t(device));
}

std::vector<std::shared_ptr<DisplayWindows>> LinuxPlatform::windowManagers() {
    // Looked for once; when one of them went (the session ended, the compositor restarted), again.
    // Several quits look at once, each from a thread of its own.
    const std::lock_guard lock(m_windowManagersLock);
    const bool stale = std::any_of(m_windowManagers.cbegin(), m_windowManagers.cend(),
                                   [](const auto& manager) { return !manager->isUsable(); });
    if (m_windowManagersLooked && !stale)
        return m_windowManagers;
    m_windowManagers.clear();
    if (auto sway = SwayWindows::connect())
        m_windowManagers.push_back(std::move(sway));
    // The X display's and KWin's come with the desktop module, loaded only where one may answer.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        if (DesktopModule* module = desktop()) {
            for (auto& manager : module->windowManagers())
                m_windowManagers.push_back(std::move(manager));
        }
    }
    m_windowManagersLooked = true;
    return m_windowManagers;
}

std::shared_ptr<RunningApplication> LinuxPlatform::application(ProcessIdentity process) {
    if (!isProcessRunning(process))
        return nullptr;
    std::shared_ptr<DisplayWindows> blind; // one that closes windows by process without listing them
    for (const auto& manager : windowManagers()) {
        const std::optional<bool> has = manager->hasWindows(process.pid);
        if (has.value_or(false))
            return std::make_shared<WindowedApplication>(*this, process, manager);
        if (!has && !blind)
            blind = manager;
    }
    // Showing windows is being connected to a display, whatever the environment says; one that no
    // window manager here can reach is an application all the same, one that cannot be asked.
    if (DisplayClients::read().isDisplayClient(process.pid).value_or(false)) {
        DesktopModule* module =
            blind || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ? nullptr : desktop();
        return std::make_shared<WindowedApplication>(*this, process, std::move(blind),
                                                     module ? module->busApplications() : nullptr);
    }
    return nullptr;
}

std::optional<ProcessInfo> LinuxPlatform::processInfo(pid_t pid) {
    return readProcStat(pid);
}

void LinuxPlatform::refreshApplicationNames() {
    m_applications.refresh();
}

ProcessFacts LinuxPlatform::processFacts(pid_t pid) {
    ProcessFacts facts = readProcessFacts(pid);
    if (const auto application = m_applications.find(programOfProcess(pid))) {
        facts.application = application->name;
        facts.icon = application->icon;
    }
    // Root signals anyone; anyone else only their own processes.
    const uid_t self = ::geteuid();
    if (self == 0)
        return facts;
    const std::optional<uid_t> owner = readProcessOwner(pid);
    // The name was learnt by the pass that found the process; the number does where it was not.
    if (owner && *owner != self)
        facts.otherUser = m_userNames.known(*owner).value_or(QString::number(*owner));
    return facts;
}

void LinuxPlatform::learnOwnersOf(const QList<pid_t>& pids) {
    const uid_t self = ::geteuid();
    if (self == 0)
        return;
    for (const pid_t pid : pids) {
        const std::optional<uid_t> owner = readProcessOwner(pid);
        if (owner && *owner != self)
            m_userNames.learn(*owner);
    }
}

QList<ProcessSurroundings> LinuxPlatform::surroundingsOf(const QList<ProcessIdentity>& processes) {
    QList<ProcessSurroundings> around = readProcessSurroundings(processes);
    // Another user's descriptors are closed to this one: the holder service tells what they show.
    const uid_t self = ::geteuid();
    QList<qsizetype> others;
    QList<ProcessIdentity> asked;
    for (qsizetype i = 0; i < processes.size() && self != 0; ++i) {
        const std::optional<uid_t> owner = readProcessOwner(processes.at(i).pid);
        if (owner && *owner != self) {
            others.append(i);
            asked.append(processes.at(i));
        }
    }
    DesktopModule* desktop = asked.isEmpty() ? nullptr : desktopForSystemBus();
    const QList<ProcessSurroundings> seen =
        desktop ? desktop->surroundingsSeenByService(asked) : QList<ProcessSurroundings>();
    for (qsizetype i = 0; i < seen.size(); ++i)
        around[others.at(i)] = seen.at(i);
    return around;
}

pid_t LinuxPlatform::ownPid() const {
    return ::getpid();
}

namespace {

// What root could not read (a process of another user namespace, say), named.
QString unreadableText(const ProcHolderScan& scan) {
    QStringList named;
    for (const ScannedHolder& process : scan.unreadableProcesses)
        named.append(QStringLiteral("%1 (pid %2)").arg(process.name).arg(process.pid));
    if (scan.unreadable > named.size())
        named.append(QCoreApplication::translate("LinuxPlatform", "%n more", nullptr,
                                                 int(scan.unreadable - named.size())));
    return QCoreApplication::translate("LinuxPlatform", "%n process(es) could not be read: %1", nullptr,
                                       scan.unreadable)
        .arg(named.join(QStringLiteral(", ")));
}

} // namespace

ProcessSurvey LinuxPlatform::surveyProcesses(const QStringList& paths, bool withBackups) {
    // Each volume's file system as its mount shows it: what the path shows now may be something
    // mounted over it, and btrfs numbers its subvolumes apart from the mount table.
    const auto table = m_table.current();
    QList<std::optional<dev_t>> devices;
    QList<ScanTarget> wanted;
    for (const QString& path : paths) {
        const std::optional<MountEntry> entry = volumeMountAt(*table, path);
        if (!entry || !blockDevice(*entry)) {
            devices.append(std::nullopt);
            continue;
        }
        std::optional<dev_t> seen;
        struct stat mounted {};
        if (MountTable::coversOf(*table, *entry).empty() &&
            ::stat(encodePath(path).constData(), &mounted) == 0)
            seen = mounted.st_dev;
        wanted.append(ScanTarget::of(*entry, seen));
        devices.append(wanted.last().key);
    }
    // Another user's processes are the holder service's to look at, and it sees this user's too:
    // asked first, it spares this user's own look, which is needed only where it does not answer.
    QStringList asked;
    QList<qsizetype> at;
    for (qsizetype i = 0; i < devices.size(); ++i) {
        if (devices[i]) {
            asked.append(paths[i]);
            at.append(i);
        }
    }
    std::optional<QList<HolderServiceAnswer>> seen;
    if (::geteuid() != 0 && !asked.isEmpty())
        seen = holdersSeenByService(asked);
    const bool answered =
        seen && seen->size() == asked.size() &&
        std::all_of(seen->cbegin(), seen->cend(), [](const auto& a) { return a.scan.has_value(); });
    const bool readBackups = withBackups && m_backups;
    const ProcHolderScan scan =
        answered && !readBackups
            ? ProcHolderScan{}
            : ProcHolderScan::run(answered ? QList<ScanTarget>{} : wanted, *table, readBackups);
    ProcessSurvey survey;
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const auto& device = devices[i];
        if (!device) {
            HolderScan failed;
            failed.failed = true;
            survey.holders.append(failed);
            continue;
        }
        HolderScan own;
        own.holders = scan.holders.value(*device);
        own.unreadable = scan.unreadable;
        if (scan.unreadable > 0 && ::geteuid() == 0)
            own.unseen = unreadableText(scan);
        survey.holders.append(std::move(own));
    }
    // What this user could not look at, as the service saw it (or why it would not say).
    if (seen && (answered || scan.unreadable > 0)) {
        for (qsizetype k = 0; k < at.size() && k < seen->size(); ++k) {
            if ((*seen)[k].scan)
                survey.holders[at[k]] = *(*seen)[k].scan;
            else
                survey.holders[at[k]].unseen = (*seen)[k].whyNot;
        }
    }
    if (readBackups) {
        survey.backups = m_backups->backupsAmong(MountTable::read(), scan.processes);
        survey.backupsRead = true;
    }
    QList<pid_t> found;
    for (const HolderScan& holders : std::as_const(survey.holders)) {
        for (const ScannedHolder& holder : holders.holders)
            found.append(holder.pid);
    }
    for (const RunningBackup& backup : std::as_const(survey.backups)) {
        for (const RunningBackup::Process& process : backup.processes)
            found.append(process.pid);
    }
    learnOwnersOf(found);
    return survey;
}

bool LinuxPlatform::seesEveryProcess() {
    const uid_t self = ::geteuid();
    if (self == 0)
        return true;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool all = true;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(proc), entry->d_name, &info, 0) == 0 && info.st_uid != self) {
            all = false;
            break;
        }
    }
    ::closedir(proc);
    return all;
}

DesktopModule* LinuxPlatform::desktop() {
    return m_desktop ? m_desktop->module() : nullptr;
}

DesktopModule* LinuxPlatform::desktopForSystemBus() {
    return m_desktop ? m_desktop->moduleForSystemBus() : nullptr;
}

QList<HolderServiceAnswer> LinuxPlatform::holdersSeenByService(const QStringList& paths) {
    DesktopModule* desktop = desktopForSystemBus();
    QList<HolderServiceAnswer> seen =
        desktop ? desktop->holdersSeenByService(paths) : QList<HolderServiceAnswer>(paths.size());
    QList<pid_t> found;
    for (const HolderServiceAnswer& answer : seen) {
        for (const ScannedHolder& holder : answer.scan ? answer.scan->holders : QList<ScannedHolder>())
            found.append(holder.pid);
    }
    learnOwnersOf(found);
    return seen;
}

RemovalAftermath LinuxPlatform::cleanUpRemovedVolume(const QString& path) {
    RemovalAftermath after;
    const std::vector<MountEntry> table = MountTable::read();
    const std::optional<MountEntry> entry = volumeMountAt(table, path);
    if (!entry) {
        after.mountRemoved = true; // taken away already (udisks does so for a vanished device)
        return after;
    }
    // Only a mount whose device is really gone is touched here.
    if (blockDevice(*entry))
        return after;
    // What was cached for it can only fail to be written now; a flush that succeeds had nothing.
    using Flush = CacheFlush::Outcome::Kind;
    switch (CacheFlush::run(
                *entry, entry->devno, [](const CacheProgress&) {}, std::chrono::seconds(5))
                .kind) {
    case Flush::written:
        // A write error an earlier flush took is lost data all the same.
        after.unwritten = LostWrites().since(*entry) ? RemovalAftermath::Unwritten::lost
                                                     : RemovalAftermath::Unwritten::none;
        break;
    case Flush::writeError:
        after.unwritten = RemovalAftermath::Unwritten::lost;
        break;
    case Flush::stalled:
    case Flush::unchecked:
        break;
    }
    // A file system without its device: detaching it is all that can be done, and what udisks
    // does too; programs that still have files there keep them until they let go.
    // The path reaches only the topmost mount: one covered by another file system stays.
    if (::geteuid() == 0 && MountTable::coversOf(table, *entry).empty())
        after.mountRemoved = ::umount2(encodePath(path).constData(), MNT_DETACH | UMOUNT_NOFOLLOW) == 0;
    return after;
}

QList<CacheWrite> LinuxPlatform::writeOutCaches(const QStringList& paths, std::chrono::milliseconds limit) {
    const auto giveUpAt = std::chrono::steady_clock::now() + limit;
    const auto table = m_table.current();
    QList<CacheWrite> outcomes(paths.size(), CacheWrite::unchecked);
    // One thread each: a drive that stopped must not take the time the others need.
    std::vector<std::unique_ptr<QThread>> flushes;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        std::optional<MountEntry> entry = volumeMountAt(*table, paths[i]);
        const std::optional<dev_t> device = entry ? blockDevice(*entry) : std::nullopt;
        if (!device)
            continue;
        flushes.emplace_back(QThread::create(
            [entry = std::move(*entry), device = *device, limit, giveUpAt, &outcome = outcomes[i]] {
                using Flush = CacheFlush::Outcome::Kind;
                switch (CacheFlush::run(
                            entry, device, [](const CacheProgress&) {}, limit, giveUpAt)
                            .kind) {
                case Flush::written:
                    outcome = CacheWrite::written;
                    break;
                case Flush::writeError:
                    LostWrites().recordFailedFlush(entry);
                    outcome = CacheWrite::lost;
                    break;
                case Flush::stalled:
                    outcome = CacheWrite::unfinished;
                    break;
                case Flush::unchecked:
                    break;
                }
            }));
        flushes.back()->start();
    }
    for (const std::unique_ptr<QThread>& flush : flushes)
        flush->wait();
    return outcomes;
}

QList<KernelHold> LinuxPlatform::kernelHolds(const QString& path) {
    return kernelHoldsOf({path}).constFirst();
}

QList<QList<KernelHold>> LinuxPlatform::kernelHoldsOf(const QStringList& paths) {
    const auto table = m_table.current();
    const KernelFileHolds files = KernelFileHolds::read();
    QList<QList<KernelHold>> holds;
    holds.reserve(paths.size());
    for (const QString& path : paths) {
        const std::optional<MountEntry> entry = volumeMountAt(*table, path);
        const std::optional<dev_t> device = entry ? blockDevice(*entry) : std::nullopt;
        holds.append(device ? findKernelHolds(*entry, *device, *table, files) : QList<KernelHold>());
    }
    return holds;
}

QStringList LinuxPlatform::mountsInside(const QString& path) {
    const auto table = m_table.current();
    const std::optional<MountEntry> entry = volumeMountAt(*table, path);
    QStringList inside;
    if (!entry || !blockDevice(*entry))
        return inside;
    for (const KernelHold& hold : mountsInsideOf(*entry, *table)) {
        if (!inside.contains(hold.filePath))
            inside.append(hold.filePath);
    }
    return inside;
}

QStringList LinuxPlatform::lostWritesOf(const QStringList& paths) {
    const auto table = m_table.current();
    const LostWrites lost;
    QStringList why;
    why.reserve(paths.size());
    for (const QString& path : paths) {
        const std::optional<MountEntry> entry = volumeMountAt(*table, path);
        why.append(entry && blockDevice(*entry) ? lost.since(*entry).value_or(QString()) : QString());
    }
    return why;
}

bool LinuxPlatform::holderServiceAnswers() {
    DesktopModule* desktop = desktopForSystemBus();
    return desktop && desktop->holderServiceAnswers();
}

QCoro::Task<SignalResult> LinuxPlatform::deliverSignalAsAdministrator(ProcessIdentity process, int signal) {
    if (signal != SIGTERM && signal != SIGKILL)
        co_return SignalResult::failed;
    DesktopModule* desktop = desktopForSystemBus();
    if (!desktop)
        co_return SignalResult::failed;
    const SignalResult result = co_await desktop->quitThroughHolderService(process, signal == SIGKILL);
    co_return result;
}

SignalResult LinuxPlatform::deliverSignal(ProcessIdentity process, int signal) {
    // The pidfd pins the process: once it is open, the start time read next belongs to the process
    // the signal will reach, whatever happens to the pid meanwhile.
    const UniqueFd pidFd(pidfdOpen(process.pid));
    if (pidFd.get() < 0)
        return errno == ESRCH ? SignalResult::noSuchProcess : SignalResult::failed;
    SignalResult result = SignalResult::delivered;
    const auto info = readProcStat(process.pid);
    if (!info || info->ended || info->startTime != process.startTime) {
        result = SignalResult::noSuchProcess;
    } else if (pidfdSendSignal(pidFd.get(), signal) != 0) {
        result = errno == ESRCH   ? SignalResult::noSuchProcess
                 : errno == EPERM ? SignalResult::permissionDenied
                                  : SignalResult::failed;
    }
    return result;
}

} // namespace tovrin
