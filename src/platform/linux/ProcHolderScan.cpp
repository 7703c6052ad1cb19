/*
 * Walks the numbered directories of /proc once and records, for each wanted device number, the
 * processes that hold something on it. run() opens each process directory and, if asked, takes its
 * table entry first; ProcessLook then compares the devices behind its links, descriptors and maps
 * with the wanted set. Paths under a process are opened relative to its directory descriptor, so a
 * pid reused during the pass cannot mix two processes. Failures are sorted by errno: EACCES and
 * EPERM make a process unreadable, while other errors on its entries are taken to mean that
 * nothing is held there.
 */
#include "platform/linux/ProcHolderScan.h"

#include "platform/linux/ProcStat.h"
#include "support/PathCodec.h"

#include <QSet>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tovrin {

namespace {

// Closes what it holds when it goes.
struct Fd {
    int fd = -1;
    explicit Fd(int value) : fd(value) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Empty on failure as well as for an empty target. readlinkat writes no terminating zero, so the
// length it returns sets the size.
QByteArray linkTarget(int dirFd, const char* name) {
    char buffer[4096];
    const ssize_t length = ::readlinkat(dirFd, name, buffer, sizeof buffer);
    return length > 0 ? QByteArray(buffer, length) : QByteArray();
}

// Reads to end of file because /proc files report no useful size. An open or read failure gives
// what was read so far, possibly nothing, and leaves errno for lookAtMaps() to judge.
QByteArray readAll(int dirFd, const char* name) {
    Fd fd(::openat(dirFd, name, O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0)
        return {};
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        data.append(buffer, n);
    }
    return data;
}

// One process: which of the devices it holds, each with its first file.
class ProcessLook {
public:
    // Keeps a borrowed descriptor and a reference to the set: both must outlive this object.
    ProcessLook(int pidDir, const QSet<dev_t>& devices) : m_dir(pidDir), m_devices(devices) {}

