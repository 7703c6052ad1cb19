#include "platform/linux/proc/ProcHolderScan.h"

#include "platform/linux/mounts/MountTable.h"
#include "platform/linux/proc/ProcStat.h"
#include "support/PathCodec.h"
#include "support/UniqueFd.h"

#include <QSet>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <numeric>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace tovrin {

namespace {

QByteArray linkTarget(int dirFd, const char* name) {
    char buffer[4096];
    const ssize_t length = ::readlinkat(dirFd, name, buffer, sizeof buffer);
    return length > 0 ? QByteArray(buffer, length) : QByteArray();
}

// A /proc file, to its end. One of a single short line (stat, comm) comes whole in one read: for
// those a read that leaves room in the buffer is the end, and no second read looks for it.
enum class Length { any, oneLine };
QByteArray readAll(int dirFd, const char* name, Length length = Length::any) {
    UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return {};
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        data.append(buffer, n);
        if (length == Length::oneLine && size_t(n) < sizeof buffer)
            break;
    }
    return data;
}

// What a file reports, to the file system it is on: its device number, else its mount.
class TargetMatcher {
public:
    TargetMatcher(const QList<ScanTarget>& targets, const std::vector<MountEntry>& table) {
        for (const ScanTarget& target : targets) {
            m_keys.insert(target.key);
            m_byDevice.insert(target.key, target.key);
            for (dev_t device : target.devices)
                m_byDevice.insert(device, target.key);
        }
        for (const MountEntry& mount : table)
            m_mountDevice.insert(mount.id, mount.devno);
        struct stat own {};
        if (::stat("/proc/self/ns/mnt", &own) == 0)
            m_ownNamespace = own.st_ino;
    }
    bool isEmpty() const { return m_keys.isEmpty(); }
    std::optional<dev_t> byDevice(dev_t device) const {
        const auto it = m_byDevice.constFind(device);
        return it == m_byDevice.cend() ? std::nullopt : std::optional<dev_t>(*it);
    }
    // A mount of this namespace: its file system's key, if looked for. Absent, with `known` false,
    // for a mount this namespace does not have.
    std::optional<dev_t> byMount(int mountId, bool& known) const {
        const auto it = m_mountDevice.constFind(mountId);
        known = it != m_mountDevice.cend();
        return known ? keyOf(*it) : std::nullopt;
    }
    std::optional<dev_t> keyOf(dev_t tableDevice) const {
        return m_keys.contains(tableDevice) ? std::optional<dev_t>(tableDevice) : std::nullopt;
    }
    ino_t ownNamespace() const { return m_ownNamespace; }

private:
    QSet<dev_t> m_keys;
    QHash<dev_t, dev_t> m_byDevice;
    QHash<int, dev_t> m_mountDevice;
    ino_t m_ownNamespace = 0;
};

// The device numbers of a process's mounts by their ids, from its own table (reached through the
// open /proc folder of that process, not its pid, which may be another's by now).
QHash<int, dev_t> mountDevices(int pidDir) {
    QHash<int, dev_t> devices;
    for (const MountEntry& mount :
         MountTable::parseFile("/proc/self/fd/" + QByteArray::number(pidDir) + "/mountinfo"))
        devices.insert(mount.id, mount.devno);
    return devices;
}

// One process: which of the file systems it holds, each with its first file.
class ProcessLook {
public:
    // `unlisted`: mounts that no table of this namespace shows (internal ones, as sockets and pipes
    // have), learnt along the pass.
    ProcessLook(int pidDir, const TargetMatcher& targets, QSet<int>& unlisted)
        : m_dir(pidDir), m_targets(targets), m_unlisted(unlisted) {}

