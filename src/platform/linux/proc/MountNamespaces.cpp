/*
 * Searches /proc for a process in another mount namespace that still has a given file system
 * mounted. Namespaces are told apart by inode, and this program's own is marked as seen first, so
 * its processes are skipped. The first matching mount, in order of pid, ends the search.
 */
#include "platform/linux/proc/MountNamespaces.h"

#include "platform/linux/mounts/MountTable.h"
#include "platform/linux/proc/ProcStat.h"
#include "platform/linux/proc/ProcessFactsReader.h"
#include "support/UniqueFd.h"

#include <QDir>
#include <QSet>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace tovrin {

namespace {

// stat() follows the link to the namespace itself, so processes sharing a namespace give the same
// inode.
std::optional<ino_t> namespaceOf(const QByteArray& procDir) {
    struct stat info {};
    if (::stat((procDir + "/ns/mnt").constData(), &info) != 0)
        return std::nullopt;
    return info.st_ino;
}

} // namespace

std::optional<NamespaceKeeper> findNamespaceKeeping(dev_t device, const QString& source, int* unreadable) {
    const QByteArray root = "/proc";
    QSet<ino_t> seen;
    if (const auto own = namespaceOf(root + "/self"))
        seen.insert(*own);
    const QStringList entries =
        QDir(QString::fromLatin1(root)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QList<pid_t> pids;
    for (const QString& entry : entries) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (isPid && pid > 0)
            pids.append(pid);
    }
    // Lowest first: a namespace is named by the process that made it, as a rule.
    std::sort(pids.begin(), pids.end());
    for (const pid_t pid : std::as_const(pids)) {
        const QByteArray dir = root + '/' + QByteArray::number(pid);
        const auto ns = namespaceOf(dir);
        if (ns && seen.contains(*ns))
            continue;
        if (ns)
            seen.insert(*ns);
        const QByteArray table = dir + "/mountinfo";
        // Opened as a test only: errno tells a process that has ended from one whose mounts are
        // closed to this user.
        if (!UniqueFd(::open(table.constData(), O_RDONLY | O_CLOEXEC)).isOpen()) {
            // Gone meanwhile, or closed to this user: only the latter leaves something unseen.
            if (unreadable && errno != ENOENT && errno != ESRCH)
                ++*unreadable;
            continue;
        }
        for (const MountEntry& mount : MountTable::parseFile(table)) {
            // A device of 0 or an empty source means not known and matches nothing; either one
            // matching is enough.
            const bool sameDevice = device != 0 && mount.devno == device;
            const bool sameSource = !source.isEmpty() && mount.source == source;
            if (!sameDevice && !sameSource)
                continue;
            NamespaceKeeper keeper;
            const auto stat = readProcStat(pid);
            // The start time tells this process from a later one with the same pid; it is 0 when
            // it cannot be read.
            keeper.process = ProcessIdentity{pid, stat ? stat->startTime : 0};
            keeper.name = readProcessName(pid);
            return keeper;
        }
    }
    return std::nullopt;
}

} // namespace tovrin
