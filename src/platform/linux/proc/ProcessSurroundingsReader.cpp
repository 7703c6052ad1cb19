/*
 * Gathers what surrounds given processes: their windows or terminal, the programs they started,
 * and the file system they serve with its users. One call takes a single snapshot of the process
 * table, the display's clients and the mount table, and all its processes are judged against that.
 * Names, descriptors and command lines are read from /proc as each process is looked at, so they
 * may be newer than the snapshot.
 */
#include "platform/linux/proc/ProcessSurroundingsReader.h"

#include "platform/linux/kernel/KernelValues.h"
#include "platform/linux/mounts/KernelHolds.h"
#include "platform/linux/proc/DisplayClients.h"
#include "platform/linux/proc/ProcHolderScan.h"
#include "platform/linux/proc/ProcStat.h"
#include "platform/linux/proc/ProcessFactsReader.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <sys/sysmacros.h>

namespace tovrin {

namespace {

// Bounds that keep a table changing under the walk (or a fork bomb) from taking long.
constexpr int kMaxAncestors = 64;
constexpr int kMaxDescendants = 4096;
// Limits each list of names separately; descendants are still counted after the lists are full.
constexpr int kNamedDescendants = 3;

// The live processes by pid, and the same ones grouped under their parent for walking down. A
// parent can have children listed here without an entry in `info`, as when it has ended.
struct ProcessTable {
    QHash<pid_t, ProcessInfo> info;
    QHash<pid_t, QList<pid_t>> children;

    static ProcessTable read() {
        ProcessTable table;
        const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            bool number = false;
            const pid_t pid = name.toInt(&number);
            if (!number || pid <= 0)
                continue;
            if (const auto entry = readProcStat(pid); entry && !entry->ended) {
                table.info.insert(pid, *entry);
                table.children[entry->parent].append(pid);
            }
        }
        return table;
    }
};

// Descriptors that cannot be read count as no FUSE device.
bool holdsFuseDevice(pid_t pid) {
    return anyDescriptorTarget(pid, [](const QByteArray& target) { return target == "/dev/fuse"; })
        .value_or(false);
}

// A server of files to other machines: ending one of its processes cuts a client off mid-file.
bool isFileServerName(const QString& name) {
    static const QSet<QString> names{QStringLiteral("smbd"), QStringLiteral("sftp-server"),
                                     QStringLiteral("vsftpd"), QStringLiteral("proftpd")};
    return names.contains(name);
}

ProcessSurroundings surroundingsOf(ProcessIdentity process, const ProcessTable& table,
                                   const DisplayClients& display, const QByteArray& mountInfo,
                                   WindowReach reach) {
    ProcessSurroundings around;
    const auto own = table.info.constFind(process.pid);
    // A pid may have been reused since the caller saw it: a different start time gives an empty
    // result. A start time of 0 skips that check.
    if (own == table.info.cend() || (process.startTime != 0 && own->startTime != process.startTime))
        return around;
    const pid_t pid = process.pid;
    const bool showsWindows = display.isDisplayClient(pid).value_or(false);
    around.windowsOutOfReach = showsWindows && reach == WindowReach::outOfReach;
    around.displayServer = display.isDisplayServer(pid).value_or(false);
    // A process with windows of its own is not treated as a terminal program, even if started from
    // one. For others the nearest ancestor that is a display client is taken as the terminal; when
    // none is found, `inTerminal` stays true without a name.
    if (own->terminal != 0 && !showsWindows) {
        around.inTerminal = true;
        pid_t parent = own->parent;
        for (int depth = 0; parent > 1 && depth < kMaxAncestors; ++depth) {
            if (display.isDisplayClient(parent).value_or(false)) {
                around.terminal = readProcessName(parent);
                around.terminalProcess = {parent, table.info.value(parent).startTime};
                break;
            }
            parent = table.info.value(parent).parent;
        }
    }
    // Everything it started, breadth first: what the kernel or its own exit may take with it.
    QList<pid_t> queue = table.children.value(pid);
    // Pids reused while the table was read could link it into a loop; this keeps a process from
    // being counted twice or as its own descendant.
    QSet<pid_t> seen{pid};
    int descendants = 0;
    // The queue grows inside the loop, so it is walked by index: appending may invalidate
    // iterators.
    for (qsizetype i = 0; i < queue.size() && descendants < kMaxDescendants; ++i) {
        const pid_t child = queue.at(i);
        if (seen.contains(child))
            continue;
        seen.insert(child);
        ++descendants;
        // It shows windows, or someone types into it in a terminal this one draws (a terminal
        // window, tmux, script); asked of the display once, and only while names are wanted.
        const int terminal = table.info.value(child).terminal;
        const bool namingWindowed = around.windowedDescendants.size() < kNamedDescendants;
        const bool namingTyped =
            terminal != 0 && terminal != own->terminal && around.terminalPrograms.size() < kNamedDescendants;
        if (namingWindowed || namingTyped) {
            const bool windowed = display.isDisplayClient(child).value_or(false);
            // The kind decides which list must have room. With three windowed names already, a
            // windowed child on another terminal is still asked about for `namingTyped`, but is
            // then left unnamed.
            if (windowed ? namingWindowed : namingTyped) {
                QStringList& names = windowed ? around.windowedDescendants : around.terminalPrograms;
                const QString name = readProcessName(child);
                if (!names.contains(name))
                    names.append(name);
            }
        }
        queue += table.children.value(child);
    }
    // When the init of a pid namespace ends, the kernel kills everything else in it. The count
    // stops at kMaxDescendants.
    if (isNamespaceInit(readProcFile(pid, "status", 8192)))
        around.namespaceMembers = descendants;
    const bool fuseDaemon = holdsFuseDevice(pid);
    around.servesFiles = fuseDaemon || isFileServerName(readProcessName(pid));
    if (!fuseDaemon)
        return around;
    const QList<FuseMount> served = fuseMountsNamedIn(mountInfo, readProcFile(pid, "cmdline"));
    if (served.isEmpty())
        return around;
    // Only the first matching mount is reported, even if the command line names several.
    around.servedMount = served.first().mountPoint;
    // By the mount's device number, never a call into the file system: its daemon may not answer.
    const ProcHolderScan users = ProcHolderScan::run({served.first().device});
    for (const ScannedHolder& user : users.holders.value(served.first().device)) {
        // The daemon itself is left out, and several processes of one name take one place.
        if (user.pid != pid && around.servedMountUsers.size() < kNamedDescendants &&
            !around.servedMountUsers.contains(user.name))
            around.servedMountUsers.append(user.name);
    }
    return around;
}

} // namespace