    // False when the process could not be read (not when it has gone).
    bool look() {
        for (const char* link : {"cwd", "root", "exe"})
            if (!checkLink(m_dir, link))
                return false;
        if (!lookAtDescriptors())
            return false;
        return lookAtMaps();
    }
    const QHash<dev_t, QByteArray>& found() const { return m_found; }

private:
    void note(dev_t key, const QByteArray& path) {
        if (!m_found.contains(key))
            m_found.insert(key, path);
    }
    std::optional<dev_t> keyOf(const struct statx& target) {
        const dev_t device = ::makedev(target.stx_dev_major, target.stx_dev_minor);
        if (const auto key = m_targets.byDevice(device))
            return key;
        if (!(target.stx_mask & STATX_MNT_ID))
            return std::nullopt;
        const int mountId = int(target.stx_mnt_id);
        bool known = false;
        if (const auto key = m_targets.byMount(mountId, known); key || known)
            return key;
        if (m_unlisted.contains(mountId))
            return std::nullopt;
        // A mount this namespace lacks: the process's own table tells, when it has one of its own.
        // Sockets and pipes sit on internal mounts no table shows: one of this namespace tells so once.
        if (!m_otherMounts) {
            struct stat ns {};
            const bool other =
                ::fstatat(m_dir, "ns/mnt", &ns, 0) == 0 && ns.st_ino != m_targets.ownNamespace();
            m_otherMounts = other ? mountDevices(m_dir) : QHash<int, dev_t>();
            m_ownNamespace = !other;
        }
        if (m_ownNamespace) {
            m_unlisted.insert(mountId);
            return std::nullopt;
        }
        const auto it = m_otherMounts->constFind(mountId);
        return it == m_otherMounts->cend() ? std::nullopt : m_targets.keyOf(*it);
    }
    bool checkLink(int dirFd, const char* name) {
        struct statx target {};
        if (::statx(dirFd, name, 0, STATX_MNT_ID, &target) != 0)
            return errno != EACCES && errno != EPERM; // gone, or a link to nothing: nothing held
        if (const auto key = keyOf(target))
            note(*key, linkTarget(dirFd, name));
        return true;
    }
    bool lookAtDescriptors() {
        UniqueFd fds(::openat(m_dir, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fds.get() < 0)
            return errno != EACCES && errno != EPERM;
        DIR* listing = ::fdopendir(fds.get());
        if (!listing)
            return false;
        fds.release(); // the listing's now, and closed with it
        bool readable = true;
        while (const dirent* entry = ::readdir(listing)) {
            if (entry->d_name[0] == '.')
                continue;
            readable = checkLink(::dirfd(listing), entry->d_name) && readable;
        }
        ::closedir(listing);
        return readable;
    }
    bool lookAtMaps() {
        errno = 0;
        const QByteArray maps = readAll(m_dir, "maps");
        if (maps.isEmpty())
            return errno != EACCES && errno != EPERM;
        // "address perms offset major:minor inode path", read in place: a process has hundreds
        // of lines and the machine thousands of processes. The number is the file system's own,
        // as the mount table has it.
        const char* p = maps.constData();
        const char* const end = p + maps.size();
        while (p < end) {
            const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            if (!lineEnd)
                lineEnd = end;
            if (const auto device = mappedDevice(p, lineEnd)) {
                if (const auto key = m_targets.byDevice(*device)) {
                    const char* path = static_cast<const char*>(std::memchr(p, '/', size_t(lineEnd - p)));
                    note(*key, path ? QByteArray(path, lineEnd - path) : QByteArray());
                }
            }
            p = lineEnd + 1;
        }
        return true;
    }

    // The device of a maps line's file; nothing for anonymous memory (inode 0) or a line that
    // does not parse.
    static std::optional<dev_t> mappedDevice(const char* p, const char* end) {
        for (int field = 0; field < 3; ++field) {
            while (p < end && *p != ' ')
                ++p;
            while (p < end && *p == ' ')
                ++p;
        }
        const auto hex = [&p, end](unsigned& value) {
            const char* start = p;
            value = 0;
            for (; p < end; ++p) {
                const char c = *p;
                const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
                if (digit < 0)
                    break;
                value = value * 16 + unsigned(digit);
            }
            return p > start;
        };
        unsigned major = 0;
        unsigned minor = 0;
        if (!hex(major) || p >= end || *p++ != ':' || !hex(minor) || p >= end || *p != ' ')
            return std::nullopt;
        while (p < end && *p == ' ')
            ++p;
        if (p >= end || (*p == '0' && (p + 1 == end || p[1] == ' ')))
            return std::nullopt;
        return ::makedev(major, minor);
    }

    int m_dir;
    const TargetMatcher& m_targets;
    QSet<int>& m_unlisted;
    QHash<dev_t, QByteArray> m_found;
    std::optional<QHash<int, dev_t>> m_otherMounts;
    bool m_ownNamespace = false;
};

QString commandName(int pidDir) {
    QByteArray comm = readAll(pidDir, "comm", Length::oneLine);
    if (comm.endsWith('\n'))
        comm.chop(1);
    return decodePath(comm);
}

// The process's line in the table, with whether it is a kernel thread (which holds nothing), or
// nothing for one that is gone.
std::optional<std::pair<ProcessEntry, ProcessInfo>> tableEntry(pid_t pid, int pidDir) {
    const QByteArray line = readAll(pidDir, "stat", Length::oneLine);
    const std::optional<ProcessInfo> info = parseProcStat(line);
    if (!info)
        return std::nullopt;
    // The name is what stands between the first "(" and the last ")".
    const qsizetype open = line.indexOf('(');
    const QByteArray name = line.mid(open + 1, line.lastIndexOf(')') - open - 1);
    return std::pair{ProcessEntry{pid, info->parent, info->startTime, decodePath(name)}, *info};
}

constexpr int kNamedUnreadable = 3;

} // namespace