    // False when the process could not be read (not when it has gone).
    bool look() {
        // The order decides which path is reported, since note() keeps the first one per device. A
        // refusal here ends the look, but what was found before it stays in found().
        for (const char* link : {"cwd", "root", "exe"})
            if (!checkLink(m_dir, link))
                return false;
        if (!lookAtDescriptors())
            return false;
        return lookAtMaps();
    }
    const QHash<dev_t, QByteArray>& found() const { return m_found; }

private:
    void note(dev_t device, const QByteArray& path) {
        // One path per device is enough to name the holder, so later files on the same device are
        // dropped.
        if (m_devices.contains(device) && !m_found.contains(device))
            m_found.insert(device, path);
    }
    bool checkLink(int dirFd, const char* name) {
        struct stat target {};
        // Flags of 0 follow the link, so st_dev is the device of the file it leads to and not that
        // of /proc.
        if (::fstatat(dirFd, name, &target, 0) != 0)
            return errno != EACCES && errno != EPERM; // gone, or a link to nothing: nothing held
        // The link text is read only after a match, which spares a readlinkat for each descriptor
        // on other devices.
        if (m_devices.contains(target.st_dev))
            note(target.st_dev, linkTarget(dirFd, name));
        return true;
    }
    bool lookAtDescriptors() {
        Fd fds(::openat(m_dir, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fds.fd < 0)
            return errno != EACCES && errno != EPERM;
        // closedir() closes the descriptor the stream was given, so the stream gets a duplicate
        // and fds.fd stays usable for checkLink() and its own destructor.
        DIR* listing = ::fdopendir(::dup(fds.fd));
        if (!listing)
            return false;
        bool readable = true;
        while (const dirent* entry = ::readdir(listing)) {
            if (entry->d_name[0] == '.')
                continue;
            // checkLink() stands first so that it runs even after an earlier refusal; the other
            // way round, one unreadable descriptor would hide the rest.
            readable = checkLink(fds.fd, entry->d_name) && readable;
        }
        ::closedir(listing);
        return readable;
    }
    bool lookAtMaps() {
        // An empty result can mean a refusal or a process without maps. Clearing errno first keeps
        // an older EACCES from being mistaken for a refusal now.
        errno = 0;
        const QByteArray maps = readAll(m_dir, "maps");
        if (maps.isEmpty())
            return errno != EACCES && errno != EPERM;
        // address perms offset major:minor inode path
        for (const QByteArray& line : maps.split('\n')) {
            // A line such as "7f00-7f10 r--p 00000000 08:01 1234 /usr/lib/a.so" gives six fields
            // or more, with the device at index 3 and the inode at 4. Anonymous memory has inode 0
            // and is passed over.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 6 || fields[4] == "0")
                continue;
            const QList<QByteArray> device = fields[3].split(':');
            if (device.size() != 2)
                continue;
            bool majorOk = false;
            bool minorOk = false;
            // Both numbers are hexadecimal: "103:05" is major 259, minor 5.
            const dev_t number = ::makedev(device[0].toUInt(&majorOk, 16), device[1].toUInt(&minorOk, 16));
            if (majorOk && minorOk && m_devices.contains(number)) {
                // The path is cut from the untouched line, because simplified() has merged runs of
                // spaces that may belong to the file name.
                const qsizetype start = line.indexOf('/');
                note(number, start >= 0 ? line.mid(start) : QByteArray());
            }
        }
        return true;
    }

    int m_dir;
    const QSet<dev_t>& m_devices;
    QHash<dev_t, QByteArray> m_found;
};

QString commandName(int pidDir) {
    QByteArray comm = readAll(pidDir, "comm");
    if (comm.endsWith('\n'))
        comm.chop(1);
    return decodePath(comm);
}

// The process's line in the table, with whether it is a kernel thread (which holds nothing), or
// nothing for one that is gone.
std::optional<std::pair<ProcessEntry, ProcessInfo>> tableEntry(pid_t pid, int pidDir) {
    const QByteArray line = readAll(pidDir, "stat");
    const std::optional<ProcessInfo> info = parseProcStat(line);
    if (!info)
        return std::nullopt;
    // The name is what stands between the first "(" and the last ")".
    const qsizetype open = line.indexOf('(');
    // A name may hold brackets itself: in "12 (a) b) S" open is 3 and the last ")" is at 8, so
    // four characters from index 4 give "a) b".
    const QByteArray name = line.mid(open + 1, line.lastIndexOf(')') - open - 1);
    return std::pair{ProcessEntry{pid, info->parent, info->startTime, decodePath(name)}, *info};
}

} // namespace

ProcHolderScan ProcHolderScan::run(const QList<dev_t>& devices, bool withProcesses) {
    ProcHolderScan scan;
    const QSet<dev_t> wanted(devices.cbegin(), devices.cend());
    Fd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* listing = proc.fd >= 0 ? ::fdopendir(::dup(proc.fd)) : nullptr;
    if (!listing) {
        // Without a listing nothing is known, and a count of 1 tells this apart from a pass that
        // found no holders.
        scan.unreadable = 1;
        return scan;
    }
    while (const dirent* entry = ::readdir(listing)) {
        // Process directories are named by pid, which has no leading zero; "self", "sys" and the
        // like are skipped here.
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        Fd pidDir(::openat(proc.fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (pidDir.fd < 0)
            continue; // ended meanwhile
        const pid_t pid = pid_t(QByteArray(entry->d_name).toInt());
        QString name;
        if (withProcesses) {
            auto listed = tableEntry(pid, pidDir.fd);
            if (!listed || listed->second.kernelThread)
                continue;
            // Copied before the entry is moved into the list, since the holders below need it too.
            name = listed->first.name;
            // A zombie leader's threads may still hold files; it is no process to list.
            if (!listed->second.ended)
                scan.processes.append(std::move(listed->first));
        }
        // With no devices to match, the pass only lists processes and spares the descriptors and
        // maps.
        if (wanted.isEmpty())
            continue;
        ProcessLook look(pidDir.fd, wanted);
        // An unreadable process is counted and still reported for whatever was found before the
        // refusal.
        if (!look.look())
            ++scan.unreadable;
        if (look.found().isEmpty())
            continue;
        if (!withProcesses)
            name = commandName(pidDir.fd);
        for (auto it = look.found().cbegin(); it != look.found().cend(); ++it)
            scan.holders[it.key()].append({pid, name, decodePath(it.value())});
    }
    ::closedir(listing);
    return scan;
}

} // namespace tovrin