bool isNamespaceInit(const QByteArray& status) {
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("NSpid:"))
            continue;
        const QList<QByteArray> pids = line.mid(6).simplified().split(' ');
        // "NSpid: 4321 1" is pid 1 of an inner namespace, so true; the machine's own init has the
        // single number "1", so false.
        return pids.size() >= 2 && pids.constLast() == "1";
    }
    return false;
}

// Finds the mounts a FUSE daemon serves by looking for their mount points among its arguments.
QList<FuseMount> fuseMountsNamedIn(const QByteArray& mountInfo, const QByteArray& commandLine) {
    QSet<QString> arguments;
    for (const QByteArray& argument : commandLine.split('\0')) {
        if (argument.isEmpty())
            continue;
        const QString path = QFile::decodeName(argument);
        // Mount points are compared as text, so "/mnt/usb/" has to become "/mnt/usb". The
        // canonical form is added for arguments that go through a symbolic link; it is empty for
        // those that name no existing path, such as options.
        arguments.insert(QDir::cleanPath(path));
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!canonical.isEmpty())
            arguments.insert(canonical);
    }
    QList<FuseMount> mounts;
    for (const QByteArray& line : mountInfo.split('\n')) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const QList<QByteArray> fields = line.split(' ');
        // The number of optional fields varies, so the type is found from the "-": in "36 25 0:45
        // / /mnt/usb rw shared:1 - fuse.sshfs ..." that is index 7 and the type is at 8.
        const qsizetype separator = fields.indexOf("-");
        if (fields.size() < 5 || separator < 0 || separator + 1 >= fields.size())
            continue;
        const QByteArray& type = fields.at(separator + 1);
        // The dot matters: a bare "fuse" prefix would also take in "fusectl", the kernel's control
        // file system.
        if (type != "fuse" && type != "fuseblk" && !type.startsWith("fuse."))
            continue;
        const QString mountPoint = unescapeOctal(fields.at(4));
        const dev_t device = parseDeviceNumber(fields.at(2));
        if (arguments.contains(mountPoint) && device != 0)
            mounts.append({mountPoint, device});
    }
    return mounts;
}

// Gives one result per process, in the order asked, with an empty one for a process that is gone.
// If the mount table cannot be opened, its text is empty and no served mount is found.
QList<ProcessSurroundings> readProcessSurroundings(const QList<ProcessIdentity>& processes,
                                                   WindowReach reach) {
    if (processes.isEmpty())
        return {};
    const ProcessTable table = ProcessTable::read();
    const DisplayClients display = DisplayClients::read();
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    const QByteArray mountInfo = mounts.open(QIODevice::ReadOnly) ? mounts.readAll() : QByteArray();
    QList<ProcessSurroundings> all;
    all.reserve(processes.size());
    for (const ProcessIdentity& process : processes)
        all.append(surroundingsOf(process, table, display, mountInfo, reach));
    return all;
}

} // namespace tovrin