namespace {

// One stretch of the process table.
ProcHolderScan scanProcesses(int procFd, const std::vector<pid_t>& pids, std::size_t from, std::size_t to,
                             const TargetMatcher& wanted, bool withProcesses) {
    ProcHolderScan scan;
    QSet<int> unlisted;
    char name[16];
    for (std::size_t i = from; i < to; ++i) {
        const pid_t pid = pids[i];
        std::snprintf(name, sizeof name, "%d", int(pid));
        UniqueFd pidDir(::openat(procFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (pidDir.get() < 0)
            continue; // ended meanwhile
        QString processName;
        if (withProcesses) {
            auto listed = tableEntry(pid, pidDir.get());
            if (!listed || listed->second.kernelThread)
                continue;
            processName = listed->first.name;
            // A zombie leader's threads may still hold files; it is no process to list.
            if (!listed->second.ended)
                scan.processes.append(std::move(listed->first));
        }
        if (wanted.isEmpty())
            continue;
        ProcessLook look(pidDir.get(), wanted, unlisted);
        if (!look.look()) {
            if (++scan.unreadable <= kNamedUnreadable)
                scan.unreadableProcesses.append(
                    {pid, withProcesses ? processName : commandName(pidDir.get()), {}});
        }
        if (look.found().isEmpty())
            continue;
        if (!withProcesses)
            processName = commandName(pidDir.get());
        for (auto it = look.found().cbegin(); it != look.found().cend(); ++it)
            scan.holders[it.key()].append({pid, processName, decodePath(it.value())});
    }
    return scan;
}

void append(ProcHolderScan& into, ProcHolderScan&& part) {
    into.processes.append(std::move(part.processes));
    for (auto it = part.holders.begin(); it != part.holders.end(); ++it)
        into.holders[it.key()].append(std::move(it.value()));
    into.unreadable += part.unreadable;
    for (auto& process : part.unreadableProcesses)
        if (into.unreadableProcesses.size() < kNamedUnreadable)
            into.unreadableProcesses.append(std::move(process));
}

// Below this many processes a share is not worth a thread. A process takes 30-70 us to look at,
// a thread some tens of microseconds to start: a share of a millisecond is worth one.
constexpr std::size_t kProcessesPerThread = 16;

} // namespace

ScanTarget ScanTarget::of(const MountEntry& mount, std::optional<dev_t> seenAtPath) {
    ScanTarget target{mount.devno, {mount.devno}};
    if (seenAtPath && *seenAtPath != mount.devno)
        target.devices.append(*seenAtPath);
    return target;
}

ProcHolderScan ProcHolderScan::run(const QList<dev_t>& devices, bool withProcesses) {
    QList<ScanTarget> targets;
    for (dev_t device : devices)
        targets.append(ScanTarget{device, {device}});
    return run(targets, targets.isEmpty() ? std::vector<MountEntry>() : MountTable::read(), withProcesses);
}

ProcHolderScan ProcHolderScan::run(const QList<ScanTarget>& targets, const std::vector<MountEntry>& table,
                                   bool withProcesses) {
    const TargetMatcher wanted(targets, table);
    UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* listing = proc.get() >= 0 ? ::fdopendir(::dup(proc.get())) : nullptr;
    if (!listing) {
        ProcHolderScan failed;
        failed.unreadable = 1;
        return failed;
    }
    std::vector<pid_t> pids;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9')
            pids.push_back(pid_t(std::strtol(entry->d_name, nullptr, 10)));
    }
    ::closedir(listing);

    // The pass is all system calls, one process after another: shared out over the cores, a
    // mount's holders are known in a fraction of the time. The pool's threads take the parts this
    // one does not get to; with none free, this one does them all.
    const auto cores = std::size_t(std::max(1, QThread::idealThreadCount()));
    const std::size_t parts = std::clamp<std::size_t>(pids.size() / kProcessesPerThread, 1, cores);
    if (parts == 1)
        return scanProcesses(proc.get(), pids, 0, pids.size(), wanted, withProcesses);
    std::vector<ProcHolderScan> results(parts);
    std::vector<std::size_t> shares(parts);
    std::iota(shares.begin(), shares.end(), std::size_t{0});
    const std::size_t share = (pids.size() + parts - 1) / parts;
    QtConcurrent::blockingMap(shares, [&](std::size_t part) {
        results[part] = scanProcesses(proc.get(), pids, std::min(pids.size(), part * share),
                                      std::min(pids.size(), (part + 1) * share), wanted, withProcesses);
    });
    ProcHolderScan scan = std::move(results[0]);
    for (std::size_t part = 1; part < parts; ++part)
        append(scan, std::move(results[part]));
    return scan;
}

} // namespace tovrin
